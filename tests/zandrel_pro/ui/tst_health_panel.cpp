#include "support/modal.h"
#include "support/sessions.h"
#include "support/testenv.h"

#include "zandrel/numtext.h"
#include "zandrel_pro/ui/health_panel.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace {

// Each card as "<first line>|<message>|<suggestion or ->|<link button or ->".
QStringList cards(const HealthPanel& panel)
{
    QStringList out;
    for (const ConditionCard* c : panel.findChildren<ConditionCard*>()) {
        const QList<QLabel*> labels = c->findChildren<QLabel*>();
        const QList<QPushButton*> buttons = c->findChildren<QPushButton*>();
        QString line = labels.value(0)->text() + "|" + labels.value(1)->text() + "|"
                       + (labels.size() > 2 ? labels[2]->text() : "-") + "|"
                       + (buttons.isEmpty() ? "-" : buttons[0]->text());
        out << line;
    }
    return out;
}

QString badge(const char* colour, const char* severity, const char* component)
{
    return QStringLiteral("<b style='color:%1'>%2</b> <span style='color:#888; font-size:11px'>%3</span>")
        .arg(colour, severity, component);
}

QLabel* placeholder(const HealthPanel& panel)
{
    for (QLabel* l : panel.findChildren<QLabel*>())
        if (l->text().startsWith("No session data yet."))
            return l;
    return nullptr;
}

}  // namespace

class TestHealthPanel : public QObject {
    Q_OBJECT

