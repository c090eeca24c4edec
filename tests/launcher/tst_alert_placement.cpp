// Alert pop-ups over the dashboard of the recorded Ryzen desktop on the
// small panels (800 x 480, 1024 x 600, portrait 480 x 800): raised while the
// window still has its first, smaller geometry (an alert at start) and once
// it is full screen, a pop-up hides no gauge's face, no reading and no
// temperature, follows the window when its geometry changes, and moves off
// a card that opens waiting for the user (the FPS consent card). Several
// pop-ups share the screen: none over another, none over a value, a warning
// never over a critical one, and those with no room named by one that
// shows.
#include "support/hang_bound.h"
#include "support/offscreen_screens.h"
#include "support/overlays.h"
#include "support/sidebar_services.h"
#include "support/testenv.h"

#include "launcher/hooks.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_window.h"
#include "zandrel/card_box.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel_pro/alert.h"
#include "zandrel_pro/ui/alert_overlay.h"

#include <QLabel>
#include <QPropertyAnimation>

#include <algorithm>

namespace {

QRect global_rect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// What the dashboard shows that a pop-up must leave readable: each gauge's
// face, and every label that holds a reading or a temperature (clocks,
// power, rates, the memory modules' rows, the installed size in the RAM
// heading); not the names.
QList<std::pair<QRect, QString>> readings(const ProWindow* w)
{
    QList<std::pair<QRect, QString>> out;
    const QWidget* iface = w->pro_gauge_area()->widgets()._net_iface_lbl.data();
    for (const QWidget* c : w->pro_gauge_area()->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->size().isEmpty())
            continue;
        if (const auto* g = qobject_cast<const Gauge*>(c)) {
            QRect r = global_rect(g);
            const int side = std::min(r.width(), r.height());
            out.append({QRect(r.center() - QPoint(side / 2, side / 2), QSize(side, side)), QStringLiteral("gauge ") + g->title});
            continue;
        }
        const auto* l = qobject_cast<const QLabel*>(c);
        const QString role = c->property("role").toString();
        const bool ram_size = l && role == QLatin1String("section") && l->text().startsWith(QLatin1String("RAM "));
        if (!l || l->text().isEmpty() || c == iface
            || !(role == QLatin1String("sub") || role == QLatin1String("netin") || role == QLatin1String("netout")
                 || ram_size))
            continue;
        out.append({global_rect(l), QStringLiteral("label ") + l->text().left(40)});
    }
    return out;
}

// What the live, shown pop-ups hide of `w`'s readings and of `cards`.
QStringList hidden(const ProWindow* w, const QList<const QWidget*>& cards = {})
{
    QStringList out;
    for (const AlertOverlay* t : AlertOverlay::active()) {
        if (!t->isVisible())
            continue;
        const QRect at(t->pos(), t->size());
        if (!w->screen()->geometry().contains(at))
            out << QStringLiteral("a pop-up off the screen");
        for (const auto& [r, what] : readings(w))
            if (r.intersects(at))
                out << what;
        for (const QWidget* c : cards)
            if (c->frameGeometry().intersects(at))
                out << QStringLiteral("a card");
    }
    return out;
}

// How the live pop-ups share the screen, as a fault: two shown over each
// other, one waiting that no shown one names, a critical one waiting while
// a warning shows; empty when there is none.
QString sharing_fault()
{
    QList<const AlertOverlay*> shown, waiting;
    for (const AlertOverlay* t : AlertOverlay::active())
        if (!t->fading())
            (t->isVisible() ? shown : waiting) << t;
    if (shown.isEmpty())
        return QStringLiteral("none shown");
    for (const AlertOverlay* a : std::as_const(shown))
        for (const AlertOverlay* b : std::as_const(shown))
            if (a != b && QRect(a->pos(), a->size()).intersects(QRect(b->pos(), b->size())))
                return QStringLiteral("two over each other");
    for (const AlertOverlay* w : std::as_const(waiting)) {
        const QString name = w->text().section(QStringLiteral(": "), 0, 0);
        if (std::none_of(shown.begin(), shown.end(), [&](const AlertOverlay* s) { return s->more().contains(name); }))
            return QStringLiteral("not named: ") + name;
        if (w->severity() == alert::Severity::CRIT
            && std::any_of(shown.begin(), shown.end(),
                           [](const AlertOverlay* s) { return s->severity() == alert::Severity::WARN; }))
            return QStringLiteral("a warning shown over a critical alert: ") + name;
    }
    return {};
}

