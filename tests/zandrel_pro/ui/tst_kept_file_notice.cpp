// The notice over the dashboard for files kept aside and writes that
// failed: one line per kept file naming the copy and per failed write naming
// what and why, shown for those before and after it was built, over the
// window's whole width, closed by its button.
#include "support/testenv.h"

#include "zandrel/kept_files.h"
#include "zandrel_pro/ui/kept_file_notice.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>

class TestKeptFileNotice : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        KeptFiles::instance().clear();
    }

    void hidden_while_nothing_was_kept()
    {
        QWidget window;
        window.resize(800, 480);
        auto* notice = new KeptFileNotice(&window);
        window.show();
        QVERIFY(notice->isHidden());
        QVERIFY(notice->lines().isEmpty());
    }

    void names_each_kept_copy_over_the_top_edge()
    {
        const QString kept = QDir::homePath() + "/.config/zandrel/config.yaml.broken-20240101-120000";
        KeptFiles::instance().note(kept, "Settings kept as " + KeptFiles::shown_path(kept));
        QWidget window;
        window.resize(800, 480);
        auto* notice = new KeptFileNotice(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->lines(), QStringList{"Settings kept as ~/.config/zandrel/config.yaml.broken-20240101-120000"});
        QCOMPARE(notice->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(notice->width(), 800);
        QCOMPARE(notice->_labels.at(0)->text(), notice->lines().at(0));

        // A file kept later (the hot-spot history, when Health is shown).
        KeptFiles::instance().note("/x/hotspot_history.json.broken-1", "History kept");
        QCOMPARE(notice->lines().size(), 2);
        QVERIFY(notice->_labels.at(1)->isVisible());
        window.resize(1000, 600);
        QTRY_COMPARE(notice->width(), 1000);

        notice->_close->click();
        QVERIFY(notice->isHidden());

        // Room left at the right for the window's own buttons.
        auto* inset = new KeptFileNotice(&window, 88);
        QTRY_COMPARE(inset->width(), 1000 - 88);
    }

    // A line longer than the window is shortened in its middle to one line,
    // never wrapped; the whole line stays in the tooltip.
    void long_lines_stay_one_line()
    {
        const QString line = "Kept as " + QString(400, 'x') + " end";
        KeptFiles::instance().note("/k", line);
        QWidget window;
        window.resize(400, 300);
        auto* notice = new KeptFileNotice(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        QLabel* label = notice->_labels.at(0);
        QVERIFY(label->text().contains(QChar(0x2026)));
        QVERIFY(label->text().endsWith(" end"));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        QCOMPARE(label->toolTip(), line);
        QVERIFY(notice->height() < 3 * label->fontMetrics().height());
    }

    // A failed write has its line while it lasts, after the kept files'; it
    // goes when a later write succeeds, and a new or changed failure brings
    // a closed notice back.
    void failed_writes_come_and_go()
    {
        KeptFiles& k = KeptFiles::instance();
        k.note("/k/config.yaml.broken-1", "Settings kept as /k/config.yaml.broken-1");
        QWidget window;
        window.resize(800, 480);
        auto* notice = new KeptFileNotice(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        const QString session = QDir::homePath() + "/.local/share/zandrel/sessions";
        k.write_failed("Session", session, "No space left on device");
        QCOMPARE(notice->lines(), (QStringList{"Settings kept as /k/config.yaml.broken-1",
                                               "Session not saved (~/.local/share/zandrel/sessions): No space left on "
                                               "device"}));
        notice->_close->click();
        QVERIFY(notice->isHidden());
        k.write_failed("Session", session, "No space left on device");  // the same: stays closed
        QVERIFY(notice->isHidden());
        k.write_failed("Settings", "/c/config.yaml", "Read-only file system");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->lines().size(), 3);
        const int three = notice->height();
        k.write_succeeded("Session");
        QCOMPARE(notice->lines(), (QStringList{"Settings kept as /k/config.yaml.broken-1",
                                               "Settings not saved (/c/config.yaml): Read-only file system"}));
        QTRY_VERIFY(notice->height() < three);

        // Failures alone: the notice goes with the last of them.
        KeptFiles::instance().clear();
        QWidget other;
        other.resize(800, 480);
        auto* only = new KeptFileNotice(&other);
        other.show();
        k.write_failed("Hot-spot history", "/h", "No space left on device");
        QVERIFY(only->isVisible());
        k.write_succeeded("Hot-spot history");
        QVERIFY(only->isHidden());
        QVERIFY(only->lines().isEmpty());
    }
};

ZANDREL_TEST_MAIN(TestKeptFileNotice)
#include "tst_kept_file_notice.moc"
