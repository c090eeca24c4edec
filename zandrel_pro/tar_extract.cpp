#include "zandrel_pro/tar_extract.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tar_extract {

namespace {

QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

bool lstat_path(const QString& p, struct stat* st)
{
    return ::lstat(local(p).constData(), st) == 0;
}

// Splits a member name into its components: leading slashes and "."
// steps dropped. Nothing when it holds a ".." step.
std::optional<QStringList> member_components(const QString& name)
{
    QStringList out;
    for (const QString& c : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String(".."))
            return std::nullopt;
        out << c;
    }
    return out;
}

QString join_under(const QString& dest, const QStringList& comps)
{
    return comps.isEmpty() ? dest : dest + QLatin1Char('/') + comps.join(QLatin1Char('/'));
}

QString read_link(const QString& p)
{
    char buf[4096];
    const ssize_t n = ::readlink(local(p).constData(), buf, sizeof buf - 1);
    return n > 0 ? QString::fromLocal8Bit(buf, n) : QString();
}

// Follows the relative path `target` from the directory `stack` (components
// under dest), through links already on disk, and leaves `stack` where it
// lands. False when a step leaves dest or a link on the way is absolute.
bool resolve_inside(const QString& dest, QStringList& stack, const QString& target, int depth = 0)
{
    if (depth > 40 || target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& c : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            continue;
        }
        const QString here = join_under(dest, stack + QStringList{c});
        struct stat st {};
        if (lstat_path(here, &st) && S_ISLNK(st.st_mode)) {
            if (!resolve_inside(dest, stack, read_link(here), depth + 1))
                return false;
            continue;
        }
        stack << c;
    }
    return true;
}

constexpr mode_t FORBIDDEN_BITS = S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH;

// Regular files: no set-id or sticky bits, no group or other write, owner
// read and write, group and other execute only with owner execute.
mode_t file_mode(mode_t m)
{
    m &= 07777;
    m &= ~FORBIDDEN_BITS;
    m |= S_IRUSR | S_IWUSR;
    if (!(m & S_IXUSR))
        m &= ~static_cast<mode_t>(S_IXGRP | S_IXOTH);
    return m;
}

