/*
 * Checks how graphics cards are found and named, against a made-up host tree and fake command-line
 * tools instead of the real machine. Each case starts from fresh directories without tools and
 * then writes just the tools it needs, so a missing tool is a tested situation too. Detection is
 * tried as a whole first, then the parsers it builds on, for the Vulkan device list and for quoted
 * words, and last the saved choice of card. PATH is shared by the whole run: it is replaced before
 * the first case and put back after the last.
 */
#include "support/testenv.h"

#include "zandrel_pro/gpu.h"

#include <QDir>

#include <unistd.h>

namespace {

// A host tree with an Intel iGPU (card0), an NVIDIA card (card1), a
// connector entry, a card10 and a card without a vendor file.
QString make_host()
{
    // The layout follows sysfs: card entries in one directory, each with a device link to a PCI
    // directory that holds the vendor file. The PCI address appears only in the link's target. The
    // cards are made out of order, card1 before card0, so the expected order cannot come from the
    // order of creation.
    const QString root = testenv::root() + "/host";
    const QString drm = root + "/sys/class/drm";
    const QString pci = root + "/sys/devices/pci0000:00";
    const auto card = [&](const QString& name, const QString& addr, const QByteArray& vendor) {
        QDir().mkpath(drm + "/" + name);
        QDir().mkpath(pci + "/" + addr);
        // An empty vendor leaves the file out, which is how card2 is made.
        if (!vendor.isEmpty())
            testenv::write_file(pci + "/" + addr + "/vendor", vendor + "\n");
        // QVERIFY returns from the lambda only, so a failed link is recorded as a failure while
        // make_host() goes on and still returns its path.
        QVERIFY(::symlink((pci + "/" + addr).toLocal8Bit().constData(),
                          (drm + "/" + name + "/device").toLocal8Bit().constData()) == 0);
    };
    card("card1", "0000:01:00.0", "0x10de");
    card("card0", "0000:00:02.0", "0x8086");
    card("card10", "0000:05:00.0", "0x1002");
    card("card2", "0000:06:00.0", "");
    QDir().mkpath(drm + "/card0-DP-1");
    return root;
}

// Shell built-ins only: PATH holds nothing but the fake tools.
const char* VULKANINFO = "printf '%s\\n' 'Devices:' '========' 'GPU0:' "
                         "'    deviceName         = NVIDIA GeForce RTX 3070' 'GPU1:' "
                         "'    deviceName         = Intel(R) UHD Graphics 770 (ADL-S GT1)' 'GPU2:' "
                         "'    deviceName         = llvmpipe (LLVM 15.0.6, 256 bits)'";

// The script answers by its third argument, so lspci must be called with the PCI address in that
// place; an address not listed prints nothing. The maker and model are the second and third quoted
// fields.
const char* LSPCI = "case \"$3\" in\n"
"0000:01:00.0) echo '01:00.0 \"VGA compatible controller\" \"NVIDIA Corporation\" \"GA104 [GeForce RTX 3070]\" -ra1 \"Gigabyte\" \"Device 404c\"';;\n"
"0000:00:02.0) echo '00:02.0 \"VGA compatible controller\" \"Intel Corporation\" \"AlderLake-S GT1\" -r0c \"ASUS\" \"Device 8882\"';;\n"
"esac";

}  // namespace

