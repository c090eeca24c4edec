// The ELF reader that lists a shared library's exported functions (which
// entry point MangoHud's library offers, the names in the freeze
// watchdog's stacks). Any file gives a set of names or nothing; every name
// is a non-empty C string of the file.
#include "support.h"

#include "zandrel_pro/elf_symbols.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString path = fuzz::write_host_file("/usr/lib/libfuzzed.so", bytes);
    if (const std::optional<QSet<QByteArray>> names = elf_symbols::dynamic_exports(path)) {
        fuzz::require(bytes.startsWith("\x7f" "ELF"), "only an ELF file has exports");
        for (const QByteArray& n : *names) {
            fuzz::require(!n.isEmpty() && !n.contains('\0'), "a name is a C string");
            fuzz::require(bytes.contains(n + '\0'), "a name is in the file");
        }
    }
    return 0;
}
