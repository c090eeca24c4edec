#pragma once
// The root under which /sys, /proc and /dev are read, and the readers of
// kernel and host files.
//
// On a running system the root is "/". While ZANDREL_TEST is non-empty a
// non-empty ZANDREL_HOST_ROOT names another root instead, so that the whole
// program can run against a recorded host tree (tests/fixtures/hosts/<name>).
// Modules that read kernel files take a root as a parameter and default it
// to root().
//
// Every reader here opens its file without blocking (O_NONBLOCK), so a FIFO
// or a device that stands where a kernel file should never holds up the
// sensor thread, the GUI thread or Quit: a FIFO without data reads as empty
// text, a device is read no further than the reader's limit. The readers are
// cheap on purpose (one open, as few read() calls as the file needs, no Qt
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
// A path in the file system's encoding, as the readers below take it.
QByteArray encode(const QString& path);

// The contents of a file (at most `limit` bytes), read to its end, or
// nothing when it cannot be opened or read.
std::optional<QByteArray> read_file(const QString& path, qsizetype limit = 256 * 1024);

// What one read() of at most `max` bytes gives: the whole of a kernel
// attribute file (sysfs hands an attribute over in one piece) or the head of
// a proc file, such as the first lines of /proc/stat or /proc/meminfo.
// Nothing when the file cannot be opened or read.
std::optional<QByteArray> read_head(const QByteArray& encoded_path, qsizetype max = 4096);

// The file's text with white space trimmed at both ends.
std::optional<QByteArray> read_trimmed(const QString& path);

// The trimmed text parsed as a decimal integer (an optional sign, then
// digits only), or nothing. The text must come in one read() of at most 63
// bytes: a longer file is not an integer file, however it begins.
std::optional<qint64> read_int(const QString& path);
std::optional<qint64> read_int(const QByteArray& encoded_path);

// Parses trimmed decimal integer text as read_int() does.
std::optional<qint64> parse_int(const QByteArray& text);
std::optional<qint64> parse_int(const char* begin, const char* end);

}  // namespace hostroot
