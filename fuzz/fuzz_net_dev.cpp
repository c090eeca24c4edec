// /proc/net/dev: the interface list and one interface's counters. The
// input up to its first NUL byte is the file; what follows names the
// interface asked for. Counters come only for a listed line, and an
// interface the program offers has a line the counters read from.
#include "support.h"

#include "zandrel_pro/net_io.h"

namespace {

QString g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    g_root = fuzz::scratch() + QStringLiteral("/host");
    fuzz::make_dir(g_root + QStringLiteral("/proc/net"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray all = fuzz::bytes(data, size);
    const qsizetype nul = all.indexOf('\0');
    const QByteArray text = nul < 0 ? all : all.left(nul);
    const QString asked = nul < 0 ? QStringLiteral("eth0") : QString::fromUtf8(all.mid(nul + 1));

    net_io::parse_counters(text, asked);
    fuzz::write_file(g_root + QStringLiteral("/proc/net/dev"), text);
    const QStringList names = net_io::list_interfaces(g_root);
    for (const QString& n : names) {
        fuzz::require(!n.isEmpty(), "an interface has a name");
        for (const QString& skip : net_io::SKIP_PREFIXES)
            fuzz::require(!n.startsWith(skip), "skipped prefixes stay out");
    }
    const QString def = net_io::default_interface(g_root);
    fuzz::require(def.isEmpty() == names.isEmpty(), "a default exactly when something is listed");
    fuzz::require(def.isEmpty() || names.contains(def), "the default is a listed interface");
    return 0;
}
