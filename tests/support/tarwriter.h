#pragma once
// Writes small tar files for tests, member by member, through libarchive's
// writer, so that a test can build exactly the hostile archive it needs.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <cstring>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tarwriter {

struct Member {
    QByteArray name;
    char kind = 'f';  // f file, d dir, l symlink, h hard link, p fifo, c char device
    QByteArray data;  // file contents, or the link target
    int mode = 0644;
    QByteArray link_data = {};  // data carried by a hard-link member (pax only)
};

namespace detail {

// One 512-byte ustar header.
inline QByteArray header(const QByteArray& name, char type, qint64 size, int mode, const QByteArray& link = {})
{
    QByteArray h(512, '\0');
    const auto put = [&h](int at, const QByteArray& v) { std::memcpy(h.data() + at, v.constData(), size_t(v.size())); };
    put(0, name.left(100));
    put(100, QByteArray::number(mode, 8).rightJustified(7, '0'));
    put(108, "0000000");
    put(116, "0000000");
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "00000000000");
    put(148, "        ");
    h[156] = type;
    put(157, link.left(100));
    put(257, QByteArray("ustar\0" "00", 8));
    int sum = 0;
    for (char c : h)
        sum += static_cast<unsigned char>(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return h;
}

inline QByteArray padded(const QByteArray& data)
{
    return data + QByteArray(int((512 - data.size() % 512) % 512), '\0');
}

// A hard-link member that carries data, as pax allows and libarchive's
// writer never makes: an extended header, then the link's header with a
// size, then the data.
inline QByteArray pax_hard_link(const Member& m)
{
    QByteArray rec = " path=" + m.name + "\n";
    for (int len = rec.size() + 1;; ++len)
        if (QByteArray::number(len).size() + rec.size() == len) {
            rec.prepend(QByteArray::number(len));
            break;
        }
    return header("PaxHeader/x", 'x', rec.size(), 0644) + padded(rec)
        + header(m.name, '1', m.link_data.size(), m.mode, m.data) + padded(m.link_data);
}

}  // namespace detail

enum class Format { Gnu, Pax, GnuGzip };  // raw members need an uncompressed format

// Writes a tar holding `members` at `path` (parent directories created).
inline QString make_tar(const QString& path, const QList<Member>& members, Format format = Format::Gnu)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    archive* a = archive_write_new();
    if (format == Format::Pax)
        archive_write_set_format_pax(a);
    else
        archive_write_set_format_gnutar(a);
    if (format == Format::GnuGzip)
        archive_write_add_filter_gzip(a);
    // Unbuffered, so that raw members can be put between libarchive's.
    archive_write_set_bytes_per_block(a, 0);
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    archive_write_open_fd(a, fd);
    for (const Member& m : members) {
        if (m.kind == 'h' && !m.link_data.isEmpty()) {
            const QByteArray raw = detail::pax_hard_link(m);
            if (::write(fd, raw.constData(), size_t(raw.size())) != raw.size())
                qFatal("cannot write the test archive");
            continue;
        }
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.constData());
        archive_entry_set_perm(e, static_cast<mode_t>(m.mode));
        QByteArray payload;
        switch (m.kind) {
        case 'f':
            archive_entry_set_filetype(e, AE_IFREG);
            payload = m.data;
            break;
        case 'd':
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case 'l':
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.data.constData());
            break;
        case 'h':
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.data.constData());
            break;
        case 'p':
            archive_entry_set_filetype(e, AE_IFIFO);
            break;
        case 'c':
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        }
        if (m.kind == 'f')
            archive_entry_set_size(e, payload.size());
        archive_write_header(a, e);
        if (!payload.isEmpty())
            archive_write_data(a, payload.constData(), static_cast<size_t>(payload.size()));
        archive_write_finish_entry(a);  // pads the data now, before any raw member
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    ::close(fd);
    return path;
}

}  // namespace tarwriter
