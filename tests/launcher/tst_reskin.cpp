// Theme re-skinning: the colour map, sheet replacement, tab style, card
// dialogs, filled buttons, the tree re-skin and the DIMM colour ramp.
#include "support/fake_pro_front.h"
#include "support/qss_lint.h"
#include "support/testenv.h"

#include "launcher/reskin.h"
#include "zandrel/cards.h"
#include "zandrel/config.h"
#include "zandrel/first_run.h"
#include "zandrel/registry.h"
#include "zandrel/settings.h"
#include "zandrel/tray.h"
#include "zandrel/window.h"
#include "zandrel_pro/theme.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

using reskin::ColorMap;
using theme::Theme;

namespace {

// A theme whose role colours are easy to read back.
Theme plain_theme()
{
    // Only the name and the five role colours are set; bg_color and gauge_gradient stay as a new
    // Theme has them. The name must be neither empty nor "default", since panel_color_remap gives
    // no map for either.
    Theme t;
    t.name = QStringLiteral("plain");
    t.status_bar_bg = QStringLiteral("#102030");    // bg
    t.track_color = QStringLiteral("#405060");      // surface
    t.tick_color = QStringLiteral("#708090");       // border
    t.section_color = QStringLiteral("#ff0000");    // accent
    t.status_bar_text = QStringLiteral("#f0f0f0");  // text
    return t;
}

// Turns "no map" into an empty one, so a case that compares colours fails on its values instead of
// dereferencing an empty optional.
ColorMap map_of(const Theme& t)
{
    const auto m = reskin::panel_color_remap(&t);
    return m ? *m : ColorMap();
}

const theme::Theme& shipped(const char* name)
{
    const theme::Theme& t = theme::get_theme(QString::fromLatin1(name));
    // The name is compared so that a lookup answering with some other theme cannot pass unnoticed:
    // the cases below would then compare against the wrong colours. qFatal ends the whole run, not
    // just the current case.
    if (t.name != QLatin1String(name))
        qFatal("shipped theme %s not found", name);
    return t;
}

// Snapshots the sheet text of a whole tree, so two snapshots can be compared with one QCOMPARE.
// The root is added by hand because findChildren returns descendants only. The keys are bare
// pointers: a snapshot means something only while the same widgets live.
QMap<QWidget*, QString> sheets_by_widget(QWidget* root)
{
    QMap<QWidget*, QString> out{{root, root->styleSheet()}};
    for (QWidget* w : root->findChildren<QWidget*>())
        out.insert(w, w->styleSheet());
    return out;
}

// Deletes `victim` as soon as the watched widget's style changes.
class DeleteOnStyleChange : public QObject {
public:
    // The filter is a child of the widget it watches, so it goes when that widget goes and needs
    // no owner in the test.
    DeleteOnStyleChange(QWidget* w, QWidget* victim) : QObject(w), _victim(victim) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Qt sends StyleChange from inside setStyleSheet, so the victim dies while the code that
        // set the sheet is still walking its widgets.
        if (e->type() == QEvent::StyleChange && _victim)
            delete _victim.data();
        // The event is passed on, so the watched widget still takes its new style.
        return false;
    }

private:
    // Becomes null once the victim is gone, whoever deleted it, so a second style change does not
    // delete it again.
    QPointer<QWidget> _victim;
};

// The About card's one-pixel separator (a plain frame, not a label).
QWidget* separator(const AboutDialog* d)
{
    // QLabel derives from QFrame, so findChildren<QFrame*> returns the labels too and they have to
    // be sorted out. The height limit of one pixel then tells the line from other frames.
    for (QFrame* f : d->wrap()->findChildren<QFrame*>())
        if (!qobject_cast<QLabel*>(f) && f->maximumHeight() == 1)
            return f;
    return nullptr;
}

// The core window and panel with the steps that open their dialogs made
// reachable.
class OpenSidebar : public SettingsSidebar {
public:
    using SettingsSidebar::SettingsSidebar;
    using SettingsSidebar::_open_sensor_select;
    using SettingsSidebar::_reset;
    using SettingsSidebar::_reset_gpu_detection;
    using SettingsSidebar::_show_about;
};

// Its sidebar is an OpenSidebar only if that factory was installed in the registry before the
// window was built; otherwise sidebar() returns null.
class OpenWindow : public Zandrel {
public:
    using Zandrel::Zandrel;
    using Zandrel::_confirm_quit;
    OpenSidebar* sidebar() const { return dynamic_cast<OpenSidebar*>(_sidebar); }
};

}  // namespace

