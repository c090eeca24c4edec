/*
 * Reads one file repeatedly through a descriptor kept between calls. read() and read_int() both
 * begin with _open(), which does nothing while _fd is held, and read at explicit offsets, so no
 * call depends on where the last one stopped. _close() puts _fd back to -1, which is what makes
 * the next _open() try the path again.
 */
#include "zandrel/kept_file.h"

#include "zandrel/hostroot.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace hostroot {

namespace {

constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// As hostroot::read_int(): an integer file's text comes in one piece of at
// most 63 bytes.
constexpr qsizetype INT_FILE_MAX = 63;

ssize_t pread_once(int fd, char* buf, size_t n, off_t at)
{
    for (;;) {
        const ssize_t got = ::pread(fd, buf, n, at);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

KeptFile::KeptFile(const QString& path) : _path(path), _encoded(encode(path)) {}

KeptFile::~KeptFile()
{
    _close();
}

// The source is left with -1, so its destructor cannot close the descriptor that moved here.
KeptFile::KeptFile(KeptFile&& other) noexcept
    : _path(std::move(other._path)), _encoded(std::move(other._encoded)), _fd(std::exchange(other._fd, -1))
{
}

KeptFile& KeptFile::operator=(KeptFile&& other) noexcept
{
    if (this != &other) {
        _close();
        _path = std::move(other._path);
        _encoded = std::move(other._encoded);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

bool KeptFile::_open()
{
    if (_fd < 0 && !_encoded.isEmpty())
        _fd = ::open(_encoded.constData(), OPEN_FLAGS);
    return _fd >= 0;
}

void KeptFile::_close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

std::optional<QByteArray> KeptFile::read(qsizetype limit)
{
    if (!_open())
        return std::nullopt;
    QByteArray out;
    // The buffer doubles up to the limit: 10000 bytes take it from 4096 to 8192 to 16384.
    out.resize(std::min<qsizetype>(limit, 4096));
    qsizetype have = 0;
    for (;;) {
        const ssize_t got = pread_once(_fd, out.data() + have, static_cast<size_t>(out.size() - have), have);
        if (got < 0) {
            _close();
            return std::nullopt;
        }
        if (got == 0)
            break;
        have += got;
        if (have == limit)
            break;
        // A full buffer must grow first: a request for zero bytes returns 0, which would pass for
        // the end of the file.
        if (have == out.size())
            out.resize(std::min<qsizetype>(limit, out.size() * 2));
    }
    out.truncate(have);
    return out;
}

std::optional<qint64> KeptFile::read_int()
{
    if (!_open())
        return std::nullopt;
    // The spare byte reveals a longer text: 64 bytes read means it is refused, not parsed cut
    // short.
    char buf[INT_FILE_MAX + 1];
    const ssize_t n = pread_once(_fd, buf, sizeof buf, 0);
    if (n < 0) {
        _close();
        return std::nullopt;
    }
    if (n > INT_FILE_MAX)
        return std::nullopt;
    return parse_int(buf, buf + n);
}

}  // namespace hostroot
