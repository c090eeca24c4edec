// The Pro About and Quit cards: the Pro title and both versions, the
// accent per theme, the theme taken from the opener's settings, and sheets
// that stay valid under every shipped theme.
#include "support/qss_lint.h"
#include "support/sidebar_services.h"
#include "support/testenv.h"

#include "launcher/hooks.h"
#include "launcher/pro_cards.h"
#include "launcher/reskin.h"
#include "zandrel/card_box.h"
#include "zandrel/config.h"
#include "zandrel/first_run.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/settings.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

namespace {

const QString CORE_WRAP = "#1a1630";

// A settings sidebar (one of the two openers of the cards) on settings
// with the theme `name`.
struct Opener {
    Config cfg;
    std::unique_ptr<SettingsSidebar> sidebar;
    explicit Opener(const QString& name)
    {
        cfg.set("theme", name);
        sidebar = std::make_unique<SettingsSidebar>(cfg, nullptr);
        sidebar->init();
    }
};

template <class Card>
std::unique_ptr<Card> card(QWidget* parent)
{
    return std::unique_ptr<Card>(registry::build<Card>(parent));
}

theme::Theme theme_with(const QString& name, const QString& bg, const std::optional<QString>& section)
{
    theme::Theme t;
    t.name = name;
    t.bg_color = bg;
    t.section_color = section;
    return t;
}

}  // namespace

