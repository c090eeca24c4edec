/*
 * Holds the settings in memory and keeps them in a YAML file. DEFAULTS names the known keys and
 * VALIDATORS tests what is loaded; the constructor copies the defaults, then load() lays the
 * accepted values over them. A change through set() emits a signal and starts a half-second timer
 * that ends in write_file(). Whenever a file could not be taken in full, _file_unread is set, and
 * the next write first moves that file aside. The lock covers _values in get(), set() and
 * to_yaml(), but not during loading.
 */
#include "zandrel/config.h"

#include "zandrel/diag.h"
#include "zandrel/fileio.h"
#include "zandrel/kept_files.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/screens.h"
#include "zandrel/timebase.h"
#include "zandrel/vendor.h"
#include "zandrel/yamlfile.h"

#include <QFileInfo>
#include <QPointer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

// Text for showing to people, with None, True and False; the file's spelling comes from
// yaml_value().
QString ConfigValue::display() const
{
    if (is_null())
        return QStringLiteral("None");
    if (is_bool())
        return to_bool() ? QStringLiteral("True") : QStringLiteral("False");
    if (is_int())
        return numtext::integer(to_int());
    return to_text();
}

bool DefaultsTable::contains(const QString& key) const
{
    return find(key) != nullptr;
}

// The pointer leads into the table itself, so do not hold it across append_if_missing(), which may
// move the entries.
const ConfigValue* DefaultsTable::find(const QString& key) const
{
    for (const auto& kv : _items)
        if (kv.first == key)
            return &kv.second;
    return nullptr;
}

// The first registration wins: a later one with the same key leaves the default as it was.
void DefaultsTable::append_if_missing(const QString& key, const ConfigValue& value)
{
    if (!contains(key))
        _items.emplace_back(key, value);
}

