#pragma once
// Reading the YAML files the program parses (config.yaml, the theme files):
// a regular file within a size cap, opened without blocking
// (fileio::read_regular), holding at most one YAML document; and the typing
// of their values as a YAML 1.1 loader does it (scalar()).
//
// The parser is asked for documents one at a time and stopped at the second,
// never for "all documents": some short texts (a lone ",") make an endless
// stream of empty documents. Aliases stay shared nodes as yaml-cpp builds
// them; whoever turns a node into text must bound the text it builds.
#include <QByteArray>
#include <QString>

#include <yaml-cpp/yaml.h>

namespace yamlfile {

// The most a settings or theme file may hold.
inline constexpr qsizetype MAX_BYTES = 64 * 1024;

enum class Status {
    Ok,
    Missing,     // nothing at the path
    NotRegular,  // a directory, a FIFO, a device
    TooLarge,    // more than the cap
    Unreadable,  // cannot be opened or read
    Invalid,     // not YAML, or more than one document
};

struct Result {
    Status status = Status::Invalid;
    // Ok: the one document; a null node for an empty file.
    YAML::Node root;
    // Otherwise: why, in a few words ("not a regular file", "larger than
    // 65536 bytes", "more than one document", the parser's message).
    QString reason;
    // load(): the file's bytes whenever it could be read, also when they
    // are not YAML.
    QByteArray text;
};

// Reads and parses `path`.
Result load(const QString& path, qsizetype max_bytes = MAX_BYTES);

// Parses text already read: its first document, Invalid when a second one
// follows or the text is not YAML.
Result parse(const QByteArray& text);

// --- Typing ------------------------------------------------------------------

// A value as a YAML 1.1 loader types it.
struct Scalar {
    enum class Kind {
        Null,   // "~", "null", an empty value
        Bool,   // yes/no, true/false, on/off in their three spellings
        Int,    // decimal, 0b, 0x, leading-0 octal, base 60 (1:30); "_" allowed
        Float,  // 1.5, .5, 1.0e+3, base 60 (1:30.5), .inf, -.inf, .nan
        Text,   // a plain word, or a quoted or !!str-tagged value
        Other,  // a date or time, an integer beyond 64 bits, another tag, a
                // sequence or a mapping
    };
    Kind kind = Kind::Null;
    bool boolean = false;  // Bool
    qint64 integer = 0;    // Int
    double real = 0.0;     // Float
    QString text;          // Text
    // The value written out: "None", "True", "False", an integer in
    // decimal, a float as the shortest text that reads back (base-60 ones as
    // written), a text as it is, a sequence or mapping as [a, 'b'] or
    // {k: v}, at most SHOWN_MAX UTF-16 units of it (aliases can make a short
    // file describe a value without end).
    QString shown;
};

inline constexpr qsizetype SHOWN_MAX = 160;

// The node's value (an undefined node is Null).
Scalar scalar(const YAML::Node& node);
// How a plain (unquoted, untagged) scalar with this text is typed.
Scalar plain(const QString& text);

}  // namespace yamlfile
