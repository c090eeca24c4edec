/*
 * Checks which names elf_symbols::dynamic_exports reports for a shared object, and that it returns
 * no set at all for input it cannot read as one. The good input is a handful of libraries built
 * with the tests; the bad input is made by cutting or patching the bytes of one of them and
 * writing the result below the test root. The patched copy goes through the same path-based call
 * as the real libraries, since the reader takes a path and not bytes.
 */
#include "support/testenv.h"

#include "zandrel_pro/elf_symbols.h"

#include <QFile>

#include <cstring>
#include <elf.h>

namespace {

QByteArray lib(const char* path)
{
    return testenv::read_file(QString::fromLocal8Bit(path));
}

}  // namespace

class TestElfSymbols : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    // The three kinds of library the layer setup tells apart, built as
    // shared objects with the tests.
    void exports_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("negotiation entry point") << FAKE_LAYER_NEGOTIATE << QStringList {"vkNegotiateLoaderLayerInterfaceVersion"}
                                                 << QStringList {"overlay_GetInstanceProcAddr"};
        QTest::newRow("MangoHud's own entry points")
            << FAKE_LAYER_OVERLAY << QStringList {"overlay_GetInstanceProcAddr", "overlay_GetDeviceProcAddr"}
            << QStringList {"vkNegotiateLoaderLayerInterfaceVersion"};
        // Referenced but not defined, and hidden, do not count.
        QTest::newRow("neither") << FAKE_LAYER_NONE << QStringList {"overlay_GetInstanceProcAddr", "fake_layer_call"}
                                 << QStringList {"vkNegotiateLoaderLayerInterfaceVersion", "overlay_GetDeviceProcAddr"};
    }
    void exports()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // The optional keeps "could not be read" apart from "read, but without these names", so it
        // has to be checked before the absent names are; otherwise an unreadable file would seem
        // to pass that half.
        const std::optional<QSet<QByteArray>> names = elf_symbols::dynamic_exports(path);
        QVERIFY(names);
        for (const QString& n : present)
            QVERIFY2(names->contains(n.toLatin1()), qPrintable(n));
        for (const QString& n : absent)
            QVERIFY2(!names->contains(n.toLatin1()), qPrintable(n));
    }

    // An export whose name points at the terminator of another name has no
    // name: it is no entry point to look for.
    void unnamed_export_is_left_out()
    {
        QByteArray so = lib(FAKE_LAYER_NEGOTIATE);
        Elf64_Ehdr eh;
        // The headers are copied out with memcpy because a byte buffer promises no alignment for
        // the ELF structures. The Elf64 types mean the library has to be a 64-bit one.
        std::memcpy(&eh, so.constData(), sizeof eh);
        bool renamed = false;
        for (int i = 0; i < eh.e_shnum && !renamed; ++i) {
            Elf64_Shdr sh;
            std::memcpy(&sh, so.constData() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
            if (sh.sh_type != SHT_DYNSYM)
                continue;
            Elf64_Shdr strtab;
            // For a dynamic symbol table, sh_link is the index of the string table section that
            // its st_name offsets count from.
            std::memcpy(&strtab, so.constData() + eh.e_shoff + sh.sh_link * eh.e_shentsize, sizeof strtab);
            for (quint64 off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size; off += sh.sh_entsize) {
                Elf64_Sym sym;
                std::memcpy(&sym, so.constData() + off, sizeof sym);
                const char* name = so.constData() + strtab.sh_offset + sym.st_name;
                if (sym.st_name == 0 || std::strcmp(name, "vkNegotiateLoaderLayerInterfaceVersion") != 0)
                    continue;
                // Moving the offset on by the name's length lands on its closing NUL: the name has
                // 38 characters, so an offset of 100 would become 138. The symbol stays a defined
                // export, but its name now reads as empty.
                sym.st_name += static_cast<Elf64_Word>(std::strlen(name));
                std::memcpy(so.data() + off, &sym, sizeof sym);
                renamed = true;
                break;
            }
        }
        // Without this check the test would prove nothing if the loop had never found the symbol.
        QVERIFY(renamed);
        const QString path = testenv::root() + QStringLiteral("/unnamed.so");
        QVERIFY(testenv::write_file(path, so));
        const std::optional<QSet<QByteArray>> names = elf_symbols::dynamic_exports(path);
        QVERIFY(names);
        QVERIFY(!names->contains(QByteArray()));
        QVERIFY(!names->contains("vkNegotiateLoaderLayerInterfaceVersion"));
    }

    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray so = lib(FAKE_LAYER_NEGOTIATE);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("#!/bin/sh\nexec true\n");
        QTest::newRow("magic only") << QByteArray("\x7f" "ELF");
        // 64 bytes is exactly the size of the 64-bit ELF header, so the header is whole but the
        // tables it points to are gone.
        QTest::newRow("header only") << so.left(64);
        QTest::newRow("cut in half") << so.left(so.size() / 2);
        QTest::newRow("last byte missing") << so.left(so.size() - 1);
        QByteArray other_class = so;
        // Byte 4 of an ELF file gives its class, 1 for 32-bit and 2 for 64-bit; nothing else is
        // changed.
        other_class[4] = other_class[4] == 2 ? 1 : 2;
        QTest::newRow("other class") << other_class;
        QByteArray wild = so;  // section headers said to lie far past the end
        // Offset 0x28 holds the eight bytes of e_shoff. All ones is the largest 64-bit value, so
        // adding a table size to it wraps round to a small number that could look in range.
        wild.replace(0x28, 8, QByteArray(8, '\xff'));
        QTest::newRow("section table out of the file") << wild;
    }
    void unreadable()
    {
        QFETCH(QByteArray, bytes);
        const QString path = testenv::root() + "/lib.so";
        testenv::write_file(path, bytes);
        QVERIFY(!elf_symbols::dynamic_exports(path));
    }

    void not_a_regular_file()
    {
        QVERIFY(!elf_symbols::dynamic_exports(testenv::root() + "/missing.so"));
        // The root exists but is a folder, so a path that merely exists is not enough.
        QVERIFY(!elf_symbols::dynamic_exports(testenv::root()));
    }
};

ZANDREL_TEST_MAIN(TestElfSymbols)
#include "tst_elf_symbols.moc"
