#pragma once
// The settings store: config.yaml in the configuration directory, validated
// key by key on load, saved 500 ms after the last change.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QScreen;
struct ScreenInfo;
namespace YAML {
class Node;
}

// A configuration value: null, a boolean, an integer or a text. Equality is
// strict: true is not 1, and 1 is not "1".
class ConfigValue {
public:
    ConfigValue() = default;
    ConfigValue(std::nullptr_t) {}
    ConfigValue(bool b) : _v(b) {}
    ConfigValue(int i) : _v(static_cast<qint64>(i)) {}
    ConfigValue(qint64 i) : _v(i) {}
    ConfigValue(const char* s) : _v(QString::fromUtf8(s)) {}
    ConfigValue(const QString& s) : _v(s) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(_v); }
    bool is_bool() const { return std::holds_alternative<bool>(_v); }
    bool is_int() const { return std::holds_alternative<qint64>(_v); }
    bool is_text() const { return std::holds_alternative<QString>(_v); }

    // The value, or a neutral one (false, 0, "") when it has another type.
    bool to_bool() const { return is_bool() ? std::get<bool>(_v) : false; }
    qint64 to_int() const { return is_int() ? std::get<qint64>(_v) : 0; }
    QString to_text() const { return is_text() ? std::get<QString>(_v) : QString(); }

    // The value as the invalid-value line shows it: null as "None", the
    // booleans as "True" and "False", integers in decimal, texts as they are
    // ("None", "True", "42", "abc").
    QString display() const;

    bool operator==(const ConfigValue& o) const { return _v == o._v; }
    bool operator!=(const ConfigValue& o) const { return !(*this == o); }

private:
    std::variant<std::monostate, bool, qint64, QString> _v;
};

using Validator = std::function<bool(const ConfigValue&)>;

// Ordered key -> default table. The order matters (the reset sets keys in
// it, and the edition hooks append theirs at the end).
class DefaultsTable {
public:
    DefaultsTable(std::initializer_list<std::pair<QString, ConfigValue>> init) : _items(init) {}
    bool contains(const QString& key) const;
    const ConfigValue* find(const QString& key) const;
    // Appends the key with its default unless it is there already.
    void append_if_missing(const QString& key, const ConfigValue& value);
    const std::vector<std::pair<QString, ConfigValue>>& items() const { return _items; }
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }
    size_t size() const { return _items.size(); }

private:
    std::vector<std::pair<QString, ConfigValue>> _items;
};

extern DefaultsTable DEFAULTS;
extern std::map<QString, Validator> VALIDATORS;

namespace config {
// Reusable validity tests.
Validator int_range(qint64 lo, qint64 hi_inclusive);
Validator boolean();
Validator text_shorter_than(int code_points);
Validator hex_colour();
// Number of Unicode code points of a text.
qsizetype code_points(const QString& s);
// config_dir()/config.yaml
QString config_path();
// Adds a key for an edition: its default is appended to DEFAULTS unless the
// key is there already; its test is always installed. Call before any
// Config is built.
void register_key(const QString& key, const ConfigValue& default_value, Validator test);
}  // namespace config

class Config : public QObject {
    Q_OBJECT
public:
    // Reads `path` (default: config.yaml in the configuration directory).
    explicit Config(const QString& path = QString(), QObject* parent = nullptr);

    // The current value. A key that DEFAULTS lacks is a programming error.
    ConfigValue get(const QString& key) const;
    // Stores without checking; emits changed() and restarts the save timer
    // only when the value differs from the stored one.
    void set(const QString& key, const ConfigValue& value);
    void save_now();

    void clamp_screen_indices(const QList<QScreen*>& screens);
    void clamp_screen_indices(const std::vector<ScreenInfo>& screens);

    QString path() const { return _path; }
    // The debounced save: single-shot, 500 ms, started again by each change
    // (tests read it).
    const QTimer& save_timer() const { return _save_timer; }
    // The YAML text that a save writes (for tests and the writer).
    QByteArray to_yaml() const;

    // The file was there but could not be taken whole (not a regular file,
    // too large, unreadable, not YAML, not a mapping, cut short inside its
    // last line, a value that fails its key's test). It is never written
    // over: the first save moves it aside (fileio::keep_aside), records the
    // kept copy in KeptFiles, and only then writes; while it cannot be moved
    // aside nothing is written.
    //
    // A save that fails is recorded in KeptFiles (unsaved::SETTINGS) with
    // its reason, tried again by the next change and at KeptFiles' retry
    // interval, and the record goes with the first save that succeeds.
    bool file_unread() const { return _file_unread; }

signals:
    void changed(const QString& key);

private:
    void load();
    // Takes the valid values of a mapping read from the file.
    void take_values(const YAML::Node& root);
    // What can still be read of a file that is not YAML as a whole: each
    // line of the form "key: value" at the start of a line, on its own.
    void salvage(const QByteArray& text);
    bool keep_unread_file(QString* why = nullptr);
    void write_file();

    QString _path;
    mutable std::mutex _lock;
    std::map<QString, ConfigValue> _values;
    QTimer _save_timer;
    bool _file_unread = false;
};