namespace config {

// A valid surrogate pair counts once and a lone surrogate also counts as one, so a letter followed
// by an emoji is 2 although it takes 3 UTF-16 units.
qsizetype code_points(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

// The type is tested before the value is converted, so null or text simply fails. Both ends are
// allowed.
Validator int_range(qint64 lo, qint64 hi_inclusive)
{
    return [lo, hi_inclusive](const ConfigValue& v) {
        return v.is_int() && v.to_int() >= lo && v.to_int() <= hi_inclusive;
    };
}

Validator boolean()
{
    return [](const ConfigValue& v) { return v.is_bool(); };
}

// The limit itself is excluded: with 128, a text may have up to 127 code points.
Validator text_shorter_than(int n)
{
    return [n](const ConfigValue& v) { return v.is_text() && code_points(v.to_text()) < n; };
}

Validator hex_colour()
{
    return [](const ConfigValue& v) {
        static const QRegularExpression re(QStringLiteral("^#[0-9a-fA-F]{6}$"));
        // "$" also matches before a final newline; the length of 7 turns "#252040" with a newline
        // after it away.
        return v.is_text() && v.to_text().size() == 7 && re.match(v.to_text()).hasMatch();
    };
}

QString config_path()
{
    return paths::config_dir() + QStringLiteral("/config.yaml");
}

}  // namespace config

namespace {

// The prefix is 8 characters and the UUID 36, which gives the 44 below. The third group has to
// start with 5, the UUID version.
bool is_screen_uuid(const ConfigValue& v)
{
    static const QRegularExpression re(
        QStringLiteral("^zandrel-[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    // "$" would also match before a final newline; the length rules that out.
    return v.is_text() && v.to_text().size() == 44 && re.match(v.to_text()).hasMatch();
}

// The inner test is captured by copy, so the returned one does not depend on the argument staying
// alive.
Validator null_or(Validator inner)
{
    return [inner](const ConfigValue& v) { return v.is_null() || inner(v); };
}

}  // namespace

// A key has to be here to exist: loading skips others and get() aborts on them. A null default
// means that nothing has been stored for the key.
DefaultsTable DEFAULTS = {
    {QStringLiteral("screen_index"), 0},
    {QStringLiteral("default_screen_index"), nullptr},
    {QStringLiteral("screen_uuid"), nullptr},
    {QStringLiteral("default_screen_uuid"), nullptr},
    {QStringLiteral("poll_ms"), 1000},
    {QStringLiteral("smooth_n"), 5},
    {QStringLiteral("bg_color"), "#252040"},
    {QStringLiteral("inner_color"), "#1e1a35"},
    {QStringLiteral("track_color"), "#332e55"},
    {QStringLiteral("tick_color"), "#3d3860"},
    {QStringLiteral("tray_minimize_to_tray"), true},
    {QStringLiteral("tray_warning_shown"), false},
    {QStringLiteral("first_run_done"), false},
    {QStringLiteral("gpu_index"), 0},
    {QStringLiteral("gpu_backend"), vendor::BACKEND_AUTO},
    {QStringLiteral("gpu_card"), "card0"},
    {QStringLiteral("cpu_temp_source"), "auto"},
};

// Each key in DEFAULTS needs an entry here, since a loaded value without a test is refused. Only
// loading consults these tests; set() stores what it is given.
std::map<QString, Validator> VALIDATORS = {
    {QStringLiteral("screen_index"), config::int_range(0, 31)},
    {QStringLiteral("default_screen_index"), null_or(config::int_range(0, 31))},
    {QStringLiteral("screen_uuid"), null_or(is_screen_uuid)},
    {QStringLiteral("default_screen_uuid"), null_or(is_screen_uuid)},
    {QStringLiteral("poll_ms"), config::int_range(100, 60000)},
    {QStringLiteral("smooth_n"), config::int_range(1, 100)},
    {QStringLiteral("bg_color"), config::hex_colour()},
    {QStringLiteral("inner_color"), config::hex_colour()},
    {QStringLiteral("track_color"), config::hex_colour()},
    {QStringLiteral("tick_color"), config::hex_colour()},
    {QStringLiteral("tray_minimize_to_tray"), config::boolean()},
    {QStringLiteral("tray_warning_shown"), config::boolean()},
    {QStringLiteral("first_run_done"), config::boolean()},
    {QStringLiteral("gpu_index"), config::int_range(0, 31)},
    {QStringLiteral("gpu_backend"),
     [](const ConfigValue& v) { return v.is_text() && vendor::backends().contains(v.to_text()); }},
    {QStringLiteral("gpu_card"),
     [](const ConfigValue& v) {
         // "\z" matches only at the very end, newline included, so no length rule is needed: card0
         // to card99 pass, card100 does not.
         static const QRegularExpression re(QStringLiteral("\\Acard[0-9]{1,2}\\z"));
         return v.is_text() && re.match(v.to_text()).hasMatch();
     }},
    {QStringLiteral("cpu_temp_source"), config::text_shorter_than(128)},
};

// For a key that already exists the default stays but the test is replaced. Register before a
// Config is built: values are tested while it loads, and a key unknown at that moment is skipped
// in the file.
void config::register_key(const QString& key, const ConfigValue& default_value, Validator test)
{
    DEFAULTS.append_if_missing(key, default_value);
    VALIDATORS[key] = std::move(test);
}

namespace {

bool match(const QRegularExpression& re, const QString& s)
{
    return re.match(s).hasMatch();
}

// The text up to and with its last line end: a line without one is cut.
QByteArray whole_lines(const QByteArray& text)
{
    // "a: 1", a line end and "b: co" give back the first line with its end. Without any line end
    // the index is -1 and the result is empty.
    return text.left(text.lastIndexOf('\n') + 1);
}

// How much of an invalid value the warning shows.
constexpr qsizetype SHOWN_CODE_POINTS = 40;
static_assert(yamlfile::SHOWN_MAX >= 4 * SHOWN_CODE_POINTS, "the shown text must hold the code points shown");

// The first n code points of a text (a surrogate pair is never split).
QString first_code_points(const QString& s, qsizetype n)
{
    qsizetype units = 0;
    for (qsizetype seen = 0; units < s.size() && seen < n; ++seen)
        units += (s.at(units).isHighSurrogate() && units + 1 < s.size() && s.at(units + 1).isLowSurrogate()) ? 2 : 1;
    return s.left(units);
}

// A loaded value as a setting: nothing for the types no setting has
// (floats, dates, sequences, ...).
std::optional<ConfigValue> setting_value(const yamlfile::Scalar& s)
{
    switch (s.kind) {
    case yamlfile::Scalar::Kind::Null:
        // A null in the file is a real value, for settings that allow it; the nullopt at the end
        // means a type no setting can have.
        return ConfigValue();
    case yamlfile::Scalar::Kind::Bool:
        return ConfigValue(s.boolean);
    case yamlfile::Scalar::Kind::Int:
        return ConfigValue(s.integer);
    case yamlfile::Scalar::Kind::Text:
        return ConfigValue(s.text);
    case yamlfile::Scalar::Kind::Float:
    case yamlfile::Scalar::Kind::Other:
        break;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Writing: plain scalars where a YAML 1.1 reader gives back the same text,
// single quotes where it would not, double quotes for texts with characters
// that need escapes.

bool needs_escapes(const QString& s)
{
    // Anything outside printable ASCII counts, accented letters and line ends included, so the
    // written file is pure ASCII.
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (u < 0x20 || u >= 0x7f)
            return true;
    }
    return false;
}

bool plain_is_safe(const QString& s)
{
    // A plain scalar loses spaces at its ends, and an empty one reads back as null.
    if (s.isEmpty() || s.front().isSpace() || s.back().isSpace())
        return false;
    // The reader itself is asked: texts such as "true" or "12" would come back as a boolean or a
    // number and so need quotes.
    if (yamlfile::plain(s).kind != yamlfile::Scalar::Kind::Text)
        return false;
    // Timestamps, merge keys and the value key resolve to other types too.
    static const QRegularExpression date_prefix_re(QStringLiteral("^[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?"));
    if (match(date_prefix_re, s) || s == QLatin1String("<<")
        || s == QLatin1String("="))
        return false;
    static const QString indicators = QStringLiteral("-?:,[]{}#&*!|>'\"%@`");
    if (indicators.contains(s.front()))
        return false;
    // Inside a plain scalar, a colon with a space starts a value and a hash after a space starts a
    // comment.
    if (s.contains(QLatin1String(": ")) || s.contains(QLatin1String(" #")) || s.endsWith(QLatin1Char(':')))
        return false;
    for (const QChar c : s)
        if (c == QLatin1Char('\t'))
            return false;
    return true;
}

// The colour "#252040" goes out in single quotes because a leading hash would make it a comment. A
// text holding "é" goes out in double quotes with \xE9 in its place.
std::string yaml_text(const QString& s)
{
    if (needs_escapes(s)) {
        std::string out = "\"";
        // Converted to whole code points first, so a character beyond U+FFFF becomes one \U escape
        // and not two surrogate escapes.
        const auto ucs = s.toUcs4();
        char buf[16];
        for (const char32_t c : ucs) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                if (c < 0x100)
                    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
                else if (c < 0x10000)
                    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
                else
                    std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(c));
                out += buf;
            }
        }
        return out + "\"";
    }
    if (plain_is_safe(s))
        return s.toStdString();
    QString q = s;
    // Inside single quotes the only special character is the quote itself, written twice.
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return "'" + q.toStdString() + "'";
}

std::string yaml_value(const ConfigValue& v)
{
    if (v.is_null())
        return "null";
    if (v.is_bool())
        return v.to_bool() ? "true" : "false";
    if (v.is_int())
        return std::to_string(v.to_int());
    return yaml_text(v.to_text());
}

}  // namespace

// ---------------------------------------------------------------------------

Config::Config(const QString& path, QObject* parent)
    : QObject(parent), _path(path.isEmpty() ? config::config_path() : path)
{
    // Defaults go in first, so every key known now has a value whatever load() manages to read.
    for (const auto& kv : DEFAULTS)
        _values[kv.first] = kv.second;
    load();
    _save_timer.setSingleShot(true);
    _save_timer.setInterval(500);
    // Connected after loading; load() fills _values directly and so neither emits changed nor
    // starts a save.
    connect(&_save_timer, &QTimer::timeout, this, &Config::write_file);
}

// Reads the file over the defaults. Each path that loses something sets _file_unread, while a
// missing or empty file does not, as there is nothing to keep. No failure leaves the constructor:
// at worst the defaults stand.
void Config::load()
{
    const yamlfile::Result file = yamlfile::load(_path);
    const auto unread = [this] {
        diag::line(QStringLiteral("Config parse error, using defaults"));
        _file_unread = true;
    };
    switch (file.status) {
    case yamlfile::Status::Ok:
        break;
    case yamlfile::Status::Missing:
        diag::line(QStringLiteral("No config at ") + _path + QStringLiteral(", using defaults"));
        return;
    case yamlfile::Status::NotRegular:
    case yamlfile::Status::TooLarge:
        // The cause first: nothing a parser could say about it.
        diag::line(QStringLiteral("Config: ") + _path + QStringLiteral(" is ") + file.reason);
        unread();
        return;
    case yamlfile::Status::Unreadable:
        unread();
        return;
    case yamlfile::Status::Invalid:
        unread();
        // One broken line costs that line: the others are read one by one.
        salvage(whole_lines(file.text));
        return;
    }
    if (!file.text.isEmpty() && !file.text.endsWith('\n')) {
        // Every line this program writes ends with a line end: a file
        // without one was cut short while it was written (a full disk, a
        // crash), and its last line may hold half a value that still passes
        // its test ("coretemp/Pack"). That line is not taken, and the file
        // is kept aside before anything is written over it.
        diag::line(QStringLiteral("Config: ") + _path
                   + QStringLiteral(" ends inside a line (cut short): its last line is not taken"));
        _file_unread = true;
        const yamlfile::Result complete = yamlfile::parse(whole_lines(file.text));
        // The complete lines are tried as one document first; only if that fails are they read
        // singly.
        if (complete.status == yamlfile::Status::Ok && complete.root.IsMap()) {
            try {
                take_values(complete.root);
                return;
            } catch (const std::exception&) {
                // An exception may come after some values were taken. Going back to the defaults
                // drops that partial state before salvage() starts.
                for (const auto& kv : DEFAULTS)
                    _values[kv.first] = kv.second;
            }
        }
        salvage(whole_lines(file.text));
        return;
    }
    const YAML::Node& root = file.root;
    if (!root.IsDefined() || root.IsNull())
        return;  // an empty document is an empty mapping
    // A list or a bare text at the top holds no keys, so nothing can be taken from it.
    if (!root.IsMap()) {
        unread();
        return;
    }
    try {
        take_values(root);
    } catch (const std::exception&) {
        unread();
        for (const auto& kv : DEFAULTS)
            _values[kv.first] = kv.second;
    }
}

// Takes the known keys whose values pass their test and leaves _values alone for the rest. Unknown
// keys are skipped without a message and do not mark the file as unread.
void Config::take_values(const YAML::Node& root)
{
    for (const auto& kv : root) {
        if (!kv.first.IsScalar())
            continue;
        const QString key = QString::fromStdString(kv.first.Scalar());
        if (!DEFAULTS.contains(key))
            continue;
        const yamlfile::Scalar s = yamlfile::scalar(kv.second);
        const std::optional<ConfigValue> value = setting_value(s);
        const auto vit = VALIDATORS.find(key);
        // With "poll_ms: 50" the value is an integer but below 100, so the default of 1000 stays
        // and the file is marked to be kept aside.
        if (value && vit != VALIDATORS.end() && vit->second(*value)) {
            _values[key] = *value;
        } else {
            // Not what this program writes: the file is kept as it is
            // before the first save writes the default in its place.
            _file_unread = true;
            diag::line(QStringLiteral("Config: invalid value for '") + key + QStringLiteral("': '")
                       + first_code_points(s.shown, SHOWN_CODE_POINTS) + QStringLiteral("', using default"));
        }
    }
}

// Reads a damaged text line by line, each as a document of its own, so an unclosed quote on one
// line cannot swallow the next. If a key appears twice, the later valid line wins. The callers
// have already set _file_unread.
void Config::salvage(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        // Only what the program writes: a key at the start of its line. An
        // indented line belongs to something above it.
        if (line.isEmpty() || line.front() == ' ' || line.front() == '\t' || line.front() == '#')
            continue;
        const yamlfile::Result one = yamlfile::parse(line);
        if (one.status != yamlfile::Status::Ok || !one.root.IsMap())
            continue;
        // An exception costs only this line; what earlier lines gave stays.
        try {
            take_values(one.root);
        } catch (const std::exception&) {
        }
    }
}

