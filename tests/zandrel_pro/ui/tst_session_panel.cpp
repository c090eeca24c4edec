/*
 * Drives a SessionPanel through pushed readings and button clicks, then checks its labels, its
 * signals and the sessions left on disk. The panel works on the one SessionTracker::instance(), so
 * the tests look at the tracker as well as at the widget. A checkpoint that succeeds stores the
 * running session, emits session_stopped with its record and resets the labels; one that fails
 * must leave all of that as it was.
 */
#include "support/sessions.h"
#include "support/testenv.h"

#include "zandrel/kept_files.h"

#include "zandrel/timebase.h"
#include "zandrel_pro/ui/session_panel.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

class TestSessionPanel : public QObject {
    Q_OBJECT

    static QStringList labels(const SessionPanel& p)
    {
        // Same order as RESET, since the two lists are compared whole.
        return {p._elapsed->text(), p._cpu_peak->text(), p._gpu_peak->text()};
    }

    static const QStringList RESET;

private slots:
    // The tracker and the stored files outlive a panel, so each test has to start from a cleared
    // state; a session left running would break the tests that expect none.
    void init()
    {
        testenv::fresh();
        sessions::reset();
    }

    void startsIdle()
    {
        SessionPanel panel;
        QCOMPARE(labels(panel), RESET);
        // The doubled ampersand is Qt's escape for a literal one; a single "&" would mark a
        // keyboard shortcut instead.
        QCOMPARE(panel._checkpoint_btn->text(), QStringLiteral("Save && New Session"));
        QVERIFY(panel._timer->isActive());
        QCOMPARE(panel._timer->interval(), 1000);
    }

    // Peaks without decimals, an exact half going to the even digit.
    void peaksFollowTheRunningSession()
    {
        SessionPanel panel;
        panel.push(64.5, 70.2, 10, 20, 30);
        QVERIFY(SessionTracker::instance().active());
        QCOMPARE(panel._cpu_peak->text(), QStringLiteral("CPU peak\n64°C"));
        QCOMPARE(panel._gpu_peak->text(), QStringLiteral("GPU peak\n70°C"));
        // The CPU moves from 64.5 to 64.6, just enough for the rounded peak to go from 64 to 65.
        // The GPU falls from 70.2 to 60.0, and its label staying at 70 shows that it holds the
        // highest reading, not the latest.
        panel.push(64.6, 60.0, 10, 20, 30);
        QCOMPARE(panel._cpu_peak->text(), QStringLiteral("CPU peak\n65°C"));
        QCOMPARE(panel._gpu_peak->text(), QStringLiteral("GPU peak\n70°C"));
    }

    // A checkpoint stores the running session and starts the next one at
    // once; the second of two checkpoints stores the short session between.
    void checkpoints()
    {
        SessionPanel panel;
        QSignalSpy stopped(&panel, &SessionPanel::session_stopped);
        panel.push(50, 60, 10, 20, 30);
        panel.push(70, 80, 10, 20, 30);
        // The clock is read on both sides of the click, which bounds the new session's start
        // without knowing its exact moment.
        const double before_first = timebase::wall_seconds();
        panel._checkpoint_btn->click();
        const double after_first = timebase::wall_seconds();
        QCOMPARE(stopped.size(), 1);
        const auto first = stopped[0][0].value<SessionRecord>();
        QCOMPARE(first.samples, 2);
        // (50 + 70) / 2 = 60.
        QCOMPARE(first.cpu_temp_avg, 60.0);
        QCOMPARE(labels(panel), RESET);
        const SessionRecord* next = SessionTracker::instance().record();
        QVERIFY(next);
        QCOMPARE(next->samples, 0);
        const double started = next->started_at;
        QVERIFY(started >= before_first && started <= after_first);

        // The label ticks by itself, counting from the checkpoint: once it
        // has, it shows whole seconds since then, no more than have passed.
        QTRY_VERIFY(panel._elapsed->text() != QStringLiteral("00m 00s"));
        // Taken after the label has ticked and with no event processing before the text is
        // matched, so the shown seconds cannot be ahead of this time.
        const double read_at = timebase::wall_seconds();
        const QRegularExpressionMatch shown =
            QRegularExpression(QStringLiteral("^(\\d\\d)m (\\d\\d)s$")).match(panel._elapsed->text());
        QVERIFY2(shown.hasMatch(), qPrintable(panel._elapsed->text()));
        const int seconds = shown.captured(1).toInt() * 60 + shown.captured(2).toInt();
        QVERIFY2(seconds >= 1 && seconds <= read_at - started, qPrintable(panel._elapsed->text()));

        const double before_second = timebase::wall_seconds();
        panel._checkpoint_btn->click();
        const double after_second = timebase::wall_seconds();
        QCOMPARE(stopped.size(), 2);
        const auto second = stopped[1][0].value<SessionRecord>();
        // Nothing was pushed between the two clicks, yet the session is still stored, with zero
        // samples.
        QCOMPARE(second.samples, 0);
        QCOMPARE(second.started_at, started);
        // The end of the second session lies between the two clock readings around its click, so
        // its length lies between their distances from the start.
        QVERIFY(second.duration_s() >= before_second - started && second.duration_s() <= after_second - started);
        QCOMPARE(SessionTracker::load_all().size(), size_t(2));
    }

