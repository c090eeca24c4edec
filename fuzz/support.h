#pragma once
// What the fuzz targets share: a private scratch folder per process (HOME
// and the XDG folders point into it, so nothing touches a real home), Qt's
// messages silenced, file helpers, and require(), which turns a broken
// promise of the code under test into a crash that libFuzzer records.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace fuzz {

// Makes the scratch folder, sets the environment and creates the
// application object. Call once, from LLVMFuzzerInitialize.
void init();

// The scratch folder: absolute, removed when the process ends normally.
const QString& scratch();

// A recorded host's root for the readers that take one: <scratch>/host.
QString host_root();
// Writes `data` to the file at the absolute path `absolute` below
// host_root() ("/proc/cpuinfo"), making its folder first; returns its path.
QString write_host_file(const char* absolute, const QByteArray& data);

// Replaces the file at `path` with `data` (aborts when it cannot).
void write_file(const QString& path, const QByteArray& data);
// Creates the folder and its parents (aborts when it cannot).
void make_dir(const QString& path);
// Removes a tree without following symbolic links.
void remove_tree(const QString& path);

// The part of an input before its first NUL byte and the part after it;
// both are the whole input when it holds no NUL byte.
std::pair<QByteArray, QByteArray> split_at_nul(const QByteArray& all);

// The fuzzer's bytes as a QByteArray (a deep copy: the parsers keep
// nothing that points into libFuzzer's buffer).
QByteArray bytes(const uint8_t* data, size_t size);

// Aborts with "fuzz check failed: <what>" (on the sanitizers' report
// channel, which stays open under -close_fd_mask=2) when `ok` is false.
void require(bool ok, const char* what);

}  // namespace fuzz
