#include "support/hang_bound.h"
#include "support/offscreen_screens.h"
#include "support/overlays.h"
#include "support/testenv.h"

#include "zandrel_pro/ui/alert_overlay.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

using alert::AlertManager;
using alert::AlertMessage;
using alert::Severity;

namespace ao = alert_overlay;

namespace {

const QString GPU = QStringLiteral("gpu_temp");
const QString CPU = QStringLiteral("cpu_temp");
const QString THROTTLE = QStringLiteral("throttle");

AlertMessage crit(const QString& key, const QString& text = QStringLiteral("GPU 90°C: thermal throttling risk"))
{
    return AlertMessage{key, text, 90.0, Severity::CRIT};
}

AlertMessage warn(const QString& key, const QString& text = QStringLiteral("GPU 86°C: running hot"))
{
    return AlertMessage{key, text, 86.0, Severity::WARN};
}

QString player_log()
{
    return testenv::root() + QStringLiteral("/players.log");
}

// Every play so far, one "player|arg|arg" line each, in no fixed order
// (the players run on their own).
QStringList plays()
{
    QStringList l = QString::fromUtf8(testenv::read_file(player_log())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    l.sort();
    return l;
}

// Fake players that log their name and arguments; `broken` ones are found
// but cannot be started (their interpreter does not exist). The log is
// named by the environment each player starts with, so a player of an
// earlier case that reads its script late still logs into that case.
void install_players(const QStringList& working, const QStringList& broken = {})
{
    qputenv("FAKE_PLAYER_LOG", QFile::encodeName(player_log()));
    for (const QString& p : working)
        testenv::fake_tool(p, QStringLiteral("line=\"${0##*/}\"; for a in \"$@\"; do line=\"$line|$a\"; done\n"
                                             "printf '%s\\n' \"$line\" >> \"$FAKE_PLAYER_LOG\""));
    for (const QString& p : broken) {
        const QString path = testenv::bin_dir() + QLatin1Char('/') + p;
        testenv::write_file(path, "#!/nonexistent/interpreter\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

QString wav()
{
    return ao::sound_path() + QStringLiteral("/alert_crit.wav");
}

QString paplay(int volume)
{
    return QStringLiteral("paplay|--volume=%1|").arg(volume) + wav();
}

// The texts a toast shows.
QStringList shown_texts(const AlertOverlay* t)
{
    QStringList texts;
    for (const QLabel* l : t->findChildren<QLabel*>())
        if (!l->isHidden())
            texts << l->text();
    return texts;
}

QRect rect_of(const QWidget* w)
{
    return QRect(w->pos(), w->size());
}

// Deletes what asked to be deleted (closed toasts, stopped timers).
void deliver()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class TestAlertOverlay : public QObject {
    Q_OBJECT

    static void finish_slide(AlertOverlay* t) { t->_slide_anim->setCurrentTime(ao::SLIDE_MS); }

    static QList<QPropertyAnimation*> fades(AlertOverlay* t)
    {
        QList<QPropertyAnimation*> out;
        for (auto* a : t->findChildren<QPropertyAnimation*>())
            if (a->propertyName() == "windowOpacity")
                out << a;
        return out;
    }

    static void finish_fade(AlertOverlay* t)
    {
        QVERIFY(t->_fade_anim);
        t->_fade_anim->setCurrentTime(ao::FADE_MS);
        deliver();
    }

    static void tick(const QString& key)
    {
        QTimer* t = ao::crit_timer(key);
        QVERIFY(t);
        QMetaObject::invokeMethod(t, "timeout");
    }

private slots:
    void initTestCase()
    {
        test_overlays::quiet_platform_messages();
        // The 800 x 800 panel and a 1920 x 1080 desk screen right of it.
        offscreen::set_screens({"desk:800:1920", "panel:0:800:800"});
        // Only the fake players: a test never sounds the machine's own.
        qputenv("PATH", QFile::encodeName(testenv::bin_dir()));
    }

    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
    }

    void cleanup()
    {
        ao::set_sound_dir({});
        ao::sync_throttle_state(false);
        ao::sync_crit_state(-1000.0, -1000.0, 0.0, 0.0);
        for (AlertOverlay* t : AlertOverlay::active())
            t->close();
        deliver();
        QVERIFY(AlertOverlay::active().isEmpty());
        QVERIFY(!ao::crit_timer(GPU) && !ao::crit_timer(CPU) && !ao::crit_timer(THROTTLE));
    }

    void look_and_place_data()
    {
        QTest::addColumn<QString>("screen");  // empty: none given
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QPoint>("end");
        QTest::addColumn<QPoint>("start");

        // The panel screen is 800 x 800 at 0,0; the desk screen, the
        // primary one, is 1920 x 1080 at 800,0.
        QTest::newRow("warning on the panel") << "panel" << false << QPoint(296, 60) << QPoint(800, 60);
        QTest::newRow("critical on the desk") << "desk" << true << QPoint(2216, 60) << QPoint(2720, 60);
        QTest::newRow("no screen given: the primary") << "" << true << QPoint(2216, 60) << QPoint(2720, 60);
    }

    void look_and_place()
    {
        QFETCH(QString, screen);
        QFETCH(bool, critical);
        QFETCH(QPoint, end);
        QFETCH(QPoint, start);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("desk"));

        const AlertMessage m = critical ? crit(GPU) : warn(GPU);
        AlertOverlay* t = AlertOverlay::show_alert(m, screen.isEmpty() ? nullptr : offscreen::screen_named(screen));
        QVERIFY(t && t->isVisible());

        const Qt::WindowFlags f = t->windowFlags();
        QVERIFY(f & Qt::FramelessWindowHint);
        QVERIFY(f & Qt::WindowStaysOnTopHint);
        QVERIFY(f & Qt::X11BypassWindowManagerHint);
        QVERIFY(!t->parent());
        QVERIFY(t->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(t->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(t->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(t->width(), 480);

        // Slides in from just beyond the right edge, linearly, in 250 ms.
        QCOMPARE(t->pos(), start);
        QCOMPARE(t->_slide_anim->parent(), t);
        QCOMPARE(t->_slide_anim->startValue().toPoint(), start);
        QCOMPARE(t->_slide_anim->endValue().toPoint(), end);
        QCOMPARE(t->_slide_anim->duration(), 250);
        QCOMPARE(t->_slide_anim->easingCurve().type(), QEasingCurve::Linear);
        finish_slide(t);
        QCOMPARE(t->pos(), end);

        QCOMPARE(shown_texts(t), (QStringList{m.text, "Zandrel Pro alert"}));
        QCOMPARE(t->findChild<QPushButton*>()->text(), QStringLiteral("✕"));

        // A dark rounded card with the severity's band along the top.
        const QImage img = t->grab().toImage();
        const QColor band = critical ? QColor("#e03030") : QColor("#e07b00");
        QCOMPARE(img.pixelColor(240, 4).name(), band.name());
        QCOMPARE(img.pixelColor(240, 13).name(), QStringLiteral("#0d0b1e"));
        QCOMPARE(img.pixelColor(240, t->height() - 4).name(), QStringLiteral("#0d0b1e"));
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(img.pixelColor(479, t->height() - 1).alpha(), 0);
    }

    // The free place nearest the usual spot, beside or below what shows a
    // value, never over it; none when the screen has no room.
    void free_spot_data()
    {
        QTest::addColumn<QList<QRect>>("values");
        QTest::addColumn<QVariant>("spot");  // QPoint, or nothing
        const QSize screen(1920, 480);
        Q_UNUSED(screen);
        QTest::newRow("nothing to avoid") << QList<QRect>{} << QVariant(QPoint(1416, 60));
        QTest::newRow("a panel under the usual spot")
            << QList<QRect>{{1339, 8, 573, 192}} << QVariant(QPoint(1416, 204));
        QTest::newRow("everything but the bottom strip")
            << QList<QRect>{{0, 0, 1920, 420}} << QVariant(QPoint(1416, 424));
        QTest::newRow("no room") << QList<QRect>{{0, 0, 1920, 440}} << QVariant();
    }
    void free_spot()
    {
        QFETCH(QList<QRect>, values);
        QFETCH(QVariant, spot);
        const std::optional<QPoint> got = ao::free_spot(QRect(0, 0, 1920, 480), QSize(480, 56), values);
        QCOMPARE(got.has_value(), spot.isValid());
        if (got)
            QCOMPARE(*got, spot.toPoint());
    }

    // On a dashboard whose values leave only a low strip free, the toast
    // goes there in its compact form and hides nothing; on a screen
    // narrower than a toast it takes the screen's width less the margins.
    void hides_no_value()
    {
        QScreen* panel = offscreen::screen_named("panel");
        const QRect g = panel->geometry();
        const QList<QRect> values{QRect(g.x(), g.y(), g.width(), g.height() - 70)};
        ao::set_obstacles([&](QScreen* s) { return s == panel ? ao::Obstacles{values, {}} : ao::Obstacles{}; });
        AlertOverlay* t = AlertOverlay::show_alert(crit(GPU), panel);
        ao::set_obstacles({});
        finish_slide(t);
        QVERIFY(t->compact());
        const QRect at(t->pos(), t->size());
        QVERIFY(g.contains(at));
        QVERIFY(!values[0].intersects(at));
        QCOMPARE(shown_texts(t), (QStringList{crit(GPU).text, "Zandrel Pro alert"}));
        // The band along the top is the compact one; every pixel of its
        // rectangle is painted, the corners too.
        const QImage img = t->grab().toImage();
        QCOMPARE(img.pixelColor(t->width() / 2, 3).name(), QStringLiteral("#e03030"));
        QCOMPARE(img.pixelColor(t->width() / 2, ao::COMPACT_BAND + 1).name(), QStringLiteral("#0d0b1e"));
        for (const QPoint corner : {QPoint(0, t->height() - 1), QPoint(t->width() - 1, t->height() - 1)})
            QCOMPARE(img.pixelColor(corner), QColor("#0d0b1e"));
        QCOMPARE(img.pixelColor(0, 0), QColor("#e03030"));

        // Nothing free at all: the compact toast along the bottom edge.
        t->close();
        deliver();
        ao::set_obstacles([&](QScreen*) { return ao::Obstacles{{g}, {}}; });
        AlertOverlay* u = AlertOverlay::show_alert(warn(CPU), panel);
        ao::set_obstacles({});
        finish_slide(u);
        QVERIFY(u->compact());
        QCOMPARE(u->pos(), QPoint(g.right() + 1 - u->width() - ao::MARGIN, g.bottom() + 1 - u->height()));

        QCOMPARE(ao::toast_width(1920), 480);
        QCOMPARE(ao::toast_width(480), 432);
    }

    // Where a toast goes among what the screen shows: the full toast where
    // nothing is under it, else the compact one (narrower if need be), else
    // the compact one over names (never over a value or a waiting card),
    // else the compact one along the bottom edge over the status band, or
    // where it hides no card.
    void place_data()
    {
        QTest::addColumn<QList<QRect>>("values");
        QTest::addColumn<QList<QRect>>("names");
        QTest::addColumn<QList<QRect>>("cards");
        QTest::addColumn<QRect>("expected");  // top left and size
        QTest::addColumn<bool>("compact");
        // 800 x 480: full toasts 480 x 80, compact ones 40 high (56 where
        // narrower than 480 px).
        QTest::newRow("nothing shown") << QList<QRect>{} << QList<QRect>{} << QList<QRect>{}
                                       << QRect(296, 60, 480, 80) << false;
        QTest::newRow("a card in the usual spot")
            << QList<QRect>{} << QList<QRect>{} << QList<QRect>{{140, 40, 520, 300}} << QRect(296, 344, 480, 80)
            << false;
        QTest::newRow("a low strip: the compact toast")
            << QList<QRect>{{0, 0, 800, 430}} << QList<QRect>{} << QList<QRect>{} << QRect(296, 434, 480, 40) << true;
        QTest::newRow("a narrow room: the compact toast narrower")
            << QList<QRect>{{0, 0, 480, 480}, {480, 100, 320, 380}} << QList<QRect>{} << QList<QRect>{}
            << QRect(496, 40, 280, 56) << true;
        QTest::newRow("only names free: over them, whole")
            << QList<QRect>{{0, 100, 800, 380}} << QList<QRect>{{0, 0, 800, 96}} << QList<QRect>{}
            << QRect(296, 0, 480, 96) << true;
        QTest::newRow("values above the band: over the band, whole")
            << QList<QRect>{{0, 0, 800, 420}} << QList<QRect>{{0, 424, 800, 56}} << QList<QRect>{}
            << QRect(296, 424, 480, 56) << true;
        QTest::newRow("a card along the bottom: over values, not the card")
            << QList<QRect>{{0, 0, 800, 380}} << QList<QRect>{} << QList<QRect>{{0, 380, 800, 100}}
            << QRect(296, 60, 480, 40) << true;
        QTest::newRow("nowhere free: along the bottom")
            << QList<QRect>{{0, 0, 800, 480}} << QList<QRect>{} << QList<QRect>{} << QRect(296, 440, 480, 40) << true;
        QTest::newRow("over a line of the band it would cut: over the whole line")
            << QList<QRect>{{0, 0, 800, 430}} << QList<QRect>{{0, 434, 800, 44}} << QList<QRect>{}
            << QRect(296, 434, 480, 44) << true;
    }
    void place()
    {
        QFETCH(QList<QRect>, values);
        QFETCH(QList<QRect>, names);
        QFETCH(QList<QRect>, cards);
        QFETCH(QRect, expected);
        QFETCH(bool, compact);
        // Compact: one line from 480 px up, more below.
        const auto size_of = [](bool c, int width) { return QSize(width, !c ? 80 : width >= 480 ? 40 : 56); };
        const ao::Place p = ao::place_toast(QRect(0, 0, 800, 480), size_of, ao::Obstacles{values, names}, cards);
        QCOMPARE(p.compact, compact);
        const QSize size = size_of(compact, p.width);
        QCOMPARE(QRect(p.at, QSize(size.width(), std::max(size.height(), p.height))), expected);
    }

    // A toast raised while the window is at its first, smaller geometry
    // (an alert at start) is placed again once the window goes full screen,
    // and moves off a card that opens under it.
    void placed_again()
    {
        QScreen* panel = offscreen::screen_named("panel");
        QWidget window;
        window.setGeometry(200, 200, 400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        // The window's upper part shows values; the lower third is free.
        const auto values = [&window] {
            const QRect g(window.mapToGlobal(QPoint(0, 0)), window.size());
            return QRect(g.x(), g.y(), g.width(), g.height() * 2 / 3);
        };
        ao::set_obstacles([&](QScreen* s) { return s == panel ? ao::Obstacles{{values()}, {}} : ao::Obstacles{}; });
        AlertOverlay* t = AlertOverlay::show_alert(crit(GPU), panel);
        finish_slide(t);
        QVERIFY(!rect_of(t).intersects(values()));

        window.setGeometry(panel->geometry());  // full screen now
        QTRY_VERIFY_WITH_TIMEOUT(!rect_of(t).intersects(values()), testenv::HANG_MS);
        QVERIFY(panel->geometry().contains(rect_of(t)));

        QDialog card(&window);
        card.setWindowModality(Qt::ApplicationModal);
        card.setGeometry(rect_of(t).adjusted(-20, -20, 20, 20));
        card.show();
        QTRY_VERIFY_WITH_TIMEOUT(!rect_of(t).intersects(card.frameGeometry()), testenv::HANG_MS);
        QVERIFY(!rect_of(t).intersects(values()));
        card.close();

        ao::set_obstacles({});
    }

    void height_follows_the_text()
    {
        AlertOverlay* one = AlertOverlay::show_alert(warn(GPU, "GPU 86°C: running hot"), nullptr);
        AlertOverlay* two = AlertOverlay::show_alert(
            warn(THROTTLE, "GPU throttling: Power limit hit + Software thermal limit + Power brake"), nullptr);
        for (AlertOverlay* t : {one, two}) {
            QCOMPARE(t->width(), 480);
            auto* heading = t->findChildren<QLabel*>().value(0);
            QVERIFY(heading->height() >= heading->heightForWidth(heading->width()));
        }
        // One line of heading, then two: the first toast has no blank line.
        const int line = QFontMetrics(one->findChildren<QLabel*>().value(0)->font()).lineSpacing();
        QVERIFY(two->height() - one->height() >= line);
    }

    void players_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("broken");
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("played");  // the player's log line; empty: silence

        const QString all_three = QStringLiteral("pw-play,paplay,aplay");
        QTest::newRow("pw-play first") << all_three.split(',') << QStringList{} << 0.5 << "pw-play|%1";
        QTest::newRow("paplay: chime volume") << QStringList{"paplay", "aplay"} << QStringList{} << 0.2
                                              << "paplay|--volume=13107|%1";
        QTest::newRow("paplay: alarm volume") << QStringList{"paplay", "aplay"} << QStringList{} << 0.5
                                              << "paplay|--volume=32768|%1";
        QTest::newRow("only aplay: no volume option") << QStringList{"aplay"} << QStringList{} << 0.2 << "aplay|%1";
        QTest::newRow("a player that cannot start: the next one")
            << QStringList{"paplay", "aplay"} << QStringList{"pw-play"} << 0.5 << "paplay|--volume=32768|%1";
        QTest::newRow("none starts: silence") << QStringList{} << QStringList{"pw-play", "aplay"} << 0.5 << "";
        QTest::newRow("none installed: silence") << QStringList{} << QStringList{} << 0.5 << "";
    }

    void players()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, broken);
        QFETCH(double, volume);
        QFETCH(QString, played);

        install_players(installed, broken);
        const QString started = ao::play_wav(volume);
        if (played.isEmpty()) {
            QCOMPARE(started, QString());
            QCOMPARE(plays(), QStringList{});
            return;
        }
        QCOMPARE(started, played.section(QLatin1Char('|'), 0, 0));
        QTRY_COMPARE(plays(), QStringList{played.arg(wav())});
    }

    void player_runs_detached_and_is_reaped()
    {
        // A folder name a shell would mangle reaches the player as it is.
        const QString dir = testenv::root() + QStringLiteral("/it's a $(touch pwned) `dir`; *");
        ao::set_sound_dir(dir);
        const QString stat_log = testenv::root() + QStringLiteral("/stat.log");
        testenv::fake_tool(QStringLiteral("paplay"),
                           QStringLiteral("printf '%s\\n' \"$2\" > '%1.arg'; /bin/cat /proc/$$/stat > '%1.tmp';"
                                          " /bin/mv '%1.tmp' '%1'")
                               .arg(stat_log));

        QCOMPARE(ao::play_wav(0.5), QStringLiteral("paplay"));
        QTRY_VERIFY(QFile::exists(stat_log));
        QCOMPARE(QString::fromUtf8(testenv::read_file(stat_log + ".arg")).trimmed(), dir + "/alert_crit.wav");
        QVERIFY(!QFile::exists(QDir::currentPath() + "/pwned"));

        // "pid (comm) state ppid pgrp session ...": a session of its own.
        const QString stat = QString::fromUtf8(testenv::read_file(stat_log));
        const QString pid = stat.section(QLatin1Char(' '), 0, 0);
        const QStringList after = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        QCOMPARE(after.value(3), pid);

        // Once it ended it is collected: no zombie stays behind.
        QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/") + pid));
    }

    void one_critical_toast_and_loop_per_key()
    {
        install_players({QStringLiteral("paplay")});

        // A warning chimes once at the chime volume.
        AlertOverlay::show_alert(warn(GPU), nullptr);
        QTRY_COMPARE(plays(), QStringList{paplay(13107)});

        // A critical alert: its toast is registered and its loop plays at
        // once, then on every tick of a repeating 2.5 s timer.
        AlertOverlay* first = AlertOverlay::show_alert(crit(GPU), nullptr);
        QCOMPARE(ao::crit_overlay(GPU), first);
        QTimer* timer = ao::crit_timer(GPU);
        QVERIFY(timer && timer->isActive() && !timer->isSingleShot());
        QCOMPARE(timer->interval(), 2500);
        QTRY_COMPARE(plays(), (QStringList{paplay(13107), paplay(32768)}));
        tick(GPU);
        QTRY_COMPARE(plays(), (QStringList{paplay(13107), paplay(32768), paplay(32768)}));

        // The same key again: the same toast, the same timer, no sound.
        QCOMPARE(AlertOverlay::show_alert(crit(GPU, "GPU 91°C: thermal throttling risk"), nullptr), first);
        QCOMPARE(ao::crit_timer(GPU), timer);
        QCOMPARE(AlertOverlay::active().size(), 2);
        ao::play_wav(0.2);  // a marker: whatever was started before it has had its turn too
        QTRY_COMPARE(plays().size(), 4);
        QCOMPARE(plays(), (QStringList{paplay(13107), paplay(13107), paplay(32768), paplay(32768)}));

        // Another key has its own toast and loop.
        AlertOverlay* cpu = AlertOverlay::show_alert(crit(CPU, "CPU 95°C: throttling risk"), nullptr);
        QVERIFY(cpu != first);
        QVERIFY(ao::crit_timer(CPU) && ao::crit_timer(CPU) != timer);
    }

    void hysteresis_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("crit");
        QTest::addColumn<QList<double>>("readings");
        QTest::addColumn<int>("stops_at");  // index of the reading that silences the alarm; -1: none

        QTest::newRow("CPU, critical 92: 89.9 is the first below 90")
            << CPU << 92.0 << QList<double>{93.0, 91.0, 90.0, 89.9, 95.0} << 3;
        QTest::newRow("GPU at 87 keeps sounding") << GPU << 88.0 << QList<double>{87.0, 86.0, 87.5} << -1;
        QTest::newRow("GPU, critical 88: 85.99 stops it") << GPU << 88.0 << QList<double>{86.0, 85.99} << 1;
        QTest::newRow("test-mode thresholds move the line") << GPU << 45.0 << QList<double>{50.0, 43.5, 42.9} << 2;
    }

    void hysteresis()
    {
        QFETCH(QString, key);
        QFETCH(double, crit);
        QFETCH(QList<double>, readings);
        QFETCH(int, stops_at);

        AlertOverlay* toast = AlertOverlay::show_alert(::crit(key), nullptr);
        QPointer<AlertOverlay> alive = toast;
        const QString other = key == CPU ? GPU : CPU;
        for (int i = 0; i < readings.size(); ++i) {
            const std::optional<double> v = readings[i];
            // The other sensor is absent, or cool: neither touches this key.
            const QStringList stopped = key == CPU ? ao::sync_crit_state(v, std::nullopt, crit, 1000.0)
                                                   : ao::sync_crit_state(0.0, v, 1000.0, crit);
            const bool now = i == stops_at;
            QCOMPARE(stopped, now ? QStringList{key} : QStringList{});
            const bool silent = stops_at >= 0 && i >= stops_at;
            QCOMPARE(ao::crit_timer(key) == nullptr, silent);
            QCOMPARE(ao::crit_overlay(key) == nullptr, silent);
            if (now)
                QVERIFY(toast->_fading);
        }
        if (stops_at < 0)
            QVERIFY(!toast->_fading);
        QVERIFY(!ao::crit_timer(other));
        QVERIFY(alive);
    }

    void throttle_alarm_stops_when_throttling_ends()
    {
        AlertOverlay* toast = AlertOverlay::show_alert(
            AlertMessage{THROTTLE, "GPU throttling: Power limit hit + Thermal throttling", 0.0, Severity::CRIT},
            nullptr);
        ao::sync_throttle_state(true);
        ao::sync_crit_state(20.0, 20.0, 92.0, 88.0);  // cool temperatures do not end throttling
        QVERIFY(ao::crit_timer(THROTTLE));
        QVERIFY(!toast->_fading);

        ao::sync_throttle_state(false);
        QVERIFY(!ao::crit_timer(THROTTLE));
        QVERIFY(!ao::crit_overlay(THROTTLE));
        QVERIFY(toast->_fading);
    }

    void warning_toast_goes_after_its_display_time()
    {
        QPointer<AlertOverlay> t = AlertOverlay::show_alert(warn(GPU), nullptr);
        QVERIFY(t->_display_timer && t->_display_timer->isActive() && t->_display_timer->isSingleShot());
        QCOMPARE(t->_display_timer->interval(), 5000);
        QVERIFY(fades(t).isEmpty());

        QMetaObject::invokeMethod(t->_display_timer, "timeout");
        QCOMPARE(fades(t).size(), 1);
        QCOMPARE(t->_fade_anim->duration(), 500);
        QCOMPARE(t->_fade_anim->startValue().toDouble(), 1.0);
        QCOMPARE(t->_fade_anim->endValue().toDouble(), 0.0);
        QVERIFY(t);
        finish_fade(t);
        QVERIFY(!t);
    }

    void dismissal_fades_at_once_and_only_once_data()
    {
        QTest::addColumn<bool>("by_button");
        QTest::newRow("press on the toast") << false;
        QTest::newRow("close button") << true;
    }

    void dismissal_fades_at_once_and_only_once()
    {
        QFETCH(bool, by_button);
        QPointer<AlertOverlay> t = AlertOverlay::show_alert(warn(GPU), nullptr);
        if (by_button)
            QTest::mouseClick(t->findChild<QPushButton*>(), Qt::LeftButton);
        else
            QTest::mousePress(t, Qt::LeftButton, {}, QPoint(100, 40));
        QCOMPARE(fades(t).size(), 1);
        t->_fade_anim->setCurrentTime(200);
        const double opacity = t->windowOpacity();
        QVERIFY(opacity < 1.0 && opacity > 0.0);

        // The display time runs out during the fade: nothing happens.
        QMetaObject::invokeMethod(t->_display_timer, "timeout");
        QCOMPARE(fades(t).size(), 1);
        QCOMPARE(t->windowOpacity(), opacity);
        finish_fade(t);
        QVERIFY(!t);
    }

    void dismissed_critical_keeps_its_alarm()
    {
        install_players({QStringLiteral("paplay")});
        QPointer<AlertOverlay> first = AlertOverlay::show_alert(crit(GPU), nullptr);
        QTimer* timer = ao::crit_timer(GPU);
        QTest::mousePress(first, Qt::LeftButton);
        finish_fade(first);
        QVERIFY(!first);
        QCOMPARE(ao::crit_overlay(GPU), nullptr);
        QCOMPARE(ao::crit_timer(GPU), timer);
        QVERIFY(timer->isActive());

        // The next critical alert of the key brings a fresh toast; the loop
        // plays on without an extra play.
        AlertOverlay* second = AlertOverlay::show_alert(crit(GPU), nullptr);
        QVERIFY(second);
        QCOMPARE(ao::crit_overlay(GPU), second);
        QCOMPARE(ao::crit_timer(GPU), timer);
        ao::play_wav(0.2);  // marker
        QTRY_COMPARE(plays().size(), 2);
        QCOMPARE(plays(), (QStringList{paplay(13107), paplay(32768)}));
    }

    void fading_toast_is_not_faded_again_when_its_alarm_stops()
    {
        QPointer<AlertOverlay> t = AlertOverlay::show_alert(crit(GPU), nullptr);
        QTest::mousePress(t, Qt::LeftButton);
        QPropertyAnimation* fade = t->_fade_anim;
        fade->setCurrentTime(250);
        const double opacity = t->windowOpacity();

        ao::sync_crit_state(std::nullopt, 70.0, 92.0, 88.0);
        QVERIFY(!ao::crit_timer(GPU));
        QCOMPARE(fades(t).size(), 1);
        QCOMPARE(t->_fade_anim, fade);
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        QCOMPARE(t->windowOpacity(), opacity);
        finish_fade(t);
        QVERIFY(!t);
    }

    void newer_toast_keeps_its_registry_entry()
    {
        QPointer<AlertOverlay> old = AlertOverlay::show_alert(crit(GPU), nullptr);
        ao::sync_crit_state(std::nullopt, 70.0, 92.0, 88.0);  // alarm stops, the toast fades
        QVERIFY(old && old->_fading);

        AlertOverlay* fresh = AlertOverlay::show_alert(crit(GPU), nullptr);
        QVERIFY(fresh != old);
        finish_fade(old);
        QVERIFY(!old);
        QCOMPARE(ao::crit_overlay(GPU), fresh);
        QVERIFY(ao::crit_timer(GPU));
    }

    void one_reading_gpu_then_cpu()
    {
        double now = 0.0;
        AlertManager manager([&now] { return now; });
        const QList<AlertMessage> alerts =
            ao::process_reading(manager, SensorReading{95.0, 90.0, 0, 0, 0, 0}, offscreen::screen_named("panel"));
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts[0].sensor, GPU);
        QCOMPARE(alerts[1].sensor, CPU);
        AlertOverlay* gpu = ao::crit_overlay(GPU);
        AlertOverlay* cpu = ao::crit_overlay(CPU);
        QVERIFY(gpu && cpu);
        finish_slide(gpu);
        finish_slide(cpu);
        // Room for both: the CPU's, the newer, at the usual spot, the GPU's
        // off it.
        QCOMPARE(cpu->pos(), QPoint(296, 60));
        QVERIFY(gpu->isVisible() && cpu->isVisible());
        QVERIFY(!rect_of(gpu).intersects(rect_of(cpu)));
    }

    // Alerts share the screen: each where it hides no value and no toast
    // before it; where only one fits, the critical ones lead (a warning
    // never hides one), the newest first, the first names those that wait
    // and they take turns until closed or cooled.
    void shares_the_screen()
    {
        QScreen* panel = offscreen::screen_named("panel");
        const QRect g = panel->geometry();
        // Only the right end of a strip along the bottom is free: room for
        // one compact toast.
        const QList<QRect> values{QRect(g.x(), g.y(), g.width(), g.height() - 70),
                                  QRect(g.x(), g.bottom() - 69, 300, 70)};
        ao::set_obstacles([&](QScreen* s) { return s == panel ? ao::Obstacles{values, {}} : ao::Obstacles{}; });
        const auto finish = [] {
            for (AlertOverlay* t : AlertOverlay::active())
                if (t->_slide_anim)
                    finish_slide(t);
        };
        QPointer<AlertOverlay> gpu = AlertOverlay::show_alert(crit(GPU), panel);
        QPointer<AlertOverlay> warning = AlertOverlay::show_alert(warn(CPU, "CPU 89°C: running hot"), panel);
        finish();
        QVERIFY(gpu->isVisible() && warning->isHidden());
        QCOMPARE(gpu->more(), QStringLiteral("+1 more: CPU 89°C"));
        QVERIFY(shown_texts(gpu).contains(QStringLiteral("+1 more: CPU 89°C")));

        // A newer critical alert of the CPU: it leads, its warning goes, the
        // GPU's waits.
        QPointer<AlertOverlay> cpu = AlertOverlay::show_alert(crit(CPU, "CPU 95°C: throttling risk"), panel);
        finish();
        QVERIFY(warning->fading());
        QVERIFY(cpu->isVisible() && gpu->isHidden());
        QCOMPARE(cpu->more(), QStringLiteral("+1 more: GPU 90°C"));
        for (const QRect& v : values)
            QVERIFY(!rect_of(cpu).intersects(v));

        // Each takes its turn.
        ao::next_turn();
        QVERIFY(gpu->isVisible() && cpu->isHidden());
        QCOMPARE(gpu->more(), QStringLiteral("+1 more: CPU 95°C"));
        ao::next_turn();
        QVERIFY(cpu->isVisible() && gpu->isHidden());

        // Closed, the other comes back, alone: no line.
        QTest::mousePress(cpu, Qt::LeftButton);
        finish_fade(cpu);
        QTRY_VERIFY_WITH_TIMEOUT(gpu->isVisible(), testenv::HANG_MS);
        QCOMPARE(gpu->more(), QString());
        QCOMPARE(shown_texts(gpu), (QStringList{crit(GPU).text, "Zandrel Pro alert"}));

        // Room for two: both show, clear of the values and of each other.
        const QList<QRect> fewer{QRect(g.x(), g.y(), g.width(), g.height() - 300)};
        ao::set_obstacles([&](QScreen* s) { return s == panel ? ao::Obstacles{fewer, {}} : ao::Obstacles{}; });
        QPointer<AlertOverlay> again = AlertOverlay::show_alert(warn(CPU, "CPU 89°C: running hot"), panel);
        finish();
        QVERIFY(gpu->isVisible() && again->isVisible());
        QVERIFY(!rect_of(gpu).intersects(rect_of(again)));
        for (const AlertOverlay* t : {gpu.data(), again.data()})
            QVERIFY(!rect_of(t).intersects(fewer[0]) && t->more().isEmpty());
        ao::set_obstacles({});
    }

    // A toast that stays up speaks of the temperature now.
    void follows_the_temperature()
    {
        double now = 0.0;
        AlertManager manager([&now] { return now; });
        QScreen* panel = offscreen::screen_named("panel");
        ao::process_reading(manager, SensorReading{93.0, 50.0, 0, 0, 0, 0}, panel);
        AlertOverlay* cpu = ao::crit_overlay(CPU);
        QVERIFY(cpu);
        QCOMPARE(cpu->text(), QStringLiteral("CPU 93°C: throttling risk"));
        now = 10.0;
        QVERIFY(ao::process_reading(manager, SensorReading{99.0, 50.0, 0, 0, 0, 0}, panel).isEmpty());
        QCOMPARE(ao::crit_overlay(CPU), cpu);
        QCOMPARE(cpu->text(), QStringLiteral("CPU 99°C: throttling risk"));
        // No temperature in a reading: the last one stays.
        now = 11.0;
        ao::process_reading(manager, SensorReading{reading::UNAVAILABLE, 50.0, 0, 0, 0, 0}, panel);
        QCOMPARE(cpu->text(), QStringLiteral("CPU 99°C: throttling risk"));
    }

    void readings_data()
    {
        // One reading per row of a table: its time, the two temperatures,
        // the alerts it raises ("gpu_temp crit") and the alarms looping
        // afterwards (each with its critical toast on screen).
        QTest::addColumn<QList<QVariantList>>("steps");
        using R = QVariantList;
        const QStringList none;
        const QStringList gpu_crit{"gpu_temp crit"};
        const QStringList gpu_alarm{GPU};

        QTest::newRow("GPU back to critical within the cooldown: alert and alarm return")
            << QList<R>{{0.0, 50.0, 90.0, gpu_crit, gpu_alarm},
                        {10.0, 50.0, 87.0, none, gpu_alarm},
                        {20.0, 50.0, 85.9, none, none},
                        {30.0, 50.0, 86.5, none, none},
                        {40.0, 50.0, 88.0, gpu_crit, gpu_alarm}};
        QTest::newRow("CPU back to critical within the cooldown")
            << QList<R>{{0.0, 95.0, 50.0, QStringList{"cpu_temp crit"}, QStringList{CPU}},
                        {5.0, 89.5, 50.0, none, none},
                        {6.0, 92.0, 50.0, QStringList{"cpu_temp crit"}, QStringList{CPU}}};
        QTest::newRow("a silenced GPU in the warning band still waits for the cooldown")
            << QList<R>{{0.0, 50.0, 90.0, gpu_crit, gpu_alarm},
                        {10.0, 50.0, 85.5, none, none},
                        {20.0, 50.0, 87.0, none, none},
                        {125.0, 50.0, 87.0, QStringList{"gpu_temp warn"}, none}};
        QTest::newRow("an alarm that never stopped is not repeated within the cooldown")
            << QList<R>{{0.0, 50.0, 90.0, gpu_crit, gpu_alarm},
                        {10.0, 50.0, 86.0, none, gpu_alarm},
                        {20.0, 50.0, 89.0, none, gpu_alarm},
                        {120.0, 50.0, 89.0, gpu_crit, gpu_alarm}};
    }

    void readings()
    {
        QFETCH(QList<QVariantList>, steps);
        double now = 0.0;
        AlertManager manager([&now] { return now; });
        for (const QVariantList& s : steps) {
            now = s[0].toDouble();
            const QList<AlertMessage> alerts =
                ao::process_reading(manager, SensorReading{s[1].toDouble(), s[2].toDouble(), 0, 0, 0, 0}, nullptr);
            QStringList raised;
            for (const AlertMessage& m : alerts)
                raised << m.sensor + QLatin1Char(' ') + alert::severity_text(m.severity);
            QCOMPARE(raised, s[3].toStringList());
            QStringList looping;
            for (const QString& key : {CPU, GPU})
                if (ao::crit_timer(key)) {
                    looping << key;
                    QVERIFY2(ao::crit_overlay(key), qPrintable(key));
                }
            QCOMPARE(looping, s[4].toStringList());
        }
    }

    void sound_file_is_a_short_wav()
    {
        QFile f(wav());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(wav()));
        const QByteArray d = f.readAll();
        QVERIFY(d.startsWith("RIFF") && d.mid(8, 4) == "WAVE");
        const qsizetype fmt = d.indexOf("fmt ");
        const qsizetype data = d.indexOf("data");
        QVERIFY(fmt > 0 && data > fmt);
        auto u16 = [&](qsizetype at) { return quint8(d[at]) | quint8(d[at + 1]) << 8; };
        auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
        QCOMPARE(u16(fmt + 8), 1);  // PCM
        const quint32 byte_rate = u32(fmt + 16);
        const quint32 data_bytes = u32(data + 4);
        QVERIFY(byte_rate > 0 && data_bytes > 0);
        const double seconds = double(data_bytes) / byte_rate;
        QVERIFY2(seconds > 0.2 && seconds < 2.5, qPrintable(QString::number(seconds)));
    }
};

ZANDREL_TEST_MAIN(TestAlertOverlay)
#include "tst_alert_overlay.moc"
