#include "zandrel_pro/elf_symbols.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace elf_symbols {

namespace {

// Larger than any overlay library; a bigger file is not one.
constexpr qint64 MAX_FILE = 512LL * 1024 * 1024;

constexpr quint32 SHT_DYNSYM_ = 11;
constexpr quint16 SHN_UNDEF_ = 0;
constexpr quint8 STB_GLOBAL_ = 1;
constexpr quint8 STB_WEAK_ = 2;
constexpr quint8 STB_GNU_UNIQUE_ = 10;
constexpr quint8 STV_DEFAULT_ = 0;
constexpr quint8 STV_PROTECTED_ = 3;

std::optional<QByteArray> read_file(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_FILE) {
        QByteArray data(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(got);  // a file that shrank reads as cut short
        out = data;
    }
    ::close(fd);
    return out;
}

// Bounds-checked reads of unsigned fields in the file's byte order.
class Image {
public:
    Image(const QByteArray& data, bool big_endian) : _d(data), _be(big_endian) {}

    bool has(quint64 off, quint64 len) const
    {
        const auto size = static_cast<quint64>(_d.size());
        return off <= size && len <= size - off;
    }
    std::optional<quint64> uint(quint64 off, int bytes) const
    {
        if (!has(off, static_cast<quint64>(bytes)))
            return std::nullopt;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto b = static_cast<quint8>(_d[static_cast<qsizetype>(off) + (_be ? i : bytes - 1 - i)]);
            v = (v << 8) | b;
        }
        return v;
    }
    // The NUL-terminated text at `off` inside [base, base + size).
    std::optional<QByteArray> text(quint64 base, quint64 size, quint64 off) const
    {
        if (off >= size || !has(base, size))
            return std::nullopt;
        const char* start = _d.constData() + base + off;
        const auto left = static_cast<qsizetype>(size - off);
        const qsizetype n = qstrnlen(start, static_cast<size_t>(left));
        if (n == left)
            return std::nullopt;  // no terminator inside the table
        return QByteArray(start, n);
    }

private:
    const QByteArray& _d;
    bool _be;
};

struct Section {
    quint64 type = 0, offset = 0, size = 0, link = 0, entsize = 0;
};

}  // namespace

std::optional<QSet<QByteArray>> dynamic_exports(const QString& path)
{
    const std::optional<QByteArray> data = read_file(path);
    if (!data || data->size() < 16 || !data->startsWith("\x7f" "ELF"))
        return std::nullopt;
    // Only a library this program's own loader could load: same class
    // (32 or 64 bits) and byte order.
    constexpr bool is64 = sizeof(void*) == 8;
    constexpr bool big_endian = Q_BYTE_ORDER == Q_BIG_ENDIAN;
    if (data->at(4) != (is64 ? 2 : 1) || data->at(5) != (big_endian ? 2 : 1))
        return std::nullopt;
    const Image img(*data, big_endian);
    const int word = is64 ? 8 : 4;

    const auto shoff = img.uint(is64 ? 0x28 : 0x20, word);
    const auto shentsize = img.uint(is64 ? 0x3A : 0x2E, 2);
    auto shnum = img.uint(is64 ? 0x3C : 0x30, 2);
    if (!shoff || !shentsize || !shnum || *shoff == 0 || *shentsize < static_cast<quint64>(is64 ? 0x40 : 0x28)
        || !img.has(*shoff, *shentsize))
        return std::nullopt;

    const auto section = [&](quint64 i) -> std::optional<Section> {
        const quint64 at = *shoff + i * *shentsize;
        const auto type = img.uint(at + 4, 4);
        const auto offset = img.uint(at + (is64 ? 0x18 : 0x10), word);
        const auto size = img.uint(at + (is64 ? 0x20 : 0x14), word);
        const auto link = img.uint(at + (is64 ? 0x28 : 0x18), 4);
        const auto entsize = img.uint(at + (is64 ? 0x38 : 0x24), word);
        if (!type || !offset || !size || !link || !entsize)
            return std::nullopt;
        return Section {*type, *offset, *size, *link, *entsize};
    };
    if (*shnum == 0) {  // more sections than the header can count: section 0 holds the number
        const std::optional<Section> zero = section(0);
        if (!zero)
            return std::nullopt;
        shnum = zero->size;
    }
    if (*shnum > static_cast<quint64>(data->size()) || !img.has(*shoff, *shnum * *shentsize))
        return std::nullopt;

    std::optional<Section> dynsym;
    for (quint64 i = 0; i < *shnum && !dynsym; ++i) {
        const std::optional<Section> s = section(i);
        if (!s)
            return std::nullopt;
        if (s->type == SHT_DYNSYM_)
            dynsym = s;
    }
    if (!dynsym || dynsym->link >= *shnum)
        return std::nullopt;
    const std::optional<Section> strtab = section(dynsym->link);
    const quint64 symsize = is64 ? 24 : 16;
    if (!strtab || !img.has(strtab->offset, strtab->size) || dynsym->entsize < symsize
        || !img.has(dynsym->offset, dynsym->size))
        return std::nullopt;

    QSet<QByteArray> names;
    const quint64 count = dynsym->size / dynsym->entsize;
    for (quint64 k = 0; k < count; ++k) {
        const quint64 at = dynsym->offset + k * dynsym->entsize;
        const auto name = img.uint(at, 4);
        const auto info = img.uint(at + (is64 ? 4 : 12), 1);
        const auto other = img.uint(at + (is64 ? 5 : 13), 1);
        const auto shndx = img.uint(at + (is64 ? 6 : 14), 2);
        if (!name || !info || !other || !shndx)
            return std::nullopt;
        const quint8 bind = static_cast<quint8>(*info >> 4);
        const quint8 vis = static_cast<quint8>(*other & 3);
        if (*shndx == SHN_UNDEF_ || *name == 0)
            continue;
        if (bind != STB_GLOBAL_ && bind != STB_WEAK_ && bind != STB_GNU_UNIQUE_)
            continue;
        if (vis != STV_DEFAULT_ && vis != STV_PROTECTED_)
            continue;
        const std::optional<QByteArray> text = img.text(strtab->offset, strtab->size, *name);
        if (!text)
            return std::nullopt;
        names.insert(*text);
    }
    return names;
}

}  // namespace elf_symbols