class TestReskin : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each case and before each row of a data-driven one, so no row
    // starts with what an earlier one left behind.
    void init() { testenv::fresh(); }

    // The map is keyed by literal, so a literal listed under two roles could keep only one of
    // their colours. Both sides are lowered because the replacement ignores case: "#FFF" and
    // "#fff" would be the same entry.
    void palette_literals_belong_to_one_role()
    {
        QSet<QString> seen;
        int count = 0;
        for (const auto& role : reskin::ZANDREL_PALETTE())
            for (const QString& literal : role.literals) {
                QVERIFY2(!seen.contains(literal.toLower()), qPrintable(literal));
                seen.insert(literal.toLower());
                ++count;
            }
        QCOMPARE(count, 45);
        // As many map entries as palette literals: none was left out and no two fell together. A
        // literal added to the palette changes both counts.
        QCOMPARE(map_of(plain_theme()).size(), 45);
    }

    void remap_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("case ignored") << "color: #FFF;" << "color: #f0f0f0;";
        // The palette holds both #fff and #ffffff. The longer one has to be tried first: matching
        // #fff here would leave "#f0f0f0fff".
        QTest::newRow("six digits beat their prefix") << "color:#ffffff;" << "color:#f0f0f0;";
        // #444 is a literal and #444444 is not, so the first three digits are replaced and the
        // other three stay, which makes nine digits. lint_flags_the_prefix_case shows that the
        // lint reports such a result.
        QTest::newRow("prefix of an unknown literal")
            << "border: 1px solid #444444;" << "border: 1px solid #708090444;";
        // None of these starts with a palette literal, and colours written as rgba() are not
        // looked at.
        QTest::newRow("unknown colours kept") << "color:#555; background: rgba(255,255,255,20); border:#665500;"
                                              << "color:#555; background: rgba(255,255,255,20); border:#665500;";
        QTest::newRow("empty") << "" << "";
        // One literal for each kind of result, the blends included. d is hover, surface to accent
        // by 0.4: red 64·0.6 + 255·0.4 = 140.4 -> 8c. g is text to background by 0.3: 240·0.7 +
        // 16·0.3 = 172.8 -> ad. h fits the same blend by 0.65: 240·0.35 + 16·0.65 = 94.4 -> 5e.
        QTest::newRow("every role")
            << "a:#1A1630 b:#2d2850 c:#443e70 d:#3d3870 e:#7c6ef5 f:#eeeeff g:#aaaacc h:#57527a"
            << "a:#102030 b:#405060 c:#708090 d:#8c303a e:#ff0000 f:#f0f0f0 g:#adb2b6 h:#5e6973";
    }
    void remap()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(reskin::remap_qss(in, map_of(plain_theme())), out);
    }

    void replaced_text_is_not_scanned_again()
    {
        // The text role's colour is itself a border literal: one pass only.
        Theme t = plain_theme();
        t.status_bar_text = QStringLiteral("#443e70");
        // A second scan would find the #443e70 just written for the text and turn it into #708090
        // as well, so both colours would come out alike.
        QCOMPARE(reskin::remap_qss(QStringLiteral("color:#fff; border:#443e70;"), map_of(t)),
                 QStringLiteral("color:#443e70; border:#708090;"));
    }

    // Covers the colours that are worked out and not copied. Dim is 0.7 of the text plus 0.3 of
    // the background. The accent is the section colour or, when the theme has none, dark or white
    // ink chosen by the lightness of bg_color.
    void role_colours_data()
    {
        QTest::addColumn<QString>("bg");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("section");  // "-": none
        QTest::addColumn<QString>("bg_color");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("dim");
        // 0.7 × 0 + 0.3 × 255 = 76.5 exactly: half to even gives 76.
        QTest::newRow("dim ties to even") << "#ffffff" << "#000000" << "#ff0000" << "#252040" << "#ff0000"
                                          << "#4c4c4c";
        // status_bar_bg is black in this row and the next and only bg_color differs, so the choice
        // of accent hangs on bg_color alone. Dim is 0.7 × 255 = 178.5, which goes to the even 178,
        // b2.
        QTest::newRow("accent from a light background") << "#000000" << "#ffffff" << "-" << "#f0f0f0" << "#1a1a1a"
                                                         << "#b2b2b2";
        QTest::newRow("accent from a dark background") << "#000000" << "#ffffff" << "-" << "#252040" << "#ffffff"
                                                       << "#b2b2b2";
        // "?" is a section colour that is present but cannot be read, so the accent is black and
        // the choice by bg_color is not made. The background "nope" counts as black too, which
        // gives the same dim as in the rows above.
        QTest::newRow("unreadable colours are black") << "nope" << "#ffffff" << "?" << "#252040" << "#000000"
                                                      << "#b2b2b2";
    }
    void role_colours()
    {
        QFETCH(QString, bg);
        QFETCH(QString, text);
        QFETCH(QString, section);
        QFETCH(QString, bg_color);
        QFETCH(QString, accent);
        QFETCH(QString, dim);
        Theme t = plain_theme();
        t.status_bar_bg = bg;
        t.status_bar_text = text;
        t.bg_color = bg_color;
        // A missing section colour and an unreadable one take different paths, so "-" has to
        // become nullopt and not be passed on as text.
        t.section_color = section == QLatin1String("-") ? std::nullopt : std::optional<QString>(section);
        const ColorMap m = map_of(t);
        // Each role is read back through one of its literals: #7c6ef5 for the accent, #999 for
        // dim, #3d3870 for hover.
        QCOMPARE(m.value(QStringLiteral("#7c6ef5")), accent);
        QCOMPARE(m.value(QStringLiteral("#999")), dim);
        // hover = mix(surface #405060, accent, 0.4)
        QCOMPARE(m.value(QStringLiteral("#3d3870")),
                 reskin::hex(reskin::mix(QColor("#405060"), reskin::parse_color(accent), 0.4)));
    }

    // The name decides, not the colours: this theme has plain_theme's colours and still gets no
    // map once it is called "default". Callers take "no map" to mean that the original sheets are
    // to be shown.
    void default_theme_has_no_map()
    {
        Theme odd = plain_theme();
        odd.name = QStringLiteral("default");
        QVERIFY(!reskin::panel_color_remap(&odd));
        Theme nameless = plain_theme();
        nameless.name.clear();
        QVERIFY(!reskin::panel_color_remap(&nameless));
        QVERIFY(!reskin::panel_color_remap(nullptr));
        QVERIFY(reskin::panel_color_remap(&shipped("nord")));
    }

    void tab_style()
    {
        const QString def = reskin::theme_tab_style(nullptr);
        QCOMPARE(def, QStringLiteral(
                          "QTabWidget::pane { border: none; } QTabBar { background: #1a1630; }"
                          " QTabBar::tab { background: #1a1630; color: #999; font-size: 13px; font-weight: bold;"
                          " padding: 9px 13px; border-bottom: 3px solid transparent; }"
                          " QTabBar::tab:selected { color: #fff; border-bottom: 3px solid #7c6ef5; }"
                          " QTabBar::tab:hover { color: #7c6ef5; }"));
        // A null theme and the default one give the same text, so a caller without a theme needs
        // no case of its own.
        QCOMPARE(reskin::theme_tab_style(&theme::get_theme(QStringLiteral("default"))), def);

        // Tab text = mix(#f0f0f0, #102030, 0.35): 240·0.65 + 16·0.35 = 161.6 -> a2, 167.2 -> a7, 172.8 -> ad
        const Theme plain = plain_theme();
        // The theme needs a name of its own here because the function takes its address.
        const QString t = reskin::theme_tab_style(&plain);
        QVERIFY(t.contains("QTabBar { background: #102030; }"));
        QVERIFY(t.contains("QTabBar::tab { background: #102030; color: #a2a7ad;"));
        QVERIFY(t.contains("QTabBar::tab:selected { color: #ff0000; border-bottom: 3px solid #ff0000; }"));
        QVERIFY(t.contains("QTabBar::tab:hover { color: #ff0000; }"));
    }

    // One fill decides the ink for the whole sheet: #1a1a1a on a light fill, #ffffff on a dark
    // one. New values are written without a space after the colon, so the rows expected to stay as
    // they are have none there either.
    void filled_button_text_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        QTest::newRow("light fill: dark text")
            << "QPushButton { background:#88c0d0; color:#eceff4; } QPushButton:hover { background:#88c0d0; }"
            << "QPushButton { background:#88c0d0; color:#1a1a1a; } QPushButton:hover { background:#88c0d0; }";
        QTest::newRow("light fill with dark text as it is")
            << "QPushButton { background:#d0d0d0; color:#1a1a1a; }" << "QPushButton { background:#d0d0d0; color:#1a1a1a; }";
        QTest::newRow("the accent of the default look takes white")
            << "QPushButton { background:#7c6ef5; color:#1a1a1a; }" << "QPushButton { background:#7c6ef5; color:#ffffff; }";
        // The rule for the disabled state is left out of the replacement; with white text a
        // disabled button would look like an enabled one.
        QTest::newRow("a disabled state keeps its faint ink")
            << "QPushButton { background: #2d2850; color: #aaa; } QPushButton:disabled { color: #4e5565; }"
            << "QPushButton { background: #2d2850; color:#ffffff; } QPushButton:disabled { color: #4e5565; }";
        // The match is on "color:" wherever it ends a property name, so border-color changes as
        // well, and an eight-digit value is replaced as a whole, without leaving its last two
        // digits behind.
        QTest::newRow("dark fill: every color value white")
            << "QPushButton { background: #2d2850; color: #aaa; border-color:#7c6ef5; }"
               " QPushButton:hover { color:#9080ffcc; }"
            << "QPushButton { background: #2d2850; color:#ffffff; border-color:#ffffff; }"
               " QPushButton:hover { color:#ffffff; }";
        // Only a six-digit fill is read. Without a known fill there is nothing to choose the ink
        // by, so the sheet is kept, as in the row without any fill.
        QTest::newRow("three-digit fill is not read")
            << "QPushButton { background:#000; color:#aaa; }" << "QPushButton { background:#000; color:#aaa; }";
        QTest::newRow("no fill") << "color:#aaa;" << "color:#aaa;";
    }
    void filled_button_text()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        QPushButton root;  // the root itself is left alone
        root.setStyleSheet(sheet);
        // The button sits two levels down, so the case also shows that the search goes deeper than
        // the direct children.
        auto* b = new QPushButton(new QWidget(&root));
        b->setStyleSheet(sheet);
        root.show();  // a widget that was never polished gets no style events
        // Created after show(), so that style events from the first polish are not counted, only
        // those the call below causes.
        auto* counter = new qss_lint::StyleChanges(b);
        reskin::fix_filled_button_text(&root);
        QCOMPARE(b->styleSheet(), expected);
        QCOMPARE(root.styleSheet(), sheet);
        // A sheet that already has the right ink must not be set again, as each setting makes Qt
        // restyle the widget.
        QCOMPARE(counter->count, expected == sheet ? 0 : 1);
    }

    void card_dialog_default_look()
    {
        std::unique_ptr<AboutDialog> d(registry::about_dialog().create(nullptr));
        // Taken before theming, since the labels and buttons are later compared with their own
        // earlier text and not with fixed strings.
        const auto labels_before = sheets_by_widget(d.get());
        QWidget* sep = separator(d.get());
        QVERIFY(sep);

        // Under the default look only the card and its separator are written; text and buttons
        // keep the sheets they were built with. The #wrap selector keeps the border on the card
        // itself, where a bare rule would also reach its children.
        reskin::theme_dialog(d.get(), &theme::get_theme(QStringLiteral("default")));
        QCOMPARE(d->wrap()->styleSheet(),
                 QStringLiteral("#wrap { background: #1a1630; border: 1px solid #443e70; border-radius: 12px; }"));
        // With this attribute Qt draws the sheet's background even for a plain widget class that
        // does not paint one itself.
        QVERIFY(d->wrap()->testAttribute(Qt::WA_StyledBackground));
        QCOMPARE(sep->styleSheet(), QStringLiteral("background:#443e70;"));
        for (QLabel* l : d->findChildren<QLabel*>())
            QCOMPARE(l->styleSheet(), labels_before.value(l));
        for (QPushButton* b : d->findChildren<QPushButton*>())
            QCOMPARE(b->styleSheet(), labels_before.value(b));
    }

    void card_dialog_under_a_theme()
    {
        const Theme t = plain_theme();
        std::unique_ptr<AboutDialog> about(registry::about_dialog().create(nullptr));
        reskin::theme_dialog(about.get(), &t);
        QCOMPARE(about->wrap()->styleSheet(),
                 QStringLiteral("#wrap { background: #102030; border: 1px solid #708090; border-radius: 12px; }"));
        QCOMPARE(separator(about.get())->styleSheet(), QStringLiteral("background:#708090;"));
        // The sheets are joined because the case looks for colours, not for certain labels: one
        // label must have the text colour, one the accent, and no label may still have an original
        // literal.
        QStringList label_sheets;
        for (QLabel* l : about->findChildren<QLabel*>())
            label_sheets << l->styleSheet();
        const QString all = label_sheets.join(' ');
        QVERIFY2(all.contains("color: #f0f0f0;"), qPrintable(all));  // title #ffffff -> text
        QVERIFY2(all.contains("color: #ff0000;"), qPrintable(all));  // version #7c6ef5 -> accent
        QVERIFY2(!all.contains("#ffffff") && !all.contains("#7c6ef5") && !all.contains("#aaaacc"), qPrintable(all));

        // The Quit card: the plain button's fill becomes the surface colour
        // (dark), so its text turns white; the danger fill #5a1020 is dark too.
        std::unique_ptr<QuitDialog> quit(registry::quit_dialog().create(nullptr));
        reskin::theme_dialog(quit.get(), &t);
        const QString cancel = quit->cancel_button()->styleSheet();
        QVERIFY2(cancel.contains("background: #405060;") && cancel.contains("color:#ffffff;")
                     && !cancel.contains("#aaa"),
                 qPrintable(cancel));
        // #5a1020 is not a palette literal, so the remap leaves the fill alone and only the ink is
        // corrected.
        QVERIFY(quit->quit_button()->styleSheet().contains("background: #5a1020; color:#ffffff;"));
        QCOMPARE(quit->cancel_button()->text(), QStringLiteral("Cancel"));

        reskin::theme_dialog(nullptr, &t);  // tolerated
    }

    void round_trip_restores_every_sheet()
    {
        Config cfg;
        // Declared before the sidebar, which gets its address, so it is destroyed after it.
        fakepro::FakeProFront front;
        SettingsSidebar sidebar(cfg, nullptr, nullptr, &front);
        sidebar.init();
        // Builds the sidebar's content now; without it the snapshots would not cover the pages
        // that are made on first opening.
        sidebar.ensure_built();
        auto* extra = new QLabel(QStringLiteral("x"), &sidebar);  // a widget without a sheet
        const auto first = sheets_by_widget(&sidebar);
        // If the sidebar's own sheet had no palette colour, the check below that #1a1630 has gone
        // would prove nothing.
        QVERIFY(first.value(&sidebar).contains("#1a1630"));

        // As the sidebar does on each opening: the tree, then the filled
        // buttons under a theme.
        reskin::StyleStore store;
        // The order matters: the ink is chosen by the fill, so the fill must have its theme colour
        // first. The fix may then change sheets the store already knows. The comparisons below
        // hold only if that change is not mistaken for a new sheet from the widget's owner.
        auto open_with = [&](const Theme* t) {
            const auto map = reskin::panel_color_remap(t);
            reskin::retheme_tree(&sidebar, map, store);
            if (map)
                reskin::fix_filled_button_text(&sidebar);
        };
        const Theme& nord = shipped("nord");
        const Theme& carbon = shipped("carbon");
        open_with(&nord);
        QVERIFY(sidebar.styleSheet().contains(reskin::hex(reskin::parse_color(nord.status_bar_bg))));
        QVERIFY(!sidebar.styleSheet().contains("#1a1630"));
        const auto under_nord = sheets_by_widget(&sidebar);
        // Makes sure there was a button for the ink correction to work on; otherwise the round
        // trip would pass without trying it.
        QVERIFY(std::any_of(first.cbegin(), first.cend(), [](const QString& sheet) {
            return sheet.startsWith("QPushButton { background: #2d2850;");  // a dark filled button
        }));

        open_with(&nord);  // opened again
        QCOMPARE(sheets_by_widget(&sidebar), under_nord);

        open_with(&carbon);
        const auto carbon_map = *reskin::panel_color_remap(&carbon);
        // Going straight from one theme to another must start from the original sheets, not from
        // nord's, in which the palette literals are already gone. Push buttons are skipped because
        // the ink correction may have changed them after the remap.
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            if (!qobject_cast<QPushButton*>(it.key()))
                QCOMPARE(it.key()->styleSheet(), reskin::remap_qss(it.value(), carbon_map));

        open_with(&theme::get_theme(QStringLiteral("default")));
        // Compared as text for each widget: restoring has to bring back the exact string, not just
        // colours that look the same.
        QCOMPARE(sheets_by_widget(&sidebar), first);
        QVERIFY(extra->styleSheet().isEmpty());

        open_with(&nord);  // the same sheets as the first time
        QCOMPARE(sheets_by_widget(&sidebar), under_nord);
    }

    void sheet_set_by_its_owner_is_kept()
    {
        // An update banner whose look follows the verdict.
        QWidget root;
        // Only the border colour #443e70 belongs to the palette. The banner's own background and
        // text colours must come through each theme unchanged.
        auto* banner = new QLabel(&root);
        banner->setStyleSheet(QStringLiteral("background:#3a1414; color:#ff8a80; border:1px solid #443e70;"));
        reskin::StyleStore store;
        const auto map = reskin::panel_color_remap(&shipped("nord"));
        const QString nord_border = reskin::hex(reskin::parse_color(shipped("nord").tick_color));
        reskin::retheme_tree(&root, map, store);
        QCOMPARE(banner->styleSheet(), "background:#3a1414; color:#ff8a80; border:1px solid " + nord_border + ";");

        // A later verdict restyles it while nord is on.
        const QString patch = QStringLiteral("background:#14243a; color:#8ab4f8; border:1px solid #443e70;");
        banner->setStyleSheet(patch);
        // The banner no longer has the sheet this store put there, so the new one is taken as its
        // original and remapped. Restoring from the older capture would bring back the look of the
        // previous verdict.
        reskin::retheme_tree(&root, map, store);
        QCOMPARE(banner->styleSheet(), "background:#14243a; color:#8ab4f8; border:1px solid " + nord_border + ";");

        reskin::retheme_tree(&root, std::nullopt, store);
        // The restored sheet is the later one, with its #443e70 border as the owner wrote it, not
        // the one captured first.
        QCOMPARE(banner->styleSheet(), patch);

        // Restyled again under the default look, then a theme: from the new look.
        const QString security = QStringLiteral("background:#3a1414; color:#ff8a80; border:1px solid #443e70;");
        banner->setStyleSheet(security);
        reskin::retheme_tree(&root, map, store);
        QCOMPARE(banner->styleSheet(), "background:#3a1414; color:#ff8a80; border:1px solid " + nord_border + ";");
        reskin::retheme_tree(&root, std::nullopt, store);
        QCOMPARE(banner->styleSheet(), security);
    }

    // Each look is applied twice. The first label changes once for the theme and once on the way
    // back, 2 in all. The second has no palette colour, so its remapped sheet equals the old one
    // and it is not touched.
    void sets_a_sheet_only_where_it_changes()
    {
        QWidget root;
        auto* a = new QLabel(&root);
        a->setStyleSheet(QStringLiteral("color:#aaa;"));
        auto* b = new QLabel(&root);
        b->setStyleSheet(QStringLiteral("color:#555;"));  // no palette colour
        root.show();  // a widget that was never polished gets no style events
        auto* ca = new qss_lint::StyleChanges(a);
        auto* cb = new qss_lint::StyleChanges(b);
        reskin::StyleStore store;
        const auto map = reskin::panel_color_remap(&shipped("carbon"));
        reskin::retheme_tree(&root, map, store);
        reskin::retheme_tree(&root, map, store);
        QCOMPARE(ca->count, 1);
        QCOMPARE(cb->count, 0);
        reskin::retheme_tree(&root, std::nullopt, store);
        reskin::retheme_tree(&root, std::nullopt, store);
        QCOMPARE(ca->count, 2);
        QCOMPARE(cb->count, 0);
    }

    void widgets_destroyed_during_the_walk_are_skipped()
    {
        QWidget root;
        auto* first = new QLabel(&root);
        first->setStyleSheet(QStringLiteral("color:#fff;"));
        auto* second = new QLabel(&root);
        second->setStyleSheet(QStringLiteral("color:#eee;"));
        auto* third = new QPushButton(&root);
        third->setStyleSheet(QStringLiteral("background:#252040; color:#aaa;"));
        // Children are listed in the order they were made, so the first label is restyled while
        // the other two are still waiting in the list. Both die at that moment, and the walk must
        // notice this before it reaches them.
        new DeleteOnStyleChange(first, second);
        new DeleteOnStyleChange(first, third);
        root.show();
        reskin::StyleStore store;
        reskin::retheme_tree(&root, reskin::panel_color_remap(&shipped("nord")), store);
        // Only the first label is left, which also shows that both deletions took place.
        QCOMPARE(root.findChildren<QWidget*>().size(), 1);

        auto* a = new QPushButton(&root);
        a->setStyleSheet(QStringLiteral("background:#252040; color:#aaa;"));
        auto* b = new QPushButton(&root);
        b->setStyleSheet(QStringLiteral("background:#252040; color:#aaa;"));
        new DeleteOnStyleChange(a, b);
        // The root is already visible, and Qt does not show children that are added to a visible
        // parent. Without these calls the buttons would not be polished and would get no style
        // event.
        a->show();
        b->show();
        // #aaa on the dark #252040 turns white, so the first button does change and its event
        // deletes the second in the middle of this walk.
        reskin::fix_filled_button_text(&root);
        QCOMPARE(root.findChildren<QPushButton*>().size(), 1);
    }

    void captured_sheet_never_reaches_another_widget()
    {
        QWidget root;
        reskin::StyleStore store;
        const auto map = reskin::panel_color_remap(&shipped("nord"));
        // Whether a new label lands on the freed address is up to the allocator, so the case is
        // tried many times. Reuse is possible in each round but not needed for it to pass.
        for (int i = 0; i < 20; ++i) {
            auto* old = new QLabel(&root);
            old->setStyleSheet(QStringLiteral("color:#fff;"));
            reskin::retheme_tree(&root, map, store);
            delete old;
            auto* fresh = new QLabel(&root);  // may reuse the address
            fresh->setStyleSheet(QStringLiteral("color:#123456;"));
            QVERIFY(!store.captured(fresh));
            // A capture left under the old address would now be written to the new label, turning
            // its #123456 into #fff.
            reskin::retheme_tree(&root, std::nullopt, store);
            QCOMPARE(fresh->styleSheet(), QStringLiteral("color:#123456;"));
            delete fresh;
        }
        // Two stores keep their own captures.
        auto* w = new QLabel(&root);
        w->setStyleSheet(QStringLiteral("color:#fff;"));
        // A capture belongs to the store that was passed in, so theming through one store gives
        // another nothing to restore.
        reskin::StyleStore other;
        reskin::retheme_tree(&root, map, store);
        QVERIFY(store.captured(w));
        QVERIFY(!other.captured(w));
    }

    void dimm_gradient_stops()
    {
        // No gradient, no theme and an empty gradient all give an empty list, which lerp_gradient
        // answers with grey #808080.
        Theme t = plain_theme();
        QVERIFY(reskin::dimm_gradient_stops(&t).empty());
        QVERIFY(reskin::dimm_gradient_stops(nullptr).empty());
        t.gauge_gradient = QList<theme::GradientStop>{};
        QVERIFY(reskin::dimm_gradient_stops(&t).empty());
        // An unreadable colour keeps its stop and turns black. Dropping the stop would stretch its
        // neighbours' colours over the range between them.
        t.gauge_gradient = QList<theme::GradientStop>{{0.0, "#00aaff"}, {0.6, "bogus"}, {1, "#ff2020"}};
        const gauge::Stops s = reskin::dimm_gradient_stops(&t);
        QCOMPARE(s.size(), size_t(3));
        QCOMPARE(s[0].pos, 0.0);
        QCOMPARE(s[0].color, QColor("#00aaff"));
        QCOMPARE(s[1].pos, 0.6);
        QCOMPARE(s[1].color, QColor(Qt::black));
        QCOMPARE(s[2].color, QColor("#ff2020"));
        // The default theme has no colour map, but it does have a gradient, so the two must not be
        // tied together.
        QCOMPARE(reskin::dimm_gradient_stops(&shipped("default")).size(), size_t(5));
    }

    void lerp_data()
    {
        QTest::addColumn<QString>("stops");  // "pos=colour,..."
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("colour");
        QTest::newRow("no stops") << "" << 0.5 << "#808080";
        // Outside the stops the nearest end colour holds; nothing is extrapolated towards 0 or 1.
        QTest::newRow("before the first stop") << "0.6=#00ff00,0.8=#0000ff" << 0.3 << "#00ff00";
        QTest::newRow("after the last stop") << "0.6=#00ff00,0.8=#0000ff" << 0.9 << "#0000ff";
        QTest::newRow("clamped above 1") << "0=#00ff00,1=#0000ff" << 7.0 << "#0000ff";
        QTest::newRow("clamped below 0") << "0=#00ff00,1=#0000ff" << -3.0 << "#00ff00";
        QTest::newRow("NaN reads as 0") << "0=#00ff00,1=#0000ff" << qQNaN() << "#00ff00";
        // red (hue 0) to blue (hue 0.667) goes the short way, through magenta
        QTest::newRow("short way round") << "0=#ff0000,1=#0000ff" << 0.5 << "#ff00ff";
        // white has no hue: it takes red's, only saturation changes
        QTest::newRow("grey takes the other hue") << "0=#ffffff,1=#ff0000" << 0.5 << "#ff8080";
        // Comparisons with NaN are false, so neither pair around the middle stop encloses 0.5 and
        // the last stop's colour is the answer.
        QTest::newRow("no enclosing pair") << "0=#00ff00,nan=#ff0000,1=#0000ff" << 0.5 << "#0000ff";
        // The pair 0 to 0.5 already encloses the ratio and is taken at its end, which is green.
        // The pair of zero width after it, which would mean dividing by zero, is not used.
        QTest::newRow("equal positions") << "0=#000000,0.5=#00ff00,0.5=#ff0000,1=#0000ff" << 0.5 << "#00ff00";
    }
    void lerp()
    {
        QFETCH(QString, stops);
        QFETCH(double, ratio);
        QFETCH(QString, colour);
        gauge::Stops s;
        // Skipping empty parts makes the empty string a list without stops; otherwise it would
        // give one item with no "=" and p[1] would be out of range.
        for (const QString& item : stops.split(',', Qt::SkipEmptyParts)) {
            const QStringList p = item.split('=');
            s.push_back({p[0].toDouble(), QColor(p[1])});
        }
        const QColor got = reskin::lerp_gradient(s, ratio);
        const QColor want(colour);
        // One step of tolerance for each channel, because halves may round either way: white to
        // red at 0.5 gives 127.5, that is 7f or 80.
        QVERIFY2(qAbs(got.red() - want.red()) <= 1 && qAbs(got.green() - want.green()) <= 1
                     && qAbs(got.blue() - want.blue()) <= 1,
                 qPrintable(got.name() + " != " + colour));
    }

    void lint_flags_the_prefix_case()
    {
        const QString eaten = reskin::remap_qss(QStringLiteral("QLabel { color: #cccccc; }"),
                                                *reskin::panel_color_remap(&shipped("nord")));
        // #ccc is replaced inside #cccccc and three digits stay behind, so the lint sees a colour
        // of nine digits. Three, six and eight digits are accepted below, five and seven are not.
        QCOMPARE(qss_lint::bad_colours(eaten).size(), 1);
        QVERIFY(qss_lint::bad_colours(QStringLiteral("#wrap { background: #1a1630; color: #fff; }"
                                                     " x { color: #80ffffff; }"))
                    .isEmpty());
        QCOMPARE(qss_lint::bad_colours(QStringLiteral("a { color: #12345; b: #1234567; }")),
                 QStringList({"#12345", "#1234567"}));
    }

    // Every sheet of the core that passes through the re-skin, under every
    // shipped theme, keeps colours Qt reads as meant.
    void reskinned_core_sheets_stay_valid()
    {
        testenv::use_host("ryzen-radeon");
        // Has to stay until the dialogs have been opened: the notice about the missing tray comes
        // up only while no tray is available.
        tray::available = [] { return false; };
        Config cfg;
        cfg.set("tray_warning_shown", true);
        cfg.set("gpu_backend", "amdgpu");
        cfg.set("gpu_card", "card0");
        fakepro::FakeProFront front;
        // Both globals are read while the window and its sidebar are built, so they are set before
        // and cleared right after, to keep them out of other cases. The front is declared before
        // the window and so outlives it.
        app::PRO = true;  // the sidebar then has its "Pro Features →" button and Pro page
        app::PRO_FRONT = &front;
        registry::main_window().install(
            [](Config& c, const QIcon& i) -> Zandrel* { return registry::build<OpenWindow>(c, i); });
        // Installed before the window is created, since the window takes its sidebar from this
        // registry. Both factories are reset once the window stands.
        registry::settings_sidebar().install([](Config& c, SensorWorker* wk, QWidget* p, ProFront* pro) {
            return registry::build<OpenSidebar>(c, wk, p, pro);
        });
        std::unique_ptr<OpenWindow> w(static_cast<OpenWindow*>(registry::main_window().create(cfg, QIcon())));
        registry::main_window().reset();
        registry::settings_sidebar().reset();
        app::PRO = false;
        app::PRO_FRONT = nullptr;
        w->sidebar()->ensure_built();  // as its first opening does

        QList<qss_lint::Sheet> sheets = qss_lint::sheets_of(w.get());
        QVERIFY(w->sidebar() && w->findChildren<SettingsSidebar*>().contains(w->sidebar()));
        // Shows that the Pro flag took effect while building; without it the sheets of the Pro
        // page would be missing from the check without a word.
        QVERIFY(std::any_of(sheets.cbegin(), sheets.cend(),
                            [](const qss_lint::Sheet& s) { return s.where.contains("Pro Features"); }));
        const QList<std::pair<const char*, std::function<void()>>> dialogs = {
            {"About", [&] { w->_show_about(); }},
            {"Quit", [&] { w->_confirm_quit(); }},
            {"sidebar About", [&] { w->sidebar()->_show_about(); }},
            {"Reset to defaults", [&] { w->sidebar()->_reset(); }},
            {"Sensor Sources", [&] { w->sidebar()->_open_sensor_select(); }},
            {"GPU Detection", [&] { w->sidebar()->_reset_gpu_detection(); }},
            {"no tray", [&] {
                 // Settings of their own, for which the notice has not been
                 // shown yet (the default file may hold cfg's values by now:
                 // the dialogs above run event loops, in which its debounced
                 // save comes due on a slow machine).
                 Config fresh(testenv::root() + "/fresh-config.yaml");
                 // Constructing the controller is enough: with no tray and the notice not yet
                 // shown, it opens the dialog itself.
                 TrayController t(TrayWindow{w.get(), [] {}}, QIcon(), fresh);
             }},
            {"first run", [&] {
                 FirstRunDialog d(first_run::detect_gpus());
                 d.exec();
             }},
        };
        for (const auto& [name, open] : dialogs) {
            // Runs the opener and collects the sheets of the modal dialog it brings up. An empty
            // result means that no dialog appeared, so the name is reported instead of passing
            // with nothing checked.
            const QList<qss_lint::Sheet> found = qss_lint::sheets_of_modal(open);
            QVERIFY2(!found.isEmpty(), name);
            sheets += found;
        }
        tray::reset_available();

        // Faults are gathered over all themes and sheets and reported together, so one run names
        // each theme, widget and colour concerned.
        QStringList faults;
        for (const QString& name : theme::THEMES().names()) {
            const theme::Theme& t = theme::get_theme(name);
            const auto map = reskin::panel_color_remap(&t);
            for (const qss_lint::Sheet& s : std::as_const(sheets)) {
                // A theme without a map shows the sheets as they were written, so these are
                // checked unchanged.
                const QString out = map ? reskin::remap_qss(s.text, *map) : s.text;
                for (const QString& bad : qss_lint::bad_colours(out))
                    faults << name + ": " + s.where + ": " + bad;
            }
            for (const QString& bad : qss_lint::bad_colours(reskin::theme_tab_style(&t)))
                faults << name + ": tab style: " + bad;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // Guards against an empty success: if the collecting found next to nothing, there would be
        // no faults either.
        QVERIFY(sheets.size() > 30);
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc has to be included
// after it for its slots to be found.
ZANDREL_TEST_MAIN(TestReskin)
#include "tst_reskin.moc"