// An unknown key is a programming error and ends the program. The value is returned by copy, so
// the caller can use it after the lock is released.
ConfigValue Config::get(const QString& key) const
{
    if (!DEFAULTS.contains(key))
        qFatal("Config::get: unknown key %s", qPrintable(key));
    std::lock_guard g(_lock);
    const auto it = _values.find(key);
    // A key registered after this object was built is not in _values yet and falls back to its
    // default.
    return it == _values.end() ? *DEFAULTS.find(key) : it->second;
}

// Setting an equal value does nothing, so no signal or write follows. The inner block releases the
// lock before the signal, so a slot that calls get() or set() does not run under it.
void Config::set(const QString& key, const ConfigValue& value)
{
    {
        std::lock_guard g(_lock);
        auto it = _values.find(key);
        if (it != _values.end() && it->second == value)
            return;
        _values[key] = value;
    }
    emit changed(key);
    // Starting a running timer restarts it: changes at 0 and 300 ms lead to one write at 800 ms.
    _save_timer.start();
}

// Stops the pending timer so the same change is not written a second time. The retry after a
// failed save also comes through here.
void Config::save_now()
{
    _save_timer.stop();
    write_file();
}

QByteArray Config::to_yaml() const
{
    std::vector<std::pair<QString, ConfigValue>> items;
    {
        // The lock is held only for this copy; sorting and formatting work on it without blocking
        // other callers.
        std::lock_guard g(_lock);
        items.assign(_values.begin(), _values.end());
    }
    // Keys in code-point order. The entries stay in place: only pointers to
    // them move (moving the values themselves trips GCC 12's uninitialised-use
    // check inside std::variant).
    std::vector<const std::pair<QString, ConfigValue>*> order;
    for (const auto& item : items)
        order.push_back(&item);
    // Plain QString order compares UTF-16 units and would put characters beyond U+FFFF before
    // U+E000.
    std::sort(order.begin(), order.end(),
              [](const auto* a, const auto* b) { return a->first.toUcs4() < b->first.toUcs4(); });
    std::string out;
    // The line end after every entry matters beyond layout: load() takes a file without a final
    // one as cut short.
    for (const auto* item : order)
        out += yaml_text(item->first) + ": " + yaml_value(item->second) + "\n";
    return QByteArray::fromStdString(out);
}

