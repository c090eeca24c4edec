// The notice over the dashboard for files kept aside: one line per kept
// file naming the copy, shown for files kept before and after it was
// built, over the window's whole width, closed by its button.
#include "support/testenv.h"

#include "zandrel/kept_files.h"
#include "zandrel_pro/ui/kept_file_notice.h"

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
};

ZANDREL_TEST_MAIN(TestKeptFileNotice)
#include "tst_kept_file_notice.moc"
