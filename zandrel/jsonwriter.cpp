/*
 * Builds a tree of JSON values and turns it into text. The tree grows through add() and push() or
 * is copied from Qt's parsed JSON by from_qjson(). dump() goes through dump_std(), which starts
 * the recursive write() at depth 0 with one string that every level appends to; texts and member
 * names both pass through quote(). Containers sit behind a shared_ptr, so a copied Value shares
 * its array or object with the source, and a later add() or push() on one shows in the other.
 */
#include "zandrel/jsonwriter.h"

#include "zandrel/numtext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <QVariant>

#include <cmath>
#include <cstdio>

namespace json {

// A value of another kind, null included, is first replaced by an empty object, so a default Value
// can be filled directly. Keys are not compared with those already there: adding "a" twice writes
// two members "a".
Value& Value::add(const QString& key, Value v)
{
    if (!std::holds_alternative<std::shared_ptr<Object>>(_v))
        _v = std::make_shared<Object>();
    std::get<std::shared_ptr<Object>>(_v)->emplace_back(key, std::move(v));
    return *this;
}

Value& Value::push(Value v)
{
    // As in add(), whatever was held before is dropped unless it is an array.
    if (!std::holds_alternative<std::shared_ptr<Array>>(_v))
        _v = std::make_shared<Array>();
    std::get<std::shared_ptr<Array>>(_v)->push_back(std::move(v));
    return *this;
}

Value Value::from_qjson(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return Value(v.toBool());
    case QJsonValue::Double:
        // Qt keeps whole numbers written without a fraction as integers.
        if (v.toVariant().typeId() == QMetaType::LongLong)
            return Value(v.toInteger());
        return Value(v.toDouble());
    case QJsonValue::String:
        return Value(v.toString());
    case QJsonValue::Array: {
        Array a;
        for (const QJsonValue& e : v.toArray())
            a.push_back(from_qjson(e));
        return Value(std::move(a));
    }
    case QJsonValue::Object: {
        Object o;
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.emplace_back(it.key(), from_qjson(it.value()));
        return Value(std::move(o));
    }
    // Null and undefined both become null.
    default:
        return Value();
    }
}

std::string quote(const QString& s, bool ensure_ascii)
{
    std::string out = "\"";
    const std::u16string_view units(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
    char esc[8];
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        switch (c) {
        case u'"': out += "\\\""; continue;
        case u'\\': out += "\\\\"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\f': out += "\\f"; continue;
        default: break;
        }
        if (c < 0x20 || (ensure_ascii && c > 0x7e)) {
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Whole code point (a surrogate pair stays together) as UTF-8.
            qsizetype len = (QChar::isHighSurrogate(c) && i + 1 < units.size()) ? 2 : 1;
            out += QString(reinterpret_cast<const QChar*>(units.data() + i), len).toStdString();
            // The loop's own step covers one unit, so only a pair moves on here.
            i += static_cast<size_t>(len - 1);
        }
    }
    out += '"';
    return out;
}

void Value::write(std::string& out, const Options& opt, int depth) const
{
    // Callers check that the indent is not negative, since a negative product would become a huge
    // size_t. With indent 2, the elements of an array at depth 1 start after 2 * 2 = 4 spaces;
    // indent 0 breaks lines without spaces.
    const auto newline = [&](int d) {
        out += '\n';
        out.append(static_cast<size_t>(opt.indent * d), ' ');
    };
    if (std::holds_alternative<std::monostate>(_v)) {
        out += "null";
    } else if (auto b = std::get_if<bool>(&_v)) {
        out += *b ? "true" : "false";
    } else if (auto i = std::get_if<long long>(&_v)) {
        out += std::to_string(*i);
    } else if (auto d = std::get_if<double>(&_v)) {
        // repr_std() would spell these nan, inf and -inf, so they are caught first.
        if (std::isnan(*d))
            out += "NaN";
        else if (std::isinf(*d))
            out += *d < 0 ? "-Infinity" : "Infinity";
        else
            out += numtext::repr_std(*d);
    } else if (auto s = std::get_if<QString>(&_v)) {
        out += quote(*s, opt.ensure_ascii);
    } else if (auto a = std::get_if<std::shared_ptr<Array>>(&_v)) {
        const Array& arr = **a;
        // Returning here keeps the brackets together even with an indent, where the code below
        // would put them on separate lines.
        if (arr.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t k = 0; k < arr.size(); ++k) {
            if (k)
                out += opt.indent >= 0 ? "," : ", ";
            if (opt.indent >= 0)
                newline(depth + 1);
            arr[k].write(out, opt, depth + 1);
        }
        // The closing bracket lines up with the line that opened the array, one level out from the
        // elements.
        if (opt.indent >= 0)
            newline(depth);
        out += ']';
    } else if (auto o = std::get_if<std::shared_ptr<Object>>(&_v)) {
        const Object& obj = **o;
        if (obj.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t k = 0; k < obj.size(); ++k) {
            if (k)
                out += opt.indent >= 0 ? "," : ", ";
            if (opt.indent >= 0)
                newline(depth + 1);
            out += quote(obj[k].first, opt.ensure_ascii);
            out += ": ";
            obj[k].second.write(out, opt, depth + 1);
        }
        if (opt.indent >= 0)
            newline(depth);
        out += '}';
    }
}

std::string Value::dump_std(const Options& opt) const
{
    std::string out;
    write(out, opt, 0);
    return out;
}

QByteArray Value::dump(const Options& opt) const
{
    const std::string s = dump_std(opt);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace json
