#include "support/modal.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"

#include "zandrel/config.h"
#include "zandrel_pro/site.h"
#include "zandrel_pro/ui/burnin_settings.h"
#include "zandrel_pro/ui/fps_panel.h"
#include "zandrel_pro/ui/help_panel.h"
#include "zandrel_pro/ui/session_panel.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>

namespace {

QString opener_log()
{
    return testenv::root() + "/opened.log";
}

QPushButton* button(HelpPanel& p, const QString& text)
{
    for (QPushButton* b : p.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// All the help text as a reader sees it.
QString help_text(HelpPanel& p)
{
    QStringList out;
    for (QLabel* l : p.findChildren<QLabel*>()) {
        QTextDocument doc;
        doc.setHtml(l->text());
        out << doc.toPlainText();
    }
    return out.join('\n');
}

}  // namespace

class TestHelpPanel : public QObject {
    Q_OBJECT

    std::optional<testenv::FakeToolsOnly> _tools;  // no real browser is ever started

private slots:
    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
        _tools.emplace();
        qputenv("ZANDREL_SITE_HOST", "zandrel.example.org");  // a build with a product site
    }

    void cleanup()
    {
        _tools.reset();
        qunsetenv("ZANDREL_SITE_HOST");
    }

    void buttonsOpenTheirLinks_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::newRow("full FAQ") << "Full FAQ on zandrel.example.org" << "https://zandrel.example.org/#faq";
        QTest::newRow("product page") << "zandrel.example.org - product page" << "https://zandrel.example.org/";
        QTest::newRow("email") << "Email support" << "mailto:support@zandrel.example.org";
    }

    // A build without a product site (the source build) shows no link to
    // one: no FAQ button, no product page, no support address.
    void noSiteNoLinks()
    {
        qputenv("ZANDREL_SITE_HOST", "");
        HelpPanel p;
        QStringList labels;
        for (QPushButton* b : p.findChildren<QPushButton*>())
            labels << b->text();
        QCOMPARE(labels, QStringList{"About"});
        QVERIFY(!help_text(p).contains("Support & links"));
    }

    void buttonsOpenTheirLinks()
    {
        QFETCH(QString, label);
        QFETCH(QString, url);
        testenv::fake_tool("xdg-open", "printf '%s\\n' \"$@\" >> '" + opener_log() + "'");
        HelpPanel p;
        QPushButton* b = button(p, label);
        QVERIFY(b);
        b->click();
        QCOMPARE(QString::fromUtf8(testenv::read_file(opener_log())), url + "\n");
    }

    void aboutAsksForTheAboutDialog()
    {
        testenv::fake_tool("xdg-open", "echo opened >> '" + opener_log() + "'");
        HelpPanel p;
        QSignalSpy spy(&p, &HelpPanel::show_about);
        QPushButton* about = button(p, "About");
        QVERIFY(about);
        about->click();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!QFile::exists(opener_log()));
    }

    // No opener at all: the link is shown over the Help tab to copy.
    void linkWithoutOpenerShownToCopy()
    {
        HelpPanel p;
        QString info;
        QWidget* owner = nullptr;
        const auto seen = modal::answer_next([&](QWidget* w) {
            auto* box = qobject_cast<CardBox*>(w);
            QVERIFY(box);
            info = box->informative_text();
            owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        });
        button(p, "Email support")->click();
        QVERIFY(*seen);
        QCOMPARE(info, QStringLiteral("mailto:support@zandrel.example.org"));
        QCOMPARE(owner, p.window());
    }

    // The help names the controls as the program shows them: sessions are
    // saved with the Sessions tab's button (there is no Start or Stop), and
    // frame rates come through the FPS tab's switch.
    void helpMatchesTheProgram()
    {
        HelpPanel help;
        const QString text = help_text(help);

        SessionPanel sessions;
        QStringList session_buttons;
        for (QPushButton* b : sessions.findChildren<QPushButton*>())
            session_buttons << b->text().replace("&&", "&");
        QVERIFY(session_buttons.contains("Save & New Session"));
        QVERIFY(text.contains("Save & New Session"));
        for (const char* gone : {"Start button", "hit Start", "Stop after", "Passive monitoring alone is not recorded",
                                 "launched through Zandrel Pro"})
            QVERIFY2(!text.contains(QLatin1String(gone)), gone);

        Config config(testenv::root() + "/config.yaml");
        FpsPanel fps;
        FpsPanel::Hooks hooks;
        hooks.list_gpus = [] { return std::vector<Gpu>{}; };
        hooks.status = [] { return AutoFpsStatus{}; };
        fps.set_hooks(hooks);
        fps.attach_config(&config);
        QCheckBox* capture = fps.findChild<QCheckBox*>();
        QVERIFY(capture);
        QVERIFY(text.contains("Turn on " + capture->text() + " in the FPS tab"));

        // The burn-in preview as its button names it, the alert pop-ups as
        // they share the screen, the fan switch's end as it is, and the
        // keys the windows take.
        BurninSettingsPanel burnin;
        QStringList burnin_buttons;
        for (QPushButton* b : burnin.findChildren<QPushButton*>())
            burnin_buttons << b->text();
        QVERIFY(burnin_buttons.contains("Preview now"));
        QVERIFY(text.contains("(Burn-in tab - Preview now)"));
        QVERIFY(text.contains("Ctrl+,"));
        QVERIFY(text.contains("Ctrl+Win+← / →"));
        QVERIFY(text.contains("hides none of the dashboard's values"));
        QVERIFY(text.contains("the drivers already loaded stay"));
        QVERIFY(text.contains("Esc closes an open list, then the settings"));
        for (const char* gone : {"Burn-in tab - Launch", "fullscreen toast", "Intel RAPL via", "shows 0 %",
                                 "corner of the screen", "Switching it off removes both."})
            QVERIFY2(!text.contains(QLatin1String(gone)), gone);
    }
};

ZANDREL_TEST_MAIN(TestHelpPanel)
#include "tst_help_panel.moc"
