#pragma once
// Reading the YAML files the program parses (config.yaml, the theme files):
// a regular file within a size cap, opened without blocking
// (fileio::read_regular), holding at most one YAML document.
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
};

// Reads and parses `path`.
Result load(const QString& path, qsizetype max_bytes = MAX_BYTES);

// Parses text already read: its first document, Invalid when a second one
// follows or the text is not YAML.
Result parse(const QByteArray& text);

}  // namespace yamlfile