// Returns true when writing may go ahead. The flag is cleared only once the file is kept or
// nothing is there, so after a failure the next save tries again before overwriting anything.
bool Config::keep_unread_file(QString* why)
{
    // Nothing stands there any more (the folder could not be entered when
    // it was read): nothing to keep.
    if (!QFileInfo(_path).exists() && !QFileInfo(_path).isSymLink()) {
        _file_unread = false;
        return true;
    }
    QString error;
    const std::optional<QString> kept =
        KeptFiles::instance().keep(_path, QStringLiteral("Your settings could not be read in full: the file was kept "
                                                         "as %1, and the settings it lost are back to their defaults."),
                                   timebase::wall_seconds(), &error);
    if (!kept) {
        diag::line(QStringLiteral("Config save error: cannot move the unreadable ") + _path + QStringLiteral(" aside: ")
                   + error);
        if (why)
            *why = QStringLiteral("cannot keep the unreadable file aside: ") + error;
        return false;
    }
    _file_unread = false;
    diag::line(QStringLiteral("Config: the unreadable settings file was kept as ") + *kept);
    return true;
}

// Makes the folder, moves an unread file aside, then replaces the settings file. Each step must
// succeed before the next, and each failure is logged and reported with a retry.
void Config::write_file()
{
    // A failed save is said on screen until one succeeds: the next change
    // saves again, and so does a retry at a modest interval.
    const auto failed = [this](const QString& path, const QString& why) {
        // The retry may be called after this object is gone; the QPointer is null by then and the
        // call does nothing.
        KeptFiles::instance().write_failed(unsaved::SETTINGS, path, why, [self = QPointer<Config>(this)] {
            if (self)
                self->save_now();
        });
    };
    const QString dir = QFileInfo(_path).absolutePath();
    if (!paths::make_dirs(dir)) {
        // When errno is 0 the reason falls back to an I/O error, so the message does not say
        // "Success".
        const QString why = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
        diag::line(QStringLiteral("Config save error: cannot create ") + dir + QStringLiteral(": ") + why);
        failed(dir, QStringLiteral("cannot create the folder: ") + why);
        return;
    }
    // What could not be read is moved aside first, never written over.
    QString error;
    if (_file_unread && !keep_unread_file(&error)) {
        failed(_path, error);
        return;
    }
    fileio::ReplaceOptions opt;
    // Only the owner may read or write the file.
    opt.mode = 0600;
    opt.temp_path = _path + QStringLiteral(".tmp");
    if (!fileio::replace(_path, to_yaml(), opt, &error)) {
        diag::line(QStringLiteral("Config save error: ") + error);
        failed(_path, error);
        return;
    }
    KeptFiles::instance().write_succeeded(unsaved::SETTINGS);
}

