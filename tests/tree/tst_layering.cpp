// The include floors of the source tree: the core (zandrel/) includes only
// itself; the engines (zandrel_pro/) add the core; the panels
// (zandrel_pro/ui/) add the engines; the launcher (launcher/) may include
// everything. Every source file below those folders is read when the test
// runs, so new files and folders are checked without a change here.
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// 1 core, 2 engines, 3 panels, 4 launcher; 0 for what is not checked
// (tests, main.cpp, system and Qt headers). `rel` is relative to the root.
int floor_of(const QString& rel)
{
    if (rel.startsWith(QLatin1String("zandrel/")))
        return 1;
    if (rel.startsWith(QLatin1String("zandrel_pro/ui/")))
        return 3;
    if (rel.startsWith(QLatin1String("zandrel_pro/")))
        return 2;
    if (rel.startsWith(QLatin1String("launcher/")))
        return 4;
    return 0;
}

const char* const FLOOR_NAMES[] = {"", "the core", "the engines", "the panels", "the launcher"};

// The file an include names, relative to `root`, as the compiler finds it:
// a quoted name first beside the including file, then from the root (the
// one include folder every library shares).
QString resolve(const QDir& root, const QString& includer, const QString& name, bool quoted)
{
    if (quoted) {
        const QString beside = QDir::cleanPath(QFileInfo(root.filePath(includer)).path() + QLatin1Char('/') + name);
        if (QFileInfo(beside).isFile())
            return root.relativeFilePath(beside);
    }
    return QDir::cleanPath(name);
}

// Every include of a lower floor's file that names a higher floor, as
// "file:line includes target (floor may include only ...)".
QStringList violations(const QString& root_path)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    static const QStringList suffixes{"h", "hpp", "hh", "cpp", "cc", "cxx", "inl", "ipp"};
    const QDir root(root_path);
    QStringList out;
    for (const char* top : {"zandrel", "zandrel_pro", "launcher"}) {
        QDirIterator it(root.filePath(QLatin1String(top)), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!suffixes.contains(QFileInfo(path).suffix()))
                continue;
            const QString rel = root.relativeFilePath(path);
            const int floor = floor_of(rel);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                out << rel + QStringLiteral(": cannot be read");
                continue;
            }
            int line_no = 0;
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine());
                ++line_no;
                const QRegularExpressionMatch m = include.match(line);
                if (!m.hasMatch())
                    continue;
                const QString target = resolve(root, rel, m.captured(2), m.captured(1) == QLatin1String("\""));
                const int target_floor = floor_of(target);
                if (target_floor > floor)
                    out << QStringLiteral("%1:%2 includes %3 (%4 may not include %5)")
                               .arg(rel)
                               .arg(line_no)
                               .arg(target, QLatin1String(FLOOR_NAMES[floor]),
                                    QLatin1String(FLOOR_NAMES[target_floor]));
            }
        }
    }
    return out;
}

}  // namespace

class TestLayering : public QObject {
    Q_OBJECT
private slots:
    void source_tree_keeps_its_floors()
    {
        const QString root = QDir(QStringLiteral(ZANDREL_FIXTURES_DIR "/../..")).canonicalPath();
        QVERIFY(QFileInfo(root + "/zandrel/app.cpp").isFile());  // the real tree, not an empty one
        const QStringList found = violations(root);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // One include planted into a small tree; the check must name exactly
    // the ones that break a floor.
    void planted_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("violation");  // empty: allowed
        QTest::newRow("core -> engines") << "zandrel/a.cpp" << "#include \"zandrel_pro/fps.h\""
                                         << "zandrel/a.cpp:2 includes zandrel_pro/fps.h (the core may not include "
                                            "the engines)";
        QTest::newRow("core -> launcher, angle brackets") << "zandrel/a.h" << "#include <launcher/entry.h>"
                                                          << "zandrel/a.h:2 includes launcher/entry.h (the core may "
                                                             "not include the launcher)";
        QTest::newRow("core -> panels, spaced") << "zandrel/a.cpp" << "  #  include \"zandrel_pro/ui/fps_panel.h\""
                                                << "zandrel/a.cpp:2 includes zandrel_pro/ui/fps_panel.h (the core "
                                                   "may not include the panels)";
        QTest::newRow("engines -> panels") << "zandrel_pro/a.cpp" << "#include \"zandrel_pro/ui/fps_panel.h\""
                                           << "zandrel_pro/a.cpp:2 includes zandrel_pro/ui/fps_panel.h (the engines "
                                              "may not include the panels)";
        QTest::newRow("engines -> panels, beside the file") << "zandrel_pro/a.cpp" << "#include \"ui/fps_panel.h\""
                                                            << "zandrel_pro/a.cpp:2 includes zandrel_pro/ui/"
                                                               "fps_panel.h (the engines may not include the panels)";
        QTest::newRow("engines in a subfolder -> launcher")
            << "zandrel_pro/vendor/a.h" << "#include \"../../launcher/entry.h\""
            << "zandrel_pro/vendor/a.h:2 includes launcher/entry.h (the engines may not include the launcher)";
        QTest::newRow("panels -> launcher") << "zandrel_pro/ui/a.cpp" << "#include \"launcher/pro_window.h\""
                                            << "zandrel_pro/ui/a.cpp:2 includes launcher/pro_window.h (the panels "
                                               "may not include the launcher)";
        QTest::newRow("panels -> engines") << "zandrel_pro/ui/a.cpp" << "#include \"zandrel_pro/fps.h\"" << "";
        QTest::newRow("panels -> core") << "zandrel_pro/ui/a.cpp" << "#include \"zandrel/app.h\"" << "";
        QTest::newRow("engines -> core") << "zandrel_pro/a.cpp" << "#include \"zandrel/config.h\"" << "";
        QTest::newRow("launcher -> panels") << "launcher/a.cpp" << "#include \"zandrel_pro/ui/fps_panel.h\"" << "";
        QTest::newRow("core -> core, beside the file") << "zandrel/a.cpp" << "#include \"config.h\"" << "";
        QTest::newRow("a test of the launcher") << "tests/launcher/tst_a.cpp" << "#include \"launcher/entry.h\""
                                                << "";
        QTest::newRow("commented out") << "zandrel/a.cpp" << "// #include \"launcher/entry.h\"" << "";
        QTest::newRow("Qt header") << "zandrel/a.cpp" << "#include <QWidget>" << "";
    }
    void planted()
    {
        QFETCH(QString, file);
        QFETCH(QString, line);
        QFETCH(QString, violation);
        const QString root = testenv::fresh() + "/tree";
        for (const char* existing : {"zandrel/app.h", "zandrel/config.h", "zandrel_pro/fps.h",
                                     "zandrel_pro/ui/fps_panel.h", "launcher/entry.h", "launcher/pro_window.h"})
            QVERIFY(testenv::write_file(root + "/" + existing, "#pragma once\n#include <QString>\n"));
        QVERIFY(testenv::write_file(root + "/" + file, "#pragma once\n" + line.toUtf8() + "\n"));
        const QStringList expected = violation.isEmpty() ? QStringList() : QStringList{violation};
        QCOMPARE(violations(root), expected);
    }
};

ZANDREL_TEST_MAIN(TestLayering)
#include "tst_layering.moc"
