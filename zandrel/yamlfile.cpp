/*
 * Turns YAML bytes into one document and its values into typed scalars. load() reads the file
 * under its size cap and passes the bytes to parse(), which builds the first document and then
 * runs an event-only pass over the same bytes to refuse a second one. scalar() types a node:
 * quoting and tags decide first, and what they leave open goes to the patterns of plain().
 * Sequences and mappings go to shown_node(), which comes back to scalar() for their leaves.
 */
#include "zandrel/yamlfile.h"

#include "zandrel/fileio.h"
#include "zandrel/numtext.h"

#include <QRegularExpression>

#include <yaml-cpp/eventhandler.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace yamlfile {

namespace {

// Receives a document's events and keeps nothing: used to learn whether a
// second document follows without building it.
class Discard : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override
    {
    }
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

Result failed(Status status, const QString& reason)
{
    Result r;
    r.status = status;
    r.reason = reason;
    return r;
}

// match() finds a pattern anywhere in the text, so each pattern in plain() carries its own ^ and
// $; without them "10 apples" would count as an integer.
bool matches(const QRegularExpression& re, const QString& s)
{
    return re.match(s).hasMatch();
}

// A text the integer pattern matched; nothing beyond 64 bits.
std::optional<qint64> parse_int(QString s)
{
    // The sign comes off first and the rest is read as a magnitude, so v is never negative and
    // negating it cannot overflow. A prefix followed by underscores alone, such as "0b_", leaves
    // no digits and gives nullopt.
    s.remove(QLatin1Char('_'));
    bool neg = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        neg = s.front() == QLatin1Char('-');
        s.remove(0, 1);
    }
    bool ok = false;
    qint64 v = 0;
    // The prefixes are tested before the bare leading zero, since "0x1F" and "0b11" start with "0"
    // too and would fail as octal. "010" reaches the octal branch and gives 8.
    if (s == QLatin1String("0")) {
        v = 0;
        ok = true;
    } else if (s.startsWith(QLatin1String("0b"))) {
        v = s.mid(2).toLongLong(&ok, 2);
    } else if (s.startsWith(QLatin1String("0x"))) {
        v = s.mid(2).toLongLong(&ok, 16);
    } else if (s.startsWith(QLatin1Char('0'))) {
        v = s.toLongLong(&ok, 8);
    } else if (s.contains(QLatin1Char(':'))) {
        ok = true;
        for (const QString& part : s.split(QLatin1Char(':'))) {
            bool pok = false;
            const qint64 d = part.toLongLong(&pok, 10);
            // Checks v * 60 + d against the 64-bit limit before computing it, as signed overflow
            // is undefined. For "1:30" v goes from 0 to 1, then to 1 * 60 + 30 = 90.
            if (!pok || v > (std::numeric_limits<qint64>::max() - d) / 60) {
                ok = false;
                break;
            }
            v = v * 60 + d;
        }
    } else {
        v = s.toLongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    return neg ? -v : v;
}

// A text the float pattern matched, "_" already removed. The C library's
// reading would follow the locale's decimal mark; this one never does.
double parse_float(const QString& t)
{
    if (t.contains(QLatin1String("inf"), Qt::CaseInsensitive))
        return t.startsWith(QLatin1Char('-')) ? -INFINITY : INFINITY;
    if (t.contains(QLatin1String("nan"), Qt::CaseInsensitive))
        return NAN;
    const bool neg = t.startsWith(QLatin1Char('-'));
    // std::from_chars takes no leading "+", and in base 60 the sign belongs to the whole value:
    // "-1:30.5" is -(1 * 60 + 30.5) = -90.5, not -60 + 30.5.
    const QString digits = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? t.mid(1) : t;
    const auto decimal = [](const QString& part) {
        const std::string s = part.toStdString();
        double d = 0.0;
        std::from_chars(s.data(), s.data() + s.size(), d);
        return d;
    };
    double v = 0.0;
    if (digits.contains(QLatin1Char(':'))) {
        for (const QString& part : digits.split(QLatin1Char(':')))
            v = v * 60 + decimal(part);
    } else {
        v = decimal(digits);
    }
    return neg ? -v : v;
}

// Appends a sequence's or mapping's text to `out`, stopping once `out`
// holds SHOWN_MAX units: aliases share nodes, so a short file can describe
// a value whose full text would not fit in memory (or, through an alias to
// its own parent, never end).
void shown_node(const YAML::Node& n, QString& out)
{
    const auto full = [&out] { return out.size() >= SHOWN_MAX; };
    if (full())
        return;
    if (n.IsSequence() || n.IsMap()) {
        const bool map = n.IsMap();
        // The opening bracket goes in before any descent, so each level of nesting uses up at
        // least one unit. That bounds the recursion: "&a [*a]" stops descending once 160 brackets
        // stand in `out`.
        out += map ? QLatin1Char('{') : QLatin1Char('[');
        bool first = true;
        for (const auto& e : n) {
            if (full())
                return;
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            if (map) {
                shown_node(e.first, out);
                if (full())
                    return;
                out += QStringLiteral(": ");
                shown_node(e.second, out);
            } else {
                shown_node(e, out);
            }
        }
        out += map ? QLatin1Char('}') : QLatin1Char(']');
        return;
    }
    const Scalar s = scalar(n);
    // Quotes keep texts apart from typed values inside a collection: [yes, 'yes'] is shown as
    // [True, 'yes'].
    if (s.kind == Scalar::Kind::Text)
        out += QLatin1Char('\'') + s.shown.left(SHOWN_MAX) + QLatin1Char('\'');
    else
        out += s.shown.left(SHOWN_MAX);
}

Scalar text_scalar(const QString& text)
{
    Scalar r;
    r.kind = Scalar::Kind::Text;
    r.text = text;
    r.shown = text;
    return r;
}

}  // namespace