// False when a directory on the way to `comps` under dest is a link or not a
// directory.
bool parents_plain(const QString& dest, const QStringList& comps)
{
    for (qsizetype i = 1; i < comps.size(); ++i) {
        struct stat st {};
        if (!lstat_path(join_under(dest, comps.mid(0, i)), &st))
            return true;  // created on the way down
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// Creates the missing directories on the way to `comps` under dest (the
// existing ones were checked by parents_plain).
bool make_parents(const QString& dest, const QStringList& comps)
{
    for (qsizetype i = 1; i < comps.size(); ++i) {
        const QByteArray p = local(join_under(dest, comps.mid(0, i)));
        if (::mkdir(p.constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
    bool open(const QString& tar)
    {
        archive_read_support_filter_all(a);
        archive_read_support_format_tar(a);
        return archive_read_open_filename(a, local(tar).constData(), 64 * 1024) == ARCHIVE_OK;
    }
};
struct DiskWriter {
    archive* a = archive_write_disk_new();
    ~DiskWriter() { archive_write_free(a); }
};

QString error_text(archive* a)
{
    const char* s = archive_error_string(a);
    return s ? QString::fromUtf8(s) : QStringLiteral("unknown error");
}

// A hard-link member: a new name for a regular file unpacked before. The
// link is made here rather than by libarchive, which would reopen the
// target to write the member's data into it and give it the member's mode.
bool make_hard_link(const QString& dest, const QStringList& comps, const QString& link_target, QString& why)
{
    if (link_target.startsWith(QLatin1Char('/'))) {
        why = QStringLiteral("hard link to an absolute path");
        return false;
    }
    const std::optional<QStringList> hc = member_components(link_target);
    if (!hc || hc->isEmpty() || !parents_plain(dest, *hc)) {
        why = QStringLiteral("hard link out of the package");
        return false;
    }
    const QString src = join_under(dest, *hc);
    const QString path = join_under(dest, comps);
    struct stat hs {};
    if (!lstat_path(src, &hs) || !S_ISREG(hs.st_mode) || *hc == comps) {
        why = QStringLiteral("hard link to something not a file");
        return false;
    }
    struct stat old {};
    if (lstat_path(path, &old)) {
        if (S_ISDIR(old.st_mode) || ::unlink(local(path).constData()) != 0) {
            why = QStringLiteral("cannot replace what stands there");
            return false;
        }
    }
    if (!make_parents(dest, comps) || ::link(local(src).constData(), local(path).constData()) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// Everything in the finished tree is a directory, a regular file or a link
// that stays inside, and nothing can be written by others or carries set-id
// bits. A later member may have changed where an earlier link leads, and
// this catches any way a mode slipped past the member checks.
bool check_tree(const QString& dest, QString& why)
{
    QDirIterator it(dest, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(dest).relativeFilePath(p);
        struct stat st {};
        if (!lstat_path(p, &st)) {
            why = QStringLiteral("cannot examine ") + rel;
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            QStringList stack = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            stack.removeLast();
            if (!resolve_inside(dest, stack, read_link(p))) {
                why = QStringLiteral("link points out of the package: ") + rel;
                return false;
            }
            continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            why = QStringLiteral("not a file, directory or link: ") + rel;
            return false;
        }
        if (st.st_mode & FORBIDDEN_BITS) {
            why = QStringLiteral("unsafe mode on ") + rel;
            return false;
        }
    }
    return true;
}

}  // namespace

bool extract(const QString& tar, const QString& dest_in, QString* why)
{
    QString reason;
    const auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QString dest = QFileInfo(dest_in).absoluteFilePath();
    ArchiveReader in;
    if (!in.open(tar))
        return refuse(QStringLiteral("cannot open the package"));
    DiskWriter out;
    // Backstops only: every member is checked below before it is written.
    archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_UNLINK
                                              | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    for (;;) {
        archive_entry* e = nullptr;
        const int rh = archive_read_next_header(in.a, &e);
        if (rh == ARCHIVE_EOF)
            break;
        if (rh < ARCHIVE_WARN)
            return refuse(QStringLiteral("broken package: ") + error_text(in.a));
        const QString name = QString::fromLocal8Bit(archive_entry_pathname(e));
        const std::optional<QStringList> comps = member_components(name);
        if (!comps)
            return refuse(QStringLiteral("member climbs out: ") + name);
        if (comps->isEmpty())
            continue;
        if (!parents_plain(dest, *comps))
            return refuse(QStringLiteral("member goes through a link: ") + name);
        const QString target_path = join_under(dest, *comps);
        struct stat leaf {};
        if (lstat_path(target_path, &leaf) && S_ISLNK(leaf.st_mode))
            return refuse(QStringLiteral("member would replace a link: ") + name);

        if (const char* hard = archive_entry_hardlink(e)) {
            if (!make_hard_link(dest, *comps, QString::fromLocal8Bit(hard), reason))
                return refuse(reason + QStringLiteral(": ") + name);
            continue;  // its data, if any, is skipped with the next header
        }
        const mode_t type = archive_entry_filetype(e);
        if (type == AE_IFLNK) {
            const QString t = QString::fromLocal8Bit(archive_entry_symlink(e));
            QStringList stack = comps->mid(0, comps->size() - 1);
            if (!resolve_inside(dest, stack, t))
                return refuse(QStringLiteral("link points out of the package: ") + name);
        } else if (type == AE_IFREG) {
            archive_entry_set_perm(e, file_mode(archive_entry_perm(e)));
        } else if (type == AE_IFDIR) {
            archive_entry_set_perm(e, 0755);
        } else {
            return refuse(QStringLiteral("device, pipe or socket member: ") + name);
        }
        archive_entry_set_pathname(e, local(target_path).constData());

        if (archive_write_header(out.a, e) < ARCHIVE_WARN)
            return refuse(QStringLiteral("cannot write ") + name + QStringLiteral(": ") + error_text(out.a));
        if (type == AE_IFREG) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int rd = archive_read_data_block(in.a, &buf, &size, &offset);
                if (rd == ARCHIVE_EOF)
                    break;
                if (rd < ARCHIVE_WARN)
                    return refuse(QStringLiteral("broken package: ") + error_text(in.a));
                if (archive_write_data_block(out.a, buf, size, offset) < ARCHIVE_WARN)
                    return refuse(QStringLiteral("cannot write ") + name + QStringLiteral(": ") + error_text(out.a));
            }
        }
        if (archive_write_finish_entry(out.a) < ARCHIVE_WARN)
            return refuse(QStringLiteral("cannot write ") + name + QStringLiteral(": ") + error_text(out.a));
    }
    if (archive_write_close(out.a) < ARCHIVE_WARN)
        return refuse(QStringLiteral("cannot finish: ") + error_text(out.a));
    if (!check_tree(dest, reason))
        return refuse(reason);
    return true;
}

std::optional<QByteArray> read_member(const QString& tar, const QString& name, qint64 max_size)
{
    const std::optional<QStringList> wanted = member_components(name);
    if (!wanted || wanted->isEmpty())
        return std::nullopt;
    ArchiveReader in;
    if (!in.open(tar))
        return std::nullopt;
    for (;;) {
        archive_entry* e = nullptr;
        const int rh = archive_read_next_header(in.a, &e);
        if (rh == ARCHIVE_EOF || rh < ARCHIVE_WARN)
            return std::nullopt;
        if (member_components(QString::fromLocal8Bit(archive_entry_pathname(e))) != wanted)
            continue;
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) || !archive_entry_size_is_set(e)
            || archive_entry_size(e) > max_size)
            return std::nullopt;
        QByteArray data;
        char buf[8192];
        for (;;) {
            const la_ssize_t n = archive_read_data(in.a, buf, sizeof buf);
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            data.append(buf, n);
            if (data.size() > max_size)
                return std::nullopt;
        }
        return data;
    }
}

}  // namespace tar_extract
