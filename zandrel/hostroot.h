#pragma once
// The root under which /sys, /proc and /dev are read.
//
// On a running system this is "/". While ZANDREL_TEST is non-empty a
// non-empty ZANDREL_HOST_ROOT names another root instead, so that the whole
// program can run against a recorded host tree (tests/fixtures/hosts/<name>).
// Modules that read kernel files take a root as a parameter and default it
// to root().
//
// The small readers below are cheap on purpose (one open, one read, no Qt
// file machinery): the sensor poll calls them several times a second.
#include <QByteArray>
#include <QString>

#include <optional>

namespace hostroot {

// "/" or, under ZANDREL_TEST, a non-empty ZANDREL_HOST_ROOT. Worked out at
// each call.
QString root();

// `absolute` ("/proc/stat") placed under `root` ("/" gives it unchanged).
QString path(const QString& root, const QString& absolute);
// The same under root().
QString path(const QString& absolute);

// The contents of a small file (at most `limit` bytes), or nothing when it
// cannot be opened or read.
std::optional<QByteArray> read_file(const QString& path, qsizetype limit = 256 * 1024);
// The file's text with white space trimmed at both ends.
std::optional<QByteArray> read_trimmed(const QString& path);
// The trimmed text parsed as a decimal integer (an optional sign, then
// digits only), or nothing.
std::optional<qint64> read_int(const QString& path);
// Parses trimmed decimal integer text as read_int() does.
std::optional<qint64> parse_int(const QByteArray& text);

}  // namespace hostroot