class TestGpu : public QObject {
    Q_OBJECT
    QByteArray _path;

private slots:
    void initTestCase()
    {
        // Kept so that cleanupTestCase() can restore it.
        _path = qgetenv("PATH");
        // Only the fake tools: the machine's own vulkaninfo must not answer.
        qputenv("PATH", testenv::bin_dir().toLocal8Bit());
    }
    void cleanupTestCase() { qputenv("PATH", _path); }
    // Removing the tools matters between the rows of detect(): "no tools" would otherwise find the
    // lspci written for the row before it.
    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
    }

    // The rows go down the order of preference: the Vulkan name wins even with lspci present, then
    // maker and model from lspci, then "GPU" with the address. The fake vulkaninfo lists the
    // NVIDIA card first, yet the Intel card gets its own name, so names are matched by maker and
    // not by position.
    void detect_data()
    {
        QTest::addColumn<bool>("vulkan");
        QTest::addColumn<bool>("lspci");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("vulkan names") << true << true
                                      << QStringList {"Intel(R) UHD Graphics 770 (ADL-S GT1)", "NVIDIA GeForce RTX 3070"};
        QTest::newRow("lspci names") << false << true
                                     << QStringList {"Intel Corporation AlderLake-S GT1",
                                                     "NVIDIA Corporation GA104 [GeForce RTX 3070]"};
        QTest::newRow("no tools") << false << false << QStringList {"GPU 0000:00:02.0", "GPU 0000:01:00.0"};
    }
    void detect()
    {
        QFETCH(bool, vulkan);
        QFETCH(bool, lspci);
        QFETCH(QStringList, names);
        if (vulkan)
            testenv::fake_tool("vulkaninfo", VULKANINFO);
        if (lspci)
            testenv::fake_tool("lspci", LSPCI);
        const std::vector<Gpu> gpus = gpu::detect_gpus(make_host());
        // Two of the five entries count: card10, the card without a vendor file and the connector
        // are left out.
        QCOMPARE(gpus.size(), std::size_t(2));
        QCOMPARE(gpus[0].pci, QString("0000:00:02.0"));
        QCOMPARE(gpus[0].vendor, QString("intel"));
        QCOMPARE(gpus[1].pci, QString("0000:01:00.0"));
        QCOMPARE(gpus[1].vendor, QString("nvidia"));
        QCOMPARE((QStringList {gpus[0].name, gpus[1].name}), names);
    }

    // The FPS tab names each card as the dashboard and the first-run chooser
    // do, by its model, even where the Vulkan driver would name both AMD
    // cards alike.
    void recorded_host_names()
    {
        testenv::fake_tool("vulkaninfo", "printf '%s\\n' '    deviceName         = AMD Radeon RX 7800 XT (RADV NAVI32)'");
        const std::vector<Gpu> gpus = gpu::detect_gpus(testenv::host("ryzen-radeon"));
        QCOMPARE(gpus.size(), std::size_t(2));
        // The driver's suffix "(RADV NAVI32)" is absent, which shows that the name did not come
        // from the fake vulkaninfo.
        QCOMPARE(gpus[0].name, QString("AMD Radeon RX 7800 XT"));
        QCOMPARE(gpus[1].name, QString("AMD Radeon Graphics"));
    }

    void host_root_from_environment()
    {
        const QString root = make_host();
        qputenv("ZANDREL_HOST_ROOT", root.toLocal8Bit());
        const std::size_t n = gpu::detect_gpus().size();
        // Unset before the comparison, because a failing QCOMPARE returns at once and would leave
        // the variable set for the cases that follow.
        qunsetenv("ZANDREL_HOST_ROOT");
        QCOMPARE(n, std::size_t(2));
    }

    // Of five devices one is kept. The two software renderers are dropped, "AMD second" loses to
    // the first name of the same maker, and "Mystery GPU" names no known maker. Spaces before
    // deviceName do not matter.
    void vulkan_names()
    {
        const auto names = gpu::_parse_vulkan_names(
            "deviceName = llvmpipe (LLVM)\n  deviceName = AMD Radeon RX 7900 XTX (RADV NAVI31)\n"
            "deviceName = Microsoft Software Renderer\ndeviceName = AMD second\ndeviceName = Mystery GPU\n");
        QCOMPARE(names.size(), std::size_t(1));
        QCOMPARE(names[0].first, QString("amd"));
        QCOMPARE(names[0].second, QString("AMD Radeon RX 7900 XTX (RADV NAVI31)"));
    }

    // The rules are those of shell quoting. Text that ends inside a quote or after a lone
    // backslash gives no list at all, not a partial one.
    void split_words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("ok");
        QTest::newRow("quoted fields") << "00:02.0 \"VGA compatible\" \"Intel Corp\" -r0c"
                                       << QStringList {"00:02.0", "VGA compatible", "Intel Corp", "-r0c"} << true;
        // Inside single quotes a backslash is an ordinary character, so both it and the double
        // quote after it stay.
        QTest::newRow("single quotes literal") << "'a\\\"b' c" << QStringList {"a\\\"b", "c"} << true;
        // Inside double quotes a backslash escapes only a quote or another backslash; before the d
        // it stays in the word.
        QTest::newRow("escapes in double quotes") << "\"a\\\"b\\\\c\\d\"" << QStringList {"a\"b\\c\\d"} << true;
        // Quoted and bare pieces without a space between them form one word, and a pair of quotes
        // with nothing inside is a word of its own, an empty one.
        QTest::newRow("joined and empty") << "x\"y z\"w ''" << QStringList {"xy zw", ""} << true;
        QTest::newRow("backslash space") << "a\\ b" << QStringList {"a b"} << true;
        QTest::newRow("unbalanced") << "a \"b" << QStringList {} << false;
        QTest::newRow("trailing backslash") << "a\\" << QStringList {} << false;
    }
    void split_words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QFETCH(bool, ok);
        const std::optional<QStringList> got = gpu::split_words(text);
        QCOMPARE(got.has_value(), ok);
        if (ok)
            QCOMPARE(*got, words);
    }

    void lspci_too_few_fields()
    {
        // Splits into three words, one short of the model.
        testenv::fake_tool("lspci", "echo '01:00.0 \"VGA\" \"NVIDIA\"'");
        QVERIFY(!gpu::_lspci_name("0000:01:00.0"));
        // Five double quotes, so the last one is never closed; split_words() refuses such text.
        testenv::fake_tool("lspci", "echo '01:00.0 \"VGA \"NVIDIA\" \"x\"'");
        QVERIFY(!gpu::_lspci_name("0000:01:00.0"));
    }

    void fps_json_round_trip()
    {
        FpsConfig c;
        c.gpu_pci = "0000:01:00.0";
        c.gpu_name = QString::fromUtf8("GeForce “Ti” é");
        QVERIFY(c.save());
        QCOMPARE(testenv::read_file(gpu::fps_config_path()),
                 QByteArray("{\n  \"gpu_pci\": \"0000:01:00.0\",\n  \"gpu_name\": \"GeForce \\u201cTi\\u201d \\u00e9\"\n}"));
        const FpsConfig back = FpsConfig::load();
        QCOMPARE(back.gpu_pci, c.gpu_pci);
        QCOMPARE(back.gpu_name, c.gpu_name);
    }

    // Files that cannot be used give empty fields instead of an error. A missing key leaves only
    // its own field empty, and a number is taken as its text, so 12 becomes "12".
    void fps_json_bad_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("pci");
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QByteArray() << "" << "";
        QTest::newRow("list") << QByteArray("[\"0000:01:00.0\"]") << "" << "";
        QTest::newRow("number") << QByteArray("42") << "" << "";
        QTest::newRow("broken") << QByteArray("{\"gpu_pci\": ") << "" << "";
        QTest::newRow("only pci") << QByteArray("{\"gpu_pci\": \"0000:00:02.0\"}") << "0000:00:02.0" << "";
        QTest::newRow("numbers") << QByteArray("{\"gpu_pci\": 12, \"gpu_name\": 1.5}") << "12" << "1.5";
    }
    void fps_json_bad_files()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, pci);
        QFETCH(QString, name);
        // A null array means that no file is written, which is the "missing" row; isEmpty() would
        // not tell that apart from an empty file.
        if (!text.isNull())
            testenv::write_file(gpu::fps_config_path(), text);
        const FpsConfig c = FpsConfig::load();
        QCOMPARE(c.gpu_pci, pci);
        QCOMPARE(c.gpu_name, name);
    }
};

ZANDREL_TEST_MAIN(TestGpu)
#include "tst_gpu.moc"