// What no pattern fits is a text, including some spellings that look like numbers: "08" is no
// octal, "1e3" has no point, and "1.5e3" lacks the sign of the exponent.
Scalar plain(const QString& s)
{
    static const QRegularExpression null_re(QStringLiteral("^(?:~|null|Null|NULL)$"));
    static const QRegularExpression true_re(QStringLiteral("^(?:yes|Yes|YES|true|True|TRUE|on|On|ON)$"));
    static const QRegularExpression false_re(QStringLiteral("^(?:no|No|NO|false|False|FALSE|off|Off|OFF)$"));
    // Parts after the first in a base-60 number stay below 60, so "12:30" is the integer 12 * 60 +
    // 30 = 750, while "1:75" is a text.
    static const QRegularExpression int_re(
        QStringLiteral("^(?:[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|"
                       "[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+)$"));
    static const QRegularExpression float_re(
        QStringLiteral("^(?:[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9_]+(?:[eE][-+][0-9]+)?|"
                       "[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))$"));
    // Dates and times are values of their own, never texts.
    static const QRegularExpression time_re(
        QStringLiteral("^(?:[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?"
                       "(?:[Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](?:\\.[0-9]*)?"
                       "(?:[ \\t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?)$"));

    Scalar r;
    if (s.isEmpty() || matches(null_re, s)) {
        r.kind = Scalar::Kind::Null;
        r.shown = QStringLiteral("None");
        return r;
    }
    if (matches(true_re, s) || matches(false_re, s)) {
        r.kind = Scalar::Kind::Bool;
        r.boolean = matches(true_re, s);
        r.shown = r.boolean ? QStringLiteral("True") : QStringLiteral("False");
        return r;
    }
    if (matches(int_re, s)) {
        if (const auto v = parse_int(s)) {
            r.kind = Scalar::Kind::Int;
            r.integer = *v;
            r.shown = numtext::integer(*v);
        } else {
            r.kind = Scalar::Kind::Other;  // beyond 64 bits
            r.shown = s;
        }
        return r;
    }
    if (matches(float_re, s)) {
        r.kind = Scalar::Kind::Float;
        // Underscores go before the conversion because from_chars would stop at the first one and
        // read "1_000.5" as 1.
        QString t = s;
        t.remove(QLatin1Char('_'));
        r.real = parse_float(t);
        r.shown = t.contains(QLatin1Char(':')) ? t : numtext::repr(r.real);
        return r;
    }
    if (matches(time_re, s)) {
        r.kind = Scalar::Kind::Other;
        r.shown = s;
        return r;
    }
    return text_scalar(s);
}

Scalar scalar(const YAML::Node& n)
{
    // IsDefined() is asked first because yaml-cpp throws when an invalid node, such as a lookup of
    // a missing key can give, is asked for its type.
    if (!n.IsDefined() || n.IsNull()) {
        // yaml-cpp reports "~", "null" and empty values as null nodes; a
        // quoted empty text carries the tag "!".
        if (n.IsDefined() && n.Tag() == "!")
            return text_scalar(QString());
        Scalar r;
        r.shown = QStringLiteral("None");
        return r;
    }
    if (n.IsScalar()) {
        const QString text = QString::fromStdString(n.Scalar());
        const std::string& tag = n.Tag();
        if (tag == "!" || tag == "tag:yaml.org,2002:str" || tag == "!!str")  // quoted, or tagged as a text
            return text_scalar(text);
        if (tag == "?" || tag.empty())
            return plain(text);
        // plain() runs here for the sake of shown; the foreign tag overrules the kind, so "!!int
        // 5" is Other with shown "5". The value fields may be filled all the same, so callers must
        // go by kind.
        Scalar other = plain(text);
        other.kind = Scalar::Kind::Other;
        return other;
    }
    Scalar r;
    r.kind = Scalar::Kind::Other;
    shown_node(n, r.shown);
    return r;
}

Result parse(const QByteArray& text)
{
    const std::string data = text.toStdString();
    try {
        // Load builds the first document only.
        YAML::Node root = YAML::Load(data);
        // A second pass that builds nothing asks for two documents at most.
        std::istringstream in(data);
        YAML::Parser parser(in);
        Discard discard;
        // False means that no document was left. "a: 1" gives true, then false, and is accepted;
        // with "---" and "b: 2" on further lines both calls give true. An empty text fails the
        // first call and is Ok with a null root.
        if (parser.HandleNextDocument(discard) && parser.HandleNextDocument(discard))
            return failed(Status::Invalid, QStringLiteral("more than one document"));
        Result r;
        r.status = Status::Ok;
        r.root = root;
        return r;
    } catch (const std::exception& e) {
        return failed(Status::Invalid, QString::fromStdString(e.what()));
    }
}

Result load(const QString& path, qsizetype max_bytes)
{
    const fileio::ReadResult file = fileio::read_regular(path, max_bytes);
    if (!file.data) {
        Status status = Status::Unreadable;
        switch (file.error) {
        case fileio::ReadError::Missing:
            status = Status::Missing;
            break;
        case fileio::ReadError::NotRegular:
            status = Status::NotRegular;
            break;
        case fileio::ReadError::TooLarge:
            status = Status::TooLarge;
            break;
        case fileio::ReadError::None:
        case fileio::ReadError::Unreadable:
            break;
        }
        return failed(status, file.reason(max_bytes));
    }
    Result r = parse(*file.data);
    // parse() leaves text empty, so the bytes are added here, for an Invalid result as well.
    r.text = *file.data;
    return r;
}

}  // namespace yamlfile
