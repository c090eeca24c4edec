#include "support/modal.h"
#include "support/sessions.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"
#include "zandrel/paths.h"

#include "zandrel_pro/export.h"
#include "zandrel_pro/ui/history_panel.h"
#include "zandrel_pro/ui/save_dialog.h"
#include "zandrel_pro/ui/session_panel.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

class TestHistoryPanel : public QObject {
    Q_OBJECT

    static QStringList row(const HistoryPanel& p, int r)
    {
        QStringList out;
        const QAbstractItemModel* m = p._table->model();
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->index(r, c).data().toString();
        return out;
    }

    static int rows(const HistoryPanel& p) { return p._table->model()->rowCount(); }

    // Shown, with the sessions it looks at read.
    static void show_loaded(HistoryPanel& p)
    {
        p.show();
        QTRY_VERIFY(!p._loader.loading());
    }

    // The file dialog answers `path` (empty: cancel) and remembers what it
    // was asked.
    QStringList _asked;
    void pick(const QString& path)
    {
        save_dialog::set_picker([this, path](QWidget*, const QString& title, const QString& name, const QString& filter) {
            _asked = {title, name, filter};
            return path;
        });
    }

    std::vector<SessionRecord> three()
    {
        return {sessions::record(sessions::at(2024, 6, 7, 21, 45, 10.25), 42.7, 72.5, 60.0, 80.0, 70.0),
                sessions::record(sessions::at(2024, 6, 8, 9, 5), 7503.9, 72.51, 61.25, 81.0, 71.0),
                sessions::record(sessions::at(2024, 6, 9, 18, 30), 600, 90.0, 75.0, 85.49, 79.5)};
    }

private slots:
    void init()
    {
        testenv::fresh();
        sessions::reset();
        _asked.clear();
    }

    void cleanup() { save_dialog::set_picker({}); }

    void nothingStored()
    {
        HistoryPanel panel;
        show_loaded(panel);
        QVERIFY(!panel._table->isVisible());
        QVERIFY(panel._empty_note->isVisible());
        QCOMPARE(panel._empty_note->text(), QStringLiteral("No sessions recorded yet."));
        QVERIFY(!panel._export_btn->isEnabled());
        QVERIFY(panel._refresh_btn->isEnabled());
    }

