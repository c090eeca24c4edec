#pragma once
// A small JSON writer that keeps members in the order they were added and
// writes floats with a fraction ("13.0"), so files come out exactly as
// their readers (and older versions of this program) expect.
//
// The layout: with an indent, one member per line and ": " after keys;
// without one, ", " and ": " separators on a single line.
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class QJsonValue;

namespace json {

class Value {
public:
    using Array = std::vector<Value>;
    using Object = std::vector<std::pair<QString, Value>>;

    Value() = default;                 // null
    Value(std::nullptr_t) {}
    Value(bool b) : _v(b) {}
    Value(int i) : _v(static_cast<long long>(i)) {}
    Value(long i) : _v(static_cast<long long>(i)) {}
    Value(long long i) : _v(i) {}
    Value(unsigned i) : _v(static_cast<long long>(i)) {}
    Value(double d) : _v(d) {}
    Value(const char* s) : _v(QString::fromUtf8(s)) {}
    Value(const QString& s) : _v(s) {}
    Value(Array a) : _v(std::make_shared<Array>(std::move(a))) {}
    Value(Object o) : _v(std::make_shared<Object>(std::move(o))) {}

    static Value array() { return Value(Array{}); }
    static Value object() { return Value(Object{}); }

    // Appends a member (objects) or an element (arrays); returns *this.
    Value& add(const QString& key, Value v);
    Value& push(Value v);

    bool is_null() const { return std::holds_alternative<std::monostate>(_v); }

    // Converts a parsed value; object members keep QJsonObject's order (sorted).
    static Value from_qjson(const QJsonValue& v);

    struct Options {
        int indent = -1;           // < 0: one line
        bool ensure_ascii = true;  // escape everything outside ASCII as \uXXXX
    };
    std::string dump_std(const Options& opt) const;
    QByteArray dump(const Options& opt) const;
    QByteArray dump(int indent = -1) const { return dump(Options{indent, true}); }

private:
    void write(std::string& out, const Options& opt, int depth) const;

    std::variant<std::monostate, bool, long long, double, QString, std::shared_ptr<Array>, std::shared_ptr<Object>> _v;
};

// Escapes a text as a JSON string literal, quotes included.
std::string quote(const QString& s, bool ensure_ascii = true);

}  // namespace json
