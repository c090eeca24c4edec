/*
 * Hands throttle states to a ThrottlePanel and checks its badge, summary, bullets and footer,
 * colours included. The states table gives codes, which state_of turns into ThrottleState values
 * through throttle::decode or a special case. All codes of a row go to the same panel in turn, so
 * anything an earlier state leaves behind shows up in the final check.
 */
#include "support/testenv.h"

#include "zandrel_pro/ui/throttle_panel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// A state to show: a mask as NVML reports it, or one of these.
constexpr int UNSUPPORTED = -1;
// Both special codes are negative, so they cannot clash with the masks in the table, which are
// zero or above.
constexpr int POWER_CAP_WITHOUT_DETAILS = -2;

throttle::ThrottleState state_of(int code)
{
    if (code == UNSUPPORTED)
        return throttle::unavailable();
    if (code == POWER_CAP_WITHOUT_DETAILS) {
        // Starts from the decoded mask 4 and drops only the details, so badge and summary stay
        // those of a power cap and just the bullets differ.
        throttle::ThrottleState s = throttle::decode(4);
        s.details.clear();
        return s;
    }
    return throttle::decode(static_cast<std::uint64_t>(code));
}

// The text colour the label is drawn in, once its style sheet applied.
QString ink(QLabel* l)
{
    // A style sheet reaches the palette only when the widget is polished, which normally happens
    // on first show. Without this call a label that was never shown would report its unstyled
    // colour.
    l->ensurePolished();
    return l->palette().color(l->foregroundRole()).name();
}

QString background(QLabel* l)
{
    l->ensurePolished();
    return l->palette().color(QPalette::Window).name();
}

}  // namespace

class TestThrottlePanel : public QObject {
    Q_OBJECT

    // "text|colour" of each bullet, top to bottom.
    static QStringList bullets(const ThrottlePanel& p)
    {
        // The stretch at the end of the layout has no widget, so the cast gives null and the item
        // is skipped.
        QStringList out;
        for (int i = 0; i < p._details->count(); ++i)
            if (auto* l = qobject_cast<QLabel*>(p._details->itemAt(i)->widget()))
                out << l->text() + QLatin1Char('|') + ink(l);
        return out;
    }

    // The last item must be the stretch and all before it widgets, or the bullets would not stay
    // packed at the top. A failed QVERIFY returns only from this helper; the test is still marked
    // as failed while its caller goes on.
    static void check_bullets_above_stretch(const ThrottlePanel& p)
    {
        const int n = p._details->count();
        QVERIFY(n >= 1);
        QVERIFY(p._details->itemAt(n - 1)->spacerItem());
        for (int i = 0; i < n - 1; ++i)
            QVERIFY(p._details->itemAt(i)->widget());
    }

private slots:
    void init() { testenv::fresh(); }

    void waiting_state()
    {
        // No update_state call here: these are the texts and colours the constructor sets.
        ThrottlePanel p;  // nothing known yet: no green headline
        QCOMPARE(p._badge->text(), QStringLiteral("Status Unknown"));
        QCOMPARE(ink(p._badge), QStringLiteral("#8a86a8"));
        QCOMPARE(background(p._badge), QStringLiteral("#0a0814"));
        QCOMPARE(p._summary->text(), QStringLiteral("Waiting for first reading..."));
        QCOMPARE(bullets(p), QStringList{});
        QCOMPARE(p._footer->text(), QStringLiteral("NVIDIA GPU via NVML"));
    }

    void states_data()
    {
        QTest::addColumn<QList<int>>("shown");  // states handed over in turn; the last one counts
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("bullets");
        QTest::addColumn<QString>("footer");

        const QString nvml = QStringLiteral("NVIDIA GPU via NVML");
        const QString power = QStringLiteral("• GPU is drawing more than its configured TDP cap.");
        const QString thermal = QStringLiteral("• GPU is overheating: clocks reduced to protect hardware.");

        // Without detection the headline claims nothing.
        QTest::newRow("no driver") << QList<int>{UNSUPPORTED} << "Status Unknown" << "#8a86a8"
                                   << "Throttle detection unavailable (NVML / NVIDIA driver required)."
                                   << QStringList{} << "NVML unavailable: NVIDIA driver required";
        QTest::newRow("idle GPU, mask 0") << QList<int>{0} << "No Throttling" << "#4caf7d"
                                          << "No throttling: running at full speed."
                                          << QStringList{"• All systems nominal.|#4caf7d"} << nvml;
        QTest::newRow("application clock cap, mask 2")
            << QList<int>{2} << "Clock Limit Active" << "#7c6ef5" << "Intentional clock limit active"
            << QStringList{"• An application or the driver has set a maximum clock limit.|#7c6ef5"} << nvml;
        // 68 is 64 + 4. The 4 alone gives "Performance Reduced" in orange, as the next row shows;
        // with the 64 added, the badge and both bullets turn to the critical red.
        QTest::newRow("power cap and hardware thermal, mask 68")
            << QList<int>{68} << "Critical Throttling" << "#e03030" << "Power limit hit + Thermal throttling"
            << QStringList{power + "|#e03030", thermal + "|#e03030"} << nvml;
        QTest::newRow("supported after unsupported")
            << QList<int>{UNSUPPORTED, 4} << "Performance Reduced" << "#e07b00" << "Power limit hit"
            << QStringList{power + "|#e07b00"} << nvml;
        // The repeated 68 covers an unchanged state arriving again, and the 0 then has to replace
        // two red bullets with a single green one.
        QTest::newRow("idle after critical: old bullets gone, badge green again")
            << QList<int>{68, 68, 0} << "No Throttling" << "#4caf7d" << "No throttling: running at full speed."
            << QStringList{"• All systems nominal.|#4caf7d"} << nvml;
        QTest::newRow("unsupported after critical: no bullets")
            << QList<int>{68, UNSUPPORTED} << "Status Unknown" << "#8a86a8"
            << "Throttle detection unavailable (NVML / NVIDIA driver required)." << QStringList{}
            << "NVML unavailable: NVIDIA driver required";
        // An empty detail list gets a placeholder bullet, which is green even though the badge is
        // orange.
        QTest::newRow("throttling without details")
            << QList<int>{POWER_CAP_WITHOUT_DETAILS} << "Performance Reduced" << "#e07b00" << "Power limit hit"
            << QStringList{"• No additional details.|#4caf7d"} << nvml;
    }

    void states()
    {
        QFETCH(QList<int>, shown);
        QFETCH(QString, badge);
        QFETCH(QString, colour);
        QFETCH(QString, summary);
        QFETCH(QStringList, bullets);
        QFETCH(QString, footer);

        ThrottlePanel p;
        p.resize(400, 500);
        p.show();
        for (int code : shown)
            p.update_state(state_of(code));
        // Lets events queued by the updates run before the widgets are inspected.
        QCoreApplication::processEvents();

        QCOMPARE(p._badge->text(), badge);
        QCOMPARE(ink(p._badge), colour);
        QCOMPARE(background(p._badge), QStringLiteral("#0a0814"));
        QCOMPARE(p._summary->text(), summary);
        // The fetched variable hides the static method of the same name, so the call needs the
        // class name in front.
        QCOMPARE(TestThrottlePanel::bullets(p), bullets);
        check_bullets_above_stretch(p);
        QCOMPARE(p._footer->text(), footer);
    }
};

ZANDREL_TEST_MAIN(TestThrottlePanel)
#include "tst_throttle_panel.moc"