// Reduces the Qt screens to plain records, so the choice itself is made without live QScreen
// objects.
void Config::clamp_screen_indices(const QList<QScreen*>& screens)
{
    std::vector<ScreenInfo> infos;
    for (const QScreen* s : screens)
        infos.push_back(ScreenInfo::of(s));
    clamp_screen_indices(infos);
}

// Picks the screen to use from those connected and stores its index and UUID together. The default
// UUID decides; the default index counts only while no UUID is stored. A stored UUID that matches
// no screen leads to screen 0, not to the old index, and stays stored.
void Config::clamp_screen_indices(const std::vector<ScreenInfo>& screens)
{
    const int n = static_cast<int>(screens.size());
    // Without screens there is nothing to choose from, and the stored settings are left as they
    // are.
    if (n < 1)
        return;
    const ConfigValue def_uuid = get(QStringLiteral("default_screen_uuid"));
    std::optional<int> idx = screens::find_index_by_uuid(screens, def_uuid.to_text());
    if (!idx && def_uuid.is_null()) {
        const ConfigValue def_idx = get(QStringLiteral("default_screen_index"));
        // With two screens, a default index of 1 is used and its UUID stored, so later calls find
        // the screen even if the order changes. An index of 3 is out of range and gives screen 0.
        if (def_idx.is_int() && def_idx.to_int() >= 0 && def_idx.to_int() < n) {
            idx = static_cast<int>(def_idx.to_int());
            set(QStringLiteral("default_screen_uuid"), screens::screen_uuid(screens[static_cast<size_t>(*idx)]));
        }
    }
    const int chosen = idx.value_or(0);
    set(QStringLiteral("screen_index"), chosen);
    set(QStringLiteral("screen_uuid"), screens::screen_uuid(screens[static_cast<size_t>(chosen)]));
}
