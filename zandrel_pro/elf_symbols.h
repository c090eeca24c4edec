#pragma once
// The names a shared object exports, read from its dynamic symbol table in
// the file itself: the object is never loaded into this process.
#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace elf_symbols {

// The defined global and weak symbols of the dynamic symbol table (hidden
// and internal ones left out). Nothing when the file cannot be read, is not
// ELF of this program's class and byte order, is cut short or has no
// dynamic symbol table.
std::optional<QSet<QByteArray>> dynamic_exports(const QString& path);

}  // namespace elf_symbols