class TestProCards : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { hooks::apply_pro_patches(); }  // the theme setting
    void init() { testenv::fresh(); }

    void accent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bg");
        QTest::addColumn<QString>("section");  // null: none
        QTest::addColumn<QString>("accent");
        QTest::newRow("default theme") << "default" << "#f0f0f0" << "#ff8800" << "#7c6ef5";
        QTest::newRow("section colour") << "x" << "#252040" << "#ff8800" << "#ff8800";
        QTest::newRow("light background") << "x" << "#f0f0f0" << QString() << "#1a1a1a";
        QTest::newRow("dark background") << "x" << "#161616" << QString() << "#ffffff";
        QTest::newRow("empty section colour") << "x" << "#161616" << "" << "#ffffff";
    }
    void accent()
    {
        QFETCH(QString, name);
        QFETCH(QString, bg);
        QFETCH(QString, section);
        QFETCH(QString, accent);
        const std::optional<QString> s = section.isNull() ? std::nullopt : std::optional<QString>(section);
        QCOMPARE(pro_cards::about_accent(theme_with(name, bg, s)), accent);
    }

    // Without an opener's settings: the default theme's accent and the
    // core's card colours.
    void about_without_settings()
    {
        auto about = card<ProAboutDialog>(nullptr);
        QCOMPARE(about->title_label()->text(), QString("Zandrel <span style='color:#7c6ef5'>Pro</span>"));
        QCOMPARE(about->title_label()->textFormat(), Qt::RichText);
        QCOMPARE(about->version_label()->text(), QString("v0.6.20 Pro  ·  core v1.1.13"));
        QVERIFY(about->wrap()->styleSheet().contains(CORE_WRAP));
    }

    // The opener's theme: its section colour in the title, its colours on
    // the card (the version line in its accent).
    void about_under_the_openers_theme()
    {
        Opener opener("nord");
        auto about = card<ProAboutDialog>(opener.sidebar.get());
        const QString accent = *theme::get_theme("nord").section_color;
        QCOMPARE(about->title_label()->text(), "Zandrel <span style='color:" + accent + "'>Pro</span>");
        QCOMPARE(about->version_label()->text(), QString("v0.6.20 Pro  ·  core v1.1.13"));
        QVERIFY(!about->wrap()->styleSheet().contains(CORE_WRAP));
        QVERIFY(about->version_label()->styleSheet().contains(accent));
    }

    // The card says what the dashboard shows: each of its gauges, by the
    // line of its device, and the network and memory-module panels (the
    // core's list of six omitted half of them).
    void about_names_what_the_dashboard_shows()
    {
        testenv::use_host("ryzen-radeon");
        Config cfg;
        cfg.set("tray_warning_shown", true);
        cfg.set("gpu_backend", "amdgpu");
        cfg.set("gpu_card", "card0");
        auto machine = std::make_shared<fakesidebar::Machine>();
        auto window = fakesidebar::build_window(cfg, machine);
        QStringList titles;
        for (const Gauge* g : window->findChildren<Gauge*>())
            if (!g->isHidden())
                titles << g->title;
        QCOMPARE(titles.size(), 8);
        auto about = card<ProAboutDialog>(window.get());
        const QStringList lines = about->description_label()->text().split('\n');
        for (const QString& title : std::as_const(titles)) {
            const QString device = title.section(' ', 0, 0);
            const QString what = title.section(' ', 1).toLower();
            const bool named = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return line.startsWith(device + ' ') && line.toLower().contains(what);
            });
            QVERIFY2(named, qPrintable(title + " in: " + lines.join(" / ")));
        }
        QVERIFY(lines.last().contains("network") && lines.last().contains("memory modules"));
        about.reset();
        window.reset();
        fakesidebar::reset_program_state();
    }

    void quit_keeps_its_texts_and_result()
    {
        Opener opener("carbon");
        auto quit = card<ProQuitDialog>(opener.sidebar.get());
        QVERIFY(!quit->wrap()->styleSheet().contains(CORE_WRAP));
        QCOMPARE(quit->cancel_button()->text(), QString("Cancel"));
        QCOMPARE(quit->quit_button()->text(), QString("Quit"));
        quit->open();
        quit->quit_button()->click();
        QCOMPARE(quit->result(), int(QDialog::Accepted));
        quit->open();
        quit->cancel_button()->click();
        QCOMPARE(quit->result(), int(QDialog::Rejected));
    }

    // A message card opened anywhere below the sidebar (a tab's panel)
    // takes the theme's colours as it shows: the card, its texts, its
    // scroll bar and its buttons; under the default theme it keeps the
    // default look.
    void message_cards_follow_the_theme_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("carbon") << "carbon";
        QTest::newRow("nord") << "nord";
        QTest::newRow("abyss") << "abyss";
        QTest::newRow("default") << "default";
    }
    void message_cards_follow_the_theme()
    {
        QFETCH(QString, name);
        Opener opener(name);
        auto* tab = new QWidget(opener.sidebar.get());
        auto* box = new CardBox(CardBox::Kind::Warning, "Export failed", "No space left on the device", tab);
        box->add_button("OK", CardBox::Role::Accept);
        box->show();
        const bool themed = name != "default";
        const QString bg = reskin::hex(reskin::parse_color(theme::get_theme(name).status_bar_bg));
        QCOMPARE(box->wrap()->styleSheet().contains(CORE_WRAP), !themed);
        if (themed) {
            QVERIFY(box->wrap()->styleSheet().contains(bg));
            QVERIFY(!box->findChild<QScrollArea*>()->styleSheet().contains("#443e70"));
            QVERIFY(!box->text_label()->styleSheet().contains("#ccc"));
        }
        for (const qss_lint::Sheet& sh : qss_lint::sheets_of(box))
            QVERIFY2(qss_lint::bad_colours(sh.text).isEmpty(), qPrintable(sh.where));
        delete box;
    }

    // The first-run chooser, which opens before the window, in the theme the
    // window starts with: the default theme set, else the current one.
    void chooser_in_the_start_theme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("default_theme");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default theme nord") << "carbon" << "nord" << "nord";
        QTest::newRow("no default theme") << "abyss" << "" << "abyss";
        QTest::newRow("the default look") << "default" << "default" << "default";
    }
    void chooser_in_the_start_theme()
    {
        QFETCH(QString, theme);
        QFETCH(QString, default_theme);
        QFETCH(QString, shown);
        Config settings(testenv::root() + "/config.yaml");
        settings.set("theme", theme);
        settings.set("default_theme", default_theme);
        settings.set("default_theme_migrated", true);
        FirstRunDialog chooser({GpuCandidate{0, "GPU one", "nvml", std::nullopt},
                                GpuCandidate{1, "GPU two", "amdgpu", QStringLiteral("card1")}});
        cards::apply_skin(&chooser, &settings);
        const QString wrap = chooser.findChild<QWidget*>("wrap")->styleSheet();
        const QString list = chooser.list()->styleSheet();
        if (shown == "default") {
            QVERIFY(wrap.contains("#1a1630") && list.contains("#252040"));
            return;
        }
        const theme::Theme& t = theme::get_theme(shown);
        QVERIFY2(wrap.contains(reskin::hex(reskin::parse_color(t.status_bar_bg))), qPrintable(wrap));
        QVERIFY2(list.contains(reskin::hex(reskin::parse_color(t.track_color))), qPrintable(list));
        QVERIFY(!list.contains("#252040") && !wrap.contains("#1a1630"));
    }

    // Every sheet of both cards, under every shipped theme, holds colours
    // Qt reads as meant.
    void sheets_stay_valid_under_every_theme()
    {
        QStringList faults;
        int sheets = 0;
        for (const QString& name : theme::THEMES().names()) {
            Opener opener(name);
            auto about = card<ProAboutDialog>(opener.sidebar.get());
            auto quit = card<ProQuitDialog>(opener.sidebar.get());
            for (QWidget* root : {static_cast<QWidget*>(about.get()), static_cast<QWidget*>(quit.get())})
                for (const qss_lint::Sheet& s : qss_lint::sheets_of(root)) {
                    ++sheets;
                    for (const QString& bad : qss_lint::bad_colours(s.text))
                        faults << name + ": " + s.where + ": " + bad;
                }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QVERIFY(sheets > 4 * theme::THEMES().size());
    }
};

ZANDREL_TEST_MAIN(TestProCards)
#include "tst_pro_cards.moc"
