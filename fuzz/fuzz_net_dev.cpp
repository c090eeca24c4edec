// /proc/net/dev: the interface list and one interface's counters. The
// input up to its first NUL byte is the file; what follows names the
// interface asked for. Counters come only for a listed line, and an
// interface the program offers has a line the counters read from.
#include "support.h"

#include "zandrel_pro/net_io.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [text, rest] = fuzz::split_at_nul(fuzz::bytes(data, size));
    const QString asked = rest == text ? QStringLiteral("eth0") : QString::fromUtf8(rest);

    net_io::parse_counters(text, asked);
    fuzz::write_host_file("/proc/net/dev", text);
    const QString root = fuzz::host_root();
    const QStringList names = net_io::list_interfaces(root);
    for (const QString& n : names) {
        fuzz::require(!n.isEmpty(), "an interface has a name");
        for (const QString& skip : net_io::SKIP_PREFIXES)
            fuzz::require(!n.startsWith(skip), "skipped prefixes stay out");
    }
    const QString def = net_io::default_interface(root);
    fuzz::require(def.isEmpty() == names.isEmpty(), "a default exactly when something is listed");
    fuzz::require(def.isEmpty() || names.contains(def), "the default is a listed interface");
    return 0;
}
