// Package extraction: the input is the package file, unpacked into a fresh
// folder each time. Nothing appears beside that folder, whether the package
// is accepted or refused; an accepted package leaves only directories,
// regular files without set-id, sticky or group/other write bits, and links
// that resolve inside the folder.
//
// Each 512-byte block that carries the ustar magic gets its header checksum
// set before the package is written, so that mutations reach the member
// checks instead of dying at the checksum. A reproducer saved by libFuzzer
// is the input before that repair: run it with ZANDREL_FUZZ_KEEP=1 set to
// also get the package itself as fuzzed-package.tar in the current folder.
#include "support.h"

#include "zandrel_pro/tar_extract.h"

#include <QDir>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>

namespace {

QString g_work;
QByteArray g_dest_real;
bool g_tree_ok = true;

// Sets the checksum of every ustar header block: the byte sum of the
// block with the checksum field counted as spaces, six octal digits, a NUL
// and a space.
QByteArray with_checksums(QByteArray tar)
{
    for (qsizetype at = 0; at + 512 <= tar.size(); at += 512) {
        char* h = tar.data() + at;
        if (std::memcmp(h + 257, "ustar", 5) != 0)
            continue;
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += static_cast<unsigned char>(h[i]);
        char field[9];
        std::snprintf(field, sizeof field, "%06o", sum & 0777777);
        std::memcpy(h + 148, field, 6);
        h[154] = '\0';
        h[155] = ' ';
    }
    return tar;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

int check_entry(const char* path, const struct stat* st, int, struct FTW*)
{
    if (S_ISLNK(st->st_mode)) {
        char real[PATH_MAX];
        // A dangling link is harmless; one that resolves must stay inside.
        if (::realpath(path, real)) {
            const QByteArray r(real);
            if (r != g_dest_real && !r.startsWith(g_dest_real + '/'))
                g_tree_ok = false;
        }
    } else if (S_ISREG(st->st_mode)) {
        if (st->st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH))
            g_tree_ok = false;
    } else if (!S_ISDIR(st->st_mode)) {
        g_tree_ok = false;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    g_work = fuzz::scratch() + QStringLiteral("/tar");
    fuzz::make_dir(g_work);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString package = g_work + QStringLiteral("/package.tar");
    const QString box = g_work + QStringLiteral("/box");
    const QString dest = box + QStringLiteral("/dest");
    const QString fence = box + QStringLiteral("/fence");
    const QByteArray tar = with_checksums(fuzz::bytes(data, size));
    fuzz::write_file(package, tar);
    if (qEnvironmentVariableIsSet("ZANDREL_FUZZ_KEEP"))
        fuzz::write_file(QStringLiteral("fuzzed-package.tar"), tar);
    fuzz::make_dir(dest);
    fuzz::make_dir(fence);
    char real[PATH_MAX];
    fuzz::require(::realpath(dest.toLocal8Bit().constData(), real) != nullptr, "the destination resolves");
    g_dest_real = QByteArray(real);

    QString why;
    const bool ok = tar_extract::extract(package, dest, &why);
    fuzz::require(ok || !why.isEmpty(), "a refused package has a reason");
    fuzz::require(entries(box) == QStringList({QStringLiteral("dest"), QStringLiteral("fence")})
                      && entries(fence).isEmpty()
                      && entries(g_work) == QStringList({QStringLiteral("box"), QStringLiteral("package.tar")}),
                  "nothing is written outside the destination");
    if (ok) {
        g_tree_ok = true;
        ::nftw(dest.toLocal8Bit().constData(), check_entry, 64, FTW_PHYS);
        fuzz::require(g_tree_ok, "an accepted package leaves a safe tree");
    }
    (void)tar_extract::read_member(package, QStringLiteral("lib/libMangoHud.so"), 1 << 20);
    fuzz::remove_tree(box);
    return 0;
}