    // Newest first; durations in whole minutes and seconds, temperatures
    // without decimals (an exact half to the even digit).
    void rowsNewestFirst()
    {
        for (const SessionRecord& r : three())
            sessions::store(r);
        HistoryPanel panel;
        show_loaded(panel);
        QVERIFY(panel._table->isVisible());
        QVERIFY(!panel._empty_note->isVisible());
        QVERIFY(panel._export_btn->isEnabled());
        QCOMPARE(rows(panel), 3);
        QCOMPARE(row(panel, 0), (QStringList{"2024-06-09 18:30", "10m 00s", "90°C", "75°C", "85°C", "80°C"}));
        QCOMPARE(row(panel, 1), (QStringList{"2024-06-08 09:05", "125m 03s", "73°C", "61°C", "81°C", "71°C"}));
        QCOMPARE(row(panel, 2), (QStringList{"2024-06-07 21:45", "00m 42s", "72°C", "60°C", "80°C", "70°C"}));
        QCOMPARE(panel._table->model()->index(0, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
        QCOMPARE(panel._table->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("GPU avg"));
    }

    // Storing a session in the Sessions tab refreshes the table at once, the
    // way the Pro page wires the two.
    void checkpointRefreshesTheTable()
    {
        SessionPanel sessions_tab;
        HistoryPanel panel;
        connect(&sessions_tab, &SessionPanel::session_stopped, &panel, &HistoryPanel::refresh);
        show_loaded(panel);
        QVERIFY(!panel._table->isVisible());
        sessions_tab.push(50, 60, 10, 20, 30);
        for (QPushButton* b : sessions_tab.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Save && New Session"))
                b->click();
        QTRY_VERIFY(panel._table->isVisible());
        QCOMPARE(rows(panel), 1);
    }

    // Empty, the header and the note sit at the top of a tall tab; with
    // sessions the table takes the tab's height.
    void fillsTheTabFromTheTop()
    {
        HistoryPanel panel;
        panel.resize(400, 900);
        show_loaded(panel);
        QVERIFY(QTest::qWaitForWindowExposed(&panel, testenv::HANG_MS));
        QTRY_VERIFY(panel._empty_note->isVisible() && panel._empty_note->geometry().bottom() < 300);
        sessions::store(three()[0]);
        panel.refresh();
        QTRY_VERIFY(panel._table->geometry().bottom() > 700);
    }

    // The file holds the sessions oldest first (the table shows them the
    // other way round), with the CSV text's own line ends.
    void exportToTheChosenPath()
    {
        const std::vector<SessionRecord> records = three();
        for (const SessionRecord& r : records)
            sessions::store(r);
        HistoryPanel panel;
        show_loaded(panel);
        const QString path = testenv::root() + "/out/history.data";  // no suffix added
        QDir().mkpath(testenv::root() + "/out");
        testenv::write_file(path, "old content");
        pick(path);
        panel._export_btn->click();
        // Proposed in the home folder, not where the process happens to run.
        QCOMPARE(_asked, (QStringList{"Export session history", paths::home() + "/zandrel_sessions.csv",
                                      "CSV files (*.csv)"}));
        const QByteArray bytes = testenv::read_file(path);
        QCOMPARE(bytes, export_::session_to_csv(SessionTracker::load_all()).toUtf8());
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 5);  // header, three rows, nothing after the last line end
        QVERIFY(lines[1].startsWith(QByteArray::number(static_cast<qint64>(records[0].started_at))));
        QVERIFY(lines[1].endsWith('\r'));
        QCOMPARE(QDir(testenv::root() + "/out").entryList(QDir::Files | QDir::Hidden), QStringList{"history.data"});
        // The user's records stay theirs alone, whatever the umask.
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                               | QFileDevice::WriteUser);

        // The next export starts in the folder used last.
        panel._export_btn->click();
        QCOMPARE(_asked.value(1), testenv::root() + "/out/zandrel_sessions.csv");
    }

    void cancelWritesNothing()
    {
        sessions::store(three()[0]);
        HistoryPanel panel;
        show_loaded(panel);
        pick(QString());
        panel._export_btn->click();
        QCOMPARE(_asked.size(), 3);
        QVERIFY(QDir(testenv::root()).entryList({"*.csv"}).isEmpty());
    }

    // A failed export says why and names the path; the file is written whole
    // or not at all, and no temporary file stays behind.
    void failedExport_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "/missing/s.csv" << "No such file or directory";
        QTest::newRow("a folder at the name") << "/s.csv" << "Is a directory";
    }

    void failedExport()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        sessions::store(three()[0]);
        const QString path = testenv::root() + target;
        QDir().mkpath(testenv::root() + "/s.csv/inside");
        HistoryPanel panel;
        show_loaded(panel);
        pick(path);
        QString title, text;
        const auto seen = modal::answer_next([&](QWidget* w) {
            auto* box = qobject_cast<CardBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->kind(), CardBox::Kind::Warning);
            QCOMPARE(box->text_label()->textFormat(), Qt::PlainText);
            title = box->windowTitle();
            text = box->text();
        });
        panel._export_btn->click();
        QVERIFY(*seen);
        QCOMPARE(title, QStringLiteral("Export failed"));
        QCOMPARE(text, reason + ": '" + path + "'");
        QCOMPARE(QDir(testenv::root()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QVERIFY(QFileInfo(testenv::root() + "/s.csv/inside").isDir());
    }
};

ZANDREL_TEST_MAIN(TestHistoryPanel)
#include "tst_history_panel.moc"
