#include "zandrel_pro/elf_symbols.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace elf_symbols {

namespace {

// Larger than any overlay library; a bigger file is not one.
constexpr qint64 MAX_FILE = 512LL * 1024 * 1024;

// The ELF class and data encoding of this program.
constexpr unsigned char OWN_CLASS = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char OWN_DATA = Q_BYTE_ORDER == Q_BIG_ENDIAN ? ELFDATA2MSB : ELFDATA2LSB;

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

// Whether [off, off + len) lies inside `data`.
bool inside(const QByteArray& data, quint64 off, quint64 len)
{
    const auto size = static_cast<quint64>(data.size());
    return off <= size && len <= size - off;
}

// The record of type T at `off`, copied out (the file's bytes need not be
// aligned for T).
template <class T>
std::optional<T> record(const QByteArray& data, quint64 off)
{
    if (!inside(data, off, sizeof(T)))
        return std::nullopt;
    T out;
    std::memcpy(&out, data.constData() + off, sizeof(T));
    return out;
}

}  // namespace

bool is_export(const ElfW(Sym)& s)
{
    const unsigned char bind = ELF64_ST_BIND(s.st_info);
    const unsigned char vis = ELF64_ST_VISIBILITY(s.st_other);
    return s.st_shndx != SHN_UNDEF && s.st_name != 0
        && (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE)
        && (vis == STV_DEFAULT || vis == STV_PROTECTED);
}

bool is_code_or_data(const ElfW(Sym)& s)
{
    const unsigned char type = ELF64_ST_TYPE(s.st_info);
    return s.st_shndx != SHN_UNDEF && s.st_value != 0
        && (type == STT_FUNC || type == STT_GNU_IFUNC || type == STT_OBJECT);
}

std::optional<QSet<QByteArray>> dynamic_exports(const QString& path)
{
    const std::optional<QByteArray> data = read_file(path);
    if (!data)
        return std::nullopt;
    // Only a library this program's own loader could load: same class
    // (32 or 64 bits) and byte order.
    const std::optional<ElfW(Ehdr)> eh = record<ElfW(Ehdr)>(*data, 0);
    if (!eh || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != OWN_CLASS
        || eh->e_ident[EI_DATA] != OWN_DATA)
        return std::nullopt;
    if (eh->e_shoff == 0 || eh->e_shentsize < sizeof(ElfW(Shdr)))
        return std::nullopt;

    const auto section = [&](quint64 i) { return record<ElfW(Shdr)>(*data, eh->e_shoff + i * eh->e_shentsize); };
    quint64 shnum = eh->e_shnum;
    if (shnum == 0) {  // more sections than the header can count: section 0 holds the number
        const std::optional<ElfW(Shdr)> zero = section(0);
        if (!zero)
            return std::nullopt;
        shnum = zero->sh_size;
    }
    if (shnum > static_cast<quint64>(data->size()) || !inside(*data, eh->e_shoff, shnum * eh->e_shentsize))
        return std::nullopt;

    std::optional<ElfW(Shdr)> dynsym;
    for (quint64 i = 0; i < shnum && !dynsym; ++i) {
        const std::optional<ElfW(Shdr)> s = section(i);
        if (!s)
            return std::nullopt;
        if (s->sh_type == SHT_DYNSYM)
            dynsym = s;
    }
    if (!dynsym || dynsym->sh_link >= shnum)
        return std::nullopt;
    const std::optional<ElfW(Shdr)> strtab = section(dynsym->sh_link);
    if (!strtab || !inside(*data, strtab->sh_offset, strtab->sh_size) || dynsym->sh_entsize < sizeof(ElfW(Sym))
        || !inside(*data, dynsym->sh_offset, dynsym->sh_size))
        return std::nullopt;
    Table strings;  // names only: the records are copied out one by one
    strings.strs = data->constData() + strtab->sh_offset;
    strings.strsz = strtab->sh_size;

    QSet<QByteArray> names;
    const quint64 count = dynsym->sh_size / dynsym->sh_entsize;
    for (quint64 k = 0; k < count; ++k) {
        const std::optional<ElfW(Sym)> s = record<ElfW(Sym)>(*data, dynsym->sh_offset + k * dynsym->sh_entsize);
        if (!s)
            return std::nullopt;
        if (!is_export(*s))
            continue;
        const char* name = strings.name(*s);
        if (!name)
            return std::nullopt;
        const size_t left = strings.strsz - s->st_name;
        const size_t n = qstrnlen(name, left);
        if (n == left)
            return std::nullopt;  // no terminator inside the table
        names.insert(QByteArray(name, static_cast<qsizetype>(n)));
    }
    return names;
}

}  // namespace elf_symbols