    // Shown, with the sessions it looks at read.
    static void show_loaded(HealthPanel& p)
    {
        p.show();
        QTRY_VERIFY(!p.loading());
    }

private slots:
    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
        sessions::reset();
    }

    void noSessionKeepsThePlaceholder()
    {
        HealthPanel panel;
        show_loaded(panel);
        QVERIFY(placeholder(panel)->isVisible());
        QCOMPARE(placeholder(panel)->text(), QStringLiteral("No session data yet.\nStart a session to run the diagnostic."));
        QVERIFY(cards(panel).isEmpty());
    }

    void runningSessionAlone()
    {
        SessionTracker::instance().push(50.0, 90.0, 10.0, 30.0, 20.0);
        HealthPanel panel;
        show_loaded(panel);
        QVERIFY(!placeholder(panel)->isVisible());
        QCOMPARE(cards(panel), QStringList{badge("#f87171", "CRITICAL", "GPU")
                                           + "|GPU reached 90°C: sustained critical temperature."
                                             "|Suggestion: Case fans, GPU support bracket, thermal pads|-"});
    }

    // Every session counts once, whatever its length. A stored session
    // without a reading (a checkpoint followed at once by Quit) says nothing
    // about the cooling and is left out of the means.
    void meansOverStoredSessions_data()
    {
        QTest::addColumn<bool>("with_empty_session");
        QTest::newRow("two sessions") << false;
        QTest::newRow("plus an empty one") << true;
    }

    void meansOverStoredSessions()
    {
        QFETCH(bool, with_empty_session);
        const double t = sessions::at(2024, 6, 1, 20, 0);
        sessions::store(sessions::record(t, 60, 60, 50, 84, 70));
        sessions::store(sessions::record(t + 100, 7200, 60, 50, 87, 90, 7200));
        if (with_empty_session)
            sessions::store(sessions::record(t + 8000, 1, 0, 0, 0, 0, 0));
        SessionTracker::instance().start();  // running, no reading yet: not counted
        HealthPanel panel;
        show_loaded(panel);
        QCOMPARE(cards(panel), QStringList{badge("#fb923c", "WARM", "GPU")
                                           + "|GPU averaged 80°C: running consistently warm."
                                             "|Suggestion: Case airflow improvement, intake fans|-"});
    }

    void allLowGivesOneGreenCard()
    {
        sessions::store(sessions::record(sessions::at(2024, 6, 1, 20, 0), 60, 60, 50, 70, 60));
        HealthPanel panel;
        show_loaded(panel);
        QCOMPARE(cards(panel),
                 QStringList{badge("#4ade80", "OK", "System") + "|All temperatures within normal range.|-|-"});
        // Shown again with new figures: the cards are rebuilt, not added.
        SessionTracker::instance().push(93.0, 60.0, 10.0, 30.0, 20.0);
        panel.hide();
        show_loaded(panel);
        QCOMPARE(cards(panel).size(), 1);
        QVERIFY(cards(panel)[0].contains("CPU reached 93°C."));
    }

    // On a Radeon whose hot-spot gap grew by 6 °C within the window a repaste
    // card is added; the visit records today's sample.
    void hotspotGrowthOnAmd()
    {
        testenv::use_host("ryzen-radeon");  // edge 54 °C, junction 61 °C
        const auto now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        testenv::write_file(hotspot::history_path(),
                            QByteArray("[{\"ts\": ") + numtext::repr(now - 30 * 86400.0).toLatin1()
                                + ", \"delta\": 1.0}]");
        sessions::store(sessions::record(sessions::at(2024, 6, 1, 20, 0), 60, 60, 50, 70, 60));
        HealthPanel panel;
        show_loaded(panel);
        QCOMPARE(hotspot::load_history().size(), size_t(2));
        QCOMPARE(cards(panel), QStringList{badge("#fb923c", "WARM", "GPU")
                                           + "|GPU edge↔junction delta grew 1°C → 7°C over 60 days."
                                             "|Suggestion: Repaste recommended — dried thermal paste|-"});
    }

    // The border is the severity colour at a quarter opacity, as rgba():
    // an eight-digit hex colour would be read as #AARRGGBB.
    void cardLook()
    {
        const health::Condition c{"GPU", health::Severity::WARM, "<b>not bold</b>", "<i>x</i>", ""};
        ConditionCard card(c);
        QCOMPARE(card.styleSheet(), QStringLiteral("QFrame { background: #2d1a0d; border: 1px solid "
                                                   "rgba(251, 146, 60, 64); border-radius: 6px; padding: 10px; }"));
        const QList<QLabel*> labels = card.findChildren<QLabel*>();
        QCOMPARE(labels.size(), 3);
        QCOMPARE(labels[1]->textFormat(), Qt::PlainText);
        QCOMPARE(labels[2]->textFormat(), Qt::PlainText);
        QCOMPARE(labels[2]->text(), QStringLiteral("Suggestion: <i>x</i>"));
    }

    void linkButtonOpensTheLink()
    {
        const QString log = testenv::root() + "/opened";
        testenv::fake_tool("fake-browser", "printf '%s' \"$1\" > '" + log + "'");
        const health::Condition c{"CPU", health::Severity::CRITICAL, "CPU reached 95°C.", "Better cooler",
                                  "https://example.org/coolers?a=1&b=2"};
        ConditionCard card(c);
        auto* link = card.findChild<QPushButton*>("affiliate");
        QVERIFY(link);
        QCOMPARE(link->text(), QStringLiteral("View upgrade options"));
        QCOMPARE(link->toolTip(), QStringLiteral("Affiliate link: we may earn a commission at no extra cost to you."));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        qputenv("BROWSER", "fake-browser");
        link->click();
        qunsetenv("BROWSER");
        QCOMPARE(testenv::read_file(log), QByteArray("https://example.org/coolers?a=1&b=2"));
    }

    // The cards are rebuilt whenever the tab shows, which can happen while
    // a card's copy-the-link dialog is open; that takes the dialog with it
    // and nothing is freed twice.
    void cardRebuiltUnderItsLinkDialog()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(testenv::bin_dir()));  // no opener
        auto* card = new ConditionCard(health::Condition{"GPU", health::Severity::WARM, "m", "s", "https://example.org"});
        const QPointer<ConditionCard> alive(card);
        const auto seen = modal::answer_next([card](QWidget*) { delete card; });
        card->findChild<QPushButton*>("affiliate")->click();
        qputenv("PATH", path);
        QVERIFY(*seen);
        QVERIFY(alive.isNull());
    }
};

ZANDREL_TEST_MAIN(TestHealthPanel)
#include "tst_health_panel.moc"
