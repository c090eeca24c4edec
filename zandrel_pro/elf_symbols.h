#pragma once
// Symbols of ELF objects of this program's own class and byte order, read
// on the system's <elf.h>: the names a shared object exports, from its file
// (the object is never loaded into this process), and a view of a dynamic
// symbol table in memory, which the stack dumps use to name the frames of
// the loaded modules. The view and the two symbol tests allocate nothing
// and throw nothing, so a signal handler may use them.
#include <QByteArray>
#include <QSet>
#include <QString>

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <optional>

namespace elf_symbols {

// A dynamic symbol table and its string table.
struct Table {
    const ElfW(Sym)* syms = nullptr;
    size_t count = 0;
    const char* strs = nullptr;
    size_t strsz = 0;

    // The symbol's name, or null when its offset lies outside the string
    // table.
    const char* name(const ElfW(Sym)& s) const { return s.st_name < strsz ? strs + s.st_name : nullptr; }
};

// Defined, named, bound global, weak or GNU-unique, and visible outside its
// object (default or protected visibility).
bool is_export(const ElfW(Sym)& s);
// Defined code or data at a non-zero address: what a stack address can lie
// in.
bool is_code_or_data(const ElfW(Sym)& s);

// The exports (is_export) of the dynamic symbol table of the file at
// `path`. Nothing when the file cannot be read, is not ELF of this
// program's class and byte order, is cut short, or has no dynamic symbol
// table where this program's loader would find one.
std::optional<QSet<QByteArray>> dynamic_exports(const QString& path);

}  // namespace elf_symbols