    void checkpointBeforeAnyReading()
    {
        SessionPanel panel;
        QSignalSpy stopped(&panel, &SessionPanel::session_stopped);
        panel._checkpoint_btn->click();
        // With no session running there is nothing to store or announce, but the click still
        // starts one.
        QCOMPARE(stopped.size(), 0);
        QVERIFY(SessionTracker::instance().active());
        QVERIFY(SessionTracker::load_all().empty());
    }

    // In a tall tab the record sits at the top, not in the middle.
    void sitsAtTheTop()
    {
        SessionPanel p;
        p.resize(400, 900);
        p.show();
        // The layout places the button only once the window is shown, so its geometry means
        // nothing before this.
        QVERIFY(QTest::qWaitForWindowExposed(&p, testenv::HANG_MS));
        QVERIFY(p._history_btn->geometry().bottom() < 300);
    }

    // A session that cannot be stored is not ended: no signal, the labels
    // keep showing it, and the tab says why; the next checkpoint that can
    // store it does, and the reason goes.
    void checkpointThatCannotStore()
    {
        SessionPanel panel;
        QSignalSpy stopped(&panel, &SessionPanel::session_stopped);
        panel.push(50, 60, 10, 20, 30);
        // A plain file at the folder's path makes storing fail whatever the user's rights; taking
        // away write permission would not stop root.
        QVERIFY(testenv::write_file(session::sessions_dir(), "a file where the folder belongs"));
        const QStringList before = labels(panel);
        // Must be announced before the click that logs it. QtTest also fails the test if the
        // warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Session not saved \\(disk error\\): ")));
        panel._checkpoint_btn->click();
        QCOMPARE(stopped.size(), 0);
        QCOMPARE(labels(panel), before);
        QCOMPARE(SessionTracker::instance().record()->samples, 1);
        auto* error = panel.findChild<QLabel*>(QStringLiteral("sessionSaveError"));
        // The panel is never shown here, so isVisible() would be false in either case; isHidden()
        // tells whether the label itself was hidden.
        QVERIFY(error && !error->isHidden());
        QVERIFY2(error->text().startsWith(QStringLiteral("Session not saved: ")), qPrintable(error->text()));
        QVERIFY(KeptFiles::instance().failure(QString::fromLatin1(unsaved::SESSION)));  // and over the dashboard

        QVERIFY(QFile::remove(session::sessions_dir()));
        panel._checkpoint_btn->click();
        QCOMPARE(stopped.size(), 1);
        // The one reading pushed before the failed attempt is still in the record.
        QCOMPARE(stopped[0][0].value<SessionRecord>().samples, 1);
        QCOMPARE(labels(panel), RESET);
        QVERIFY(error->isHidden());
        QVERIFY(!KeptFiles::instance().failure(QString::fromLatin1(unsaved::SESSION)));
    }

    void viewHistory()
    {
        SessionPanel panel;
        QSignalSpy asked(&panel, &SessionPanel::history_requested);
        panel._history_btn->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(panel._history_btn->text(), QStringLiteral("View history"));
    }
};

const QStringList TestSessionPanel::RESET = {"00m 00s", "CPU peak\n - ", "GPU peak\n - "};

ZANDREL_TEST_MAIN(TestSessionPanel)
#include "tst_session_panel.moc"