void end_slides()
{
    for (AlertOverlay* t : AlertOverlay::active())
        for (auto* a : t->findChildren<QPropertyAnimation*>())
            if (a->propertyName() == "pos")
                a->setCurrentTime(a->totalDuration());
}

}  // namespace

class TestAlertPlacement : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _cfg;
    std::shared_ptr<fakesidebar::Machine> _machine;

private slots:
    void initTestCase()
    {
        hooks::apply_pro_patches();
        test_overlays::quiet_platform_messages();
    }

    void init()
    {
        testenv::fresh();
        _cfg = fakesidebar::use_recorded_desktop();
        _machine = std::make_shared<fakesidebar::Machine>();
        _machine->interfaces = {QStringLiteral("enp14s0")};
    }

    void cleanup()
    {
        qunsetenv("ZANDREL_ALERT_TEST");
        for (AlertOverlay* t : AlertOverlay::active())
            t->close();
        alert_overlay::sync_crit_state(-1000.0, -1000.0, 0.0, 0.0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _cfg.reset();
        fakesidebar::reset_program_state();
        testenv::clear_fake_tools();
    }

    void small_panels_data()
    {
        QTest::addColumn<QSize>("size");
        for (const QSize& s : {QSize(800, 480), QSize(1024, 600), QSize(480, 800)})
            QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()))) << s;
    }
    void small_panels()
    {
        QFETCH(QSize, size);
        offscreen::set_screens({QStringLiteral("P:0:%1:%2").arg(size.width()).arg(size.height())});
        // Thresholds low enough that the recorded host's first reading
        // (CPU 65 °C, GPU 54 °C) raises two critical alerts, and keeps them.
        qputenv("ZANDREL_ALERT_TEST", "1");
        auto w = fakesidebar::build_window(*_cfg, _machine, ProReaders::system());
        // The window's first geometry, before it goes full screen.
        w->setGeometry(QRect(QPoint(40, 30), size * 2 / 3));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        QTRY_VERIFY_WITH_TIMEOUT(AlertOverlay::active().size() == 2, testenv::HANG_MS);
        end_slides();
        ProGaugeArea* area = w->pro_gauge_area();
        QTRY_VERIFY_WITH_TIMEOUT(!area->ram_probe_running() && !area->ram_modules().isEmpty(), testenv::HANG_MS);

        w->showFullScreen();
        w->setGeometry(QRect(QPoint(0, 0), size));
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), size, testenv::HANG_MS);
        QStringList faults;
        QVERIFY2(QTest::qWaitFor([&] { return (faults = hidden(w.get())).isEmpty(); }, testenv::HANG_MS),
                 qPrintable("raised at start: " + faults.join(", ")));
        QString fault = sharing_fault();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // Raised on the full-screen dashboard: placed at once.
        AlertOverlay::show_alert(
            alert::AlertMessage{QStringLiteral("throttle"),
                                QStringLiteral("GPU throttling: Power limit hit + Software thermal limit"), 0.0,
                                alert::Severity::WARN},
            w->screen());
        end_slides();
        faults = hidden(w.get());
        QVERIFY2(faults.isEmpty(), qPrintable("raised later: " + faults.join(", ")));
        fault = sharing_fault();
        QVERIFY2(fault.isEmpty(), qPrintable("raised later: " + fault));

        // A card that waits for the user (the FPS consent card) opens.
        CardBox card(CardBox::Kind::Information, QStringLiteral("Enable automatic FPS capture"),
                     QStringLiteral("Zandrel will use MangoHud to read FPS from your games."), w.get(), 520);
        card.setWindowModality(Qt::ApplicationModal);
        card.add_button(QStringLiteral("Cancel"), CardBox::Role::Reject);
        card.add_button(QStringLiteral("Enable"), CardBox::Role::Accept);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card, testenv::HANG_MS));
        QVERIFY2(QTest::qWaitFor([&] { return (faults = hidden(w.get(), {&card})).isEmpty(); }, testenv::HANG_MS),
                 qPrintable("with the card: " + faults.join(", ")));
        card.close();
    }
};

ZANDREL_TEST_MAIN(TestAlertPlacement)
#include "tst_alert_placement.moc"
