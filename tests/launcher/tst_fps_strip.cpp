// The dashboard's status band.
#include "support/qss_lint.h"
#include "support/testenv.h"

#include "launcher/fps_strip.h"
#include "launcher/sparkline.h"
#include "zandrel/cards.h"
#include "zandrel/config.h"
#include "zandrel/registry.h"
#include "zandrel/window.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>

#include <memory>

namespace {

// An About dialog that counts its showings instead of running modally.
class CountingAbout : public AboutDialog {
public:
    using AboutDialog::AboutDialog;
    // Returns at once, so a mouse release that opens the dialog comes back to the test instead of
    // waiting in a nested event loop.
    int exec() override
    {
        ++shown;
        return QDialog::Rejected;
    }
    // Static because the test never holds a pointer to the dialogs made through the factory. The
    // count outlives each dialog and has to be zeroed before a test relies on it.
    static inline int shown = 0;
};

}  // namespace

// Puts a strip into a plain 800x600 window and inspects its labels, cells and graph directly. Each
// test gets a new window and strip from init(), so texts, colours and samples do not carry over
// from one test to the next. Style sheets are compared as whole strings, or through colour_of()
// where the colour alone matters.
class TestFpsStrip : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> _window;
    // Child of _window and deleted with it, so this pointer is stale from cleanup() until the next
    // make().
    FpsStrip* _strip = nullptr;

    // The window has to be shown, since isVisible() is true only when all ancestors are visible
    // too; without show() the visibility checks would fail.
    void make(const QString& logo = QString())
    {
        _window = std::make_unique<QWidget>();
        _window->resize(800, 600);
        _strip = new FpsStrip(_window.get(), logo);
        _strip->set_band_height(60);
        _window->show();
    }

    // Activates the group's layout and the strip's own, then lets posted layout events run.
    // Geometry read afterwards reflects the latest texts and fonts; without this a shift still
    // pending would go unnoticed.
    void _fps_group_layout_settles()
    {
        for (QLayout* l : {_strip->_fps_group->layout(), _strip->layout()})
            l->activate();
        QCoreApplication::processEvents();
    }

    // Cuts the sheet at the first semicolon and returns what follows the colon: "color:#7a7a8c;
    // background:transparent;" gives "#7a7a8c". This relies on the colour being the first
    // declaration and on there being no space after its colon.
    static QString colour_of(const QLabel* l)
    {
        const QString s = l->styleSheet();
        return s.section(';', 0, 0).section(':', 1);
    }

private slots:
    void init()
    {
        testenv::fresh();
        make();
    }
    // The strip goes away with its window. Resetting the About factory keeps the counting dialog
    // installed by one test from reaching the tests after it.
    void cleanup()
    {
        _window.reset();
        registry::about_dialog().reset();
    }

    void idle_at_first()
    {
        FpsStrip* s = _strip;
        QCOMPARE(s->objectName(), QStringLiteral("fpsStrip"));
        QCOMPARE(s->styleSheet(),
                 QStringLiteral("#fpsStrip { background:rgb(12,10,22); border-top:1px solid rgba(124,110,245,120); }"));
        QVERIFY(!s->is_live());
        QVERIFY(s->_pro_lbl->isVisible() && s->_pro_pipe->isVisible() && s->_ambient->isVisible());
        QCOMPARE(s->_pro_lbl->text(), QStringLiteral("PRO"));
        QCOMPARE(s->_pro_lbl->styleSheet(), QStringLiteral("color:#7c6ef5; background:transparent;"));
        QCOMPARE(s->_pro_pipe->text(), QStringLiteral("|"));
        QCOMPARE(s->_fps_cap->text(), QStringLiteral("FPS"));
        QCOMPARE(s->_fps_cap->styleSheet(), QStringLiteral("color:#ffffff; letter-spacing:6px; background:transparent;"));
        // The ceiling starts out like the other three, with dashes in the ink colour. Once
        // set_max_fps() has given it a number it is grey, as ceiling() checks.
        const QList<FpsStrip::Cell*> cells{&s->_now, &s->_avg, &s->_low, &s->_ceiling};
        QStringList captions;
        for (FpsStrip::Cell* c : cells) {
            captions << c->cap->text();
            QCOMPARE(c->val->text(), QStringLiteral("--"));
            QCOMPARE(c->val->styleSheet(), QStringLiteral("color:#e8e8ef; background:transparent;"));
            QCOMPARE(c->cap->styleSheet(), QStringLiteral("color:#7a7a8c; background:transparent;"));
        }
        QCOMPARE(captions, QStringList({"now", "avg", "1% low", "ceiling"}));

        // Left to right: logo, PRO, pipe, ambient line, stretch, FPS group.
        auto* lay = qobject_cast<QHBoxLayout*>(s->layout());
        QCOMPARE(lay->contentsMargins(), QMargins(24, 0, 24, 0));
        QCOMPARE(lay->spacing(), 16);
        QCOMPARE(lay->itemAt(0)->widget(), s->_pro_icon);
        QCOMPARE(lay->itemAt(3)->widget(), s->_ambient);
        // spacerItem() is null for an item that holds a widget, so a non-null answer identifies
        // the stretch that keeps the FPS group at the right end.
        QCOMPARE(lay->itemAt(4)->spacerItem() != nullptr, true);
        QCOMPARE(lay->itemAt(5)->widget(), s->_fps_group);
    }

    void live_values_data()
    {
        QTest::addColumn<double>("ceiling");
        QTest::addColumn<QList<double>>("values");  // cur, avg, low
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("colours");  // now, low
        const QString green = "#3ecf8e", amber = "#f5a623", red = "#ff4040";
        // 59.6 is shown as 60 and is green at 0.99 of the ceiling; 31 / 60 = 0.52 is amber.
        QTest::newRow("60 Hz") << 60.0 << QList<double>{59.6, 58.2, 31.0} << QStringList{"60", "58", "31"}
                               << QStringList{green, amber};
        // 45 / 60 = 0.75 lies between the limits and is amber; 29 / 60 = 0.48 drops below half and
        // is red.
        QTest::newRow("60 Hz, red low") << 60.0 << QList<double>{45, 40, 29} << QStringList{"45", "40", "29"}
                                        << QStringList{amber, red};
        QTest::newRow("144 Hz") << 144.0 << QList<double>{137, 140, 136} << QStringList{"137", "140", "136"}
                                << QStringList{green, amber};
        // Ties round to the even neighbour: 58.5 gives 58, 59.5 gives 60 and 0.5 gives 0. Rounding
        // halves up would show 59, 60 and 1.
        QTest::newRow("halves to even") << 60.0 << QList<double>{58.5, 59.5, 0.5} << QStringList{"58", "60", "0"}
                                        << QStringList{green, red};
    }
    void live_values()
    {
        QFETCH(double, ceiling);
        QFETCH(QList<double>, values);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, colours);
        // The ceiling comes before the rates so that the colours are judged against this row's
        // ceiling and not the one the strip starts with.
        _strip->set_max_fps(ceiling);
        _strip->update_fps(values[0], values[1], values[2]);
        QVERIFY(_strip->is_live());
        QCOMPARE(_strip->_now.val->text(), texts[0]);
        QCOMPARE(_strip->_avg.val->text(), texts[1]);
        QCOMPARE(_strip->_low.val->text(), texts[2]);
        QCOMPARE(colour_of(_strip->_now.val), colours[0]);
        QCOMPARE(colour_of(_strip->_avg.val), QStringLiteral("#e8e8ef"));  // never threshold-coloured
        QCOMPARE(colour_of(_strip->_low.val), colours[1]);
        // The style remembered in the cell has to be the one the label carries, or comparing
        // against it would misjudge whether a new style is due.
        QCOMPARE(_strip->_now.last_style, _strip->_now.val->styleSheet());
    }

    // A rate reaching four digits moves no cell: every cell keeps its
    // place and width, at both band heights.
    void cells_keep_their_places()
    {
        // 56 uses the compact fonts and 60 the normal ones, so the room kept for four digits is
        // checked with both font sizes.
        for (int h : {56, 60}) {
            _strip->set_band_height(h);
            _strip->set_max_fps(144.0);
            // 999 and 1000 are both green at a ceiling of 144 and the other rates stay the same,
            // so the extra digit is what could move a cell.
            _strip->update_fps(999.0, 140.0, 120.0);
            QCoreApplication::processEvents();
            _fps_group_layout_settles();
            QList<QRect> before;
            // A QRect holds position and size, so a cell that widens and a neighbour that is
            // pushed aside both make the lists differ.
            for (const FpsStrip::Cell* c : {&_strip->_now, &_strip->_avg, &_strip->_low, &_strip->_ceiling})
                before << c->val->geometry();
            _strip->update_fps(1000.0, 140.0, 120.0);
            _fps_group_layout_settles();
            QList<QRect> after;
            for (const FpsStrip::Cell* c : {&_strip->_now, &_strip->_avg, &_strip->_low, &_strip->_ceiling})
                after << c->val->geometry();
            QCOMPARE(after, before);
        }
    }

    void ceiling_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("ceiling");
        // The label rounds to 60 while the stored ceiling keeps its fraction, so ratios are not
        // taken against a rounded number.
        QTest::newRow("59.94 Hz") << 59.94 << "60" << 59.94;
        QTest::newRow("144 Hz") << 144.0 << "144" << 144.0;
        // Zero, NaN and infinity cannot serve as a divisor for the colours or a scale for the
        // graph; each of them falls back to 60.
        QTest::newRow("0") << 0.0 << "60" << 60.0;
        QTest::newRow("NaN") << qQNaN() << "60" << 60.0;
        QTest::newRow("infinite") << qInf() << "60" << 60.0;
    }
    void ceiling()
    {
        QFETCH(double, hz);
        QFETCH(QString, text);
        QFETCH(double, ceiling);
        _strip->set_max_fps(hz);
        QCOMPARE(_strip->max_fps(), ceiling);
        // The graph holds its own copy of the ceiling, which must follow the strip's, the fallback
        // included.
        QCOMPARE(_strip->_spark->max_fps(), ceiling);
        QCOMPARE(_strip->_ceiling.val->text(), text);
        QCOMPARE(colour_of(_strip->_ceiling.val), QStringLiteral("#7a7a8c"));
    }

    void idle_live_idle_starts_a_fresh_graph()
    {
        _strip->set_max_fps(60);
        _strip->update_fps(60, 60, 50);
        _strip->update_fps(58, 59, 50);
        QVERIFY(_strip->is_live());
        QVERIFY(_strip->_fps_group->isVisible());
        QCOMPARE(_strip->_spark->samples().size(), size_t(2));
        // Remembered while live, to show after the trip through idle that the switch neither moves
        // nor resizes the band.
        const QRect band = _strip->geometry();

        _strip->show_idle();
        QVERIFY(!_strip->is_live());
        // Going idle empties the graph instead of just hiding it; otherwise the next run would
        // continue the line of the previous one.
        QVERIFY(_strip->_spark->samples().empty());
        QVERIFY(_strip->_ambient->isVisible());

        _strip->update_fps(30, 30, 30);
        QVERIFY(_strip->is_live());
        QCOMPARE(_strip->_spark->samples().size(), size_t(1));  // draws from its next sample on
        QCOMPARE(_strip->geometry(), band);                     // only the content changes
    }

    void broken_values_never_reach_a_label()
    {
        // Gives the cells real numbers, an amber "now" and one graph sample, so the checks below
        // can tell what a broken update replaces and what it leaves alone.
        _strip->update_fps(50, 50, 40);
        _strip->update_fps(qQNaN(), qInf(), -qInf());
        QCOMPARE(_strip->_now.val->text(), QStringLiteral("--"));
        QCOMPARE(_strip->_avg.val->text(), QStringLiteral("--"));
        QCOMPARE(_strip->_low.val->text(), QStringLiteral("--"));
        QCOMPARE(colour_of(_strip->_now.val), QStringLiteral("#f5a623"));  // kept
        // Still the sample from the first call: the NaN rate was not added to the graph.
        QCOMPARE(_strip->_spark->samples().size(), size_t(1));
    }

    void styles_written_only_on_a_colour_change()
    {
        _strip->set_max_fps(60);
        // The counters are attached after set_max_fps(), because that call turns the ceiling from
        // ink to grey and would otherwise be counted.
        auto* now = new qss_lint::StyleChanges(_strip->_now.val);
        auto* avg = new qss_lint::StyleChanges(_strip->_avg.val);
        auto* ceiling = new qss_lint::StyleChanges(_strip->_ceiling.val);
        auto* band = new qss_lint::StyleChanges(_strip);
        // Green begins at 0.95 * 60 = 57, so even 57.5 stays in the band. Four updates change the
        // text but need a single style write.
        for (double v : {59.0, 58.0, 60.0, 57.5})  // green all along
            _strip->update_fps(v, v, v);
        // Setting the same ceiling again must not write a style either.
        _strip->set_max_fps(60);
        QCOMPARE(now->count, 1);  // ink -> green once
        QCOMPARE(avg->count, 0);
        QCOMPARE(ceiling->count, 0);
        // 20 / 60 = 0.33 is red, which makes the second write for "now". The strip's own sheet is
        // not touched by any of these updates.
        _strip->update_fps(20, 20, 20);
        QCOMPARE(now->count, 2);
        QCOMPARE(band->count, 0);
    }

    void fonts_compact_at_56_normal_at_57_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<QList<int>>("px");  // value, caption, FPS, ambient, pipe, PRO
        // 56 is the last compact height and 57 the first normal one; 44 shows that lower bands do
        // not shrink the fonts further. The FPS caption keeps 20 px in both sizes.
        QTest::newRow("56") << 56 << QList<int>{24, 11, 20, 22, 22, 22};
        QTest::newRow("57") << 57 << QList<int>{34, 14, 20, 26, 26, 26};
        QTest::newRow("44") << 44 << QList<int>{24, 11, 20, 22, 22, 22};
    }
    void fonts_compact_at_56_normal_at_57()
    {
        QFETCH(int, h);
        QFETCH(QList<int>, px);
        _strip->set_band_height(h);
        // Same order as the px column and the bold list below: one index picks the label, its size
        // and its weight, so the three must be changed together.
        const QList<const QLabel*> labels{_strip->_now.val, _strip->_now.cap, _strip->_fps_cap,
                                          _strip->_ambient,   _strip->_pro_pipe, _strip->_pro_lbl};
        const QList<bool> bold{true, false, true, true, true, false};
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(labels[i]->font().family(), QStringLiteral("Inter"));
            QCOMPARE(labels[i]->font().pixelSize(), px[i]);
            QCOMPARE(labels[i]->font().bold(), bold[i]);
        }
        QCOMPARE(_strip->_ceiling.val->font().pixelSize(), px[0]);
        QCOMPARE(_strip->_low.cap->font().pixelSize(), px[1]);
        // The band lies along the bottom edge at full width: a height of 56 in a 600 px window
        // puts its top at 544.
        QCOMPARE(_strip->geometry(), QRect(0, 600 - h, 800, h));

        _window->resize(1024, 480);
        // Moves the band to the new bottom edge and width after the parent was resized; for a
        // height of 56 the top becomes 480 - 56 = 424.
        _strip->reposition();
        QCOMPARE(_strip->geometry(), QRect(0, 480 - h, 1024, h));
    }

    void ambient_line()
    {
        auto* changes = new qss_lint::StyleChanges(_strip->_ambient);
        // The markup has to arrive in the label unchanged, as the text is compared with the tags
        // included.
        const QString line = "12:04  ·  Tue 3 Jun  |  <span style='font-weight:300;'>Nord</span>";
        _strip->update_ambient(line, "#eceff4");
        QCOMPARE(_strip->_ambient->text(), line);
        QCOMPARE(_strip->_ambient->styleSheet(), QStringLiteral("color:#eceff4; background:transparent;"));
        // Repeating the same line and colour writes no style, so the count stays at the one write
        // of the first call.
        _strip->update_ambient(line, "#eceff4");
        QCOMPARE(changes->count, 1);
        // Without a colour the line returns to the default ink; the earlier #eceff4 is not
        // remembered.
        _strip->update_ambient("12:05");
        QCOMPARE(_strip->_ambient->styleSheet(), QStringLiteral("color:#e8e8ef; background:transparent;"));
    }

    void theme_colours()
    {
        _strip->set_max_fps(60);
        // Leaves "now" green (59 / 60) and the low red (20 / 60) before the theme changes, so the
        // checks below can show that both colours survive it.
        _strip->update_fps(59, 30, 20);
        _strip->set_theme_colors("#1f232b", "#eceff4", "#88c0d0");
        QCOMPARE(_strip->styleSheet(), QStringLiteral("#fpsStrip { background:#1f232b; border-top:1px solid #88c0d0; }"));
        QCOMPARE(_strip->_fps_cap->styleSheet(), QStringLiteral("color:#eceff4; letter-spacing:6px; background:transparent;"));
        QCOMPARE(_strip->_avg.val->styleSheet(), QStringLiteral("color:#eceff4; background:transparent;"));
        QCOMPARE(_strip->_avg.last_style, _strip->_avg.val->styleSheet());
        QCOMPARE(_strip->_pro_pipe->styleSheet(), QStringLiteral("color:#eceff4; background:transparent;"));
        // Kept: PRO, captions, the ceiling and the threshold colours.
        QCOMPARE(_strip->_pro_lbl->styleSheet(), QStringLiteral("color:#7c6ef5; background:transparent;"));
        QCOMPARE(colour_of(_strip->_now.cap), QStringLiteral("#7a7a8c"));
        QCOMPARE(colour_of(_strip->_ceiling.val), QStringLiteral("#7a7a8c"));
        QCOMPARE(colour_of(_strip->_now.val), QStringLiteral("#3ecf8e"));
        QCOMPARE(colour_of(_strip->_low.val), QStringLiteral("#ff4040"));

        // A later update must keep the average in the theme's ink and not bring back the default
        // #e8e8ef.
        _strip->update_fps(59, 31, 20);
        QCOMPARE(colour_of(_strip->_avg.val), QStringLiteral("#eceff4"));

        // With the background alone given, the border returns to its default translucent colour
        // instead of keeping the previous theme's #88c0d0.
        _strip->set_theme_colors("#0c0a16");
        QCOMPARE(_strip->styleSheet(),
                 QStringLiteral("#fpsStrip { background:#0c0a16; border-top:1px solid rgba(124,110,245,120); }"));
    }

    void logo_and_mark_open_about_once_per_release_data()
    {
        QTest::addColumn<bool>("with_logo");
        QTest::newRow("logo") << true;
        QTest::newRow("missing logo") << false;
    }
    // Needs a second strip inside a real main window, since a release opens About only there. The
    // fixture's own strip sits in a plain widget and serves as the counterexample at the end.
    void logo_and_mark_open_about_once_per_release()
    {
        QFETCH(bool, with_logo);
        QString logo = testenv::root() + "/no-such-logo.png";
        if (with_logo) {
            logo = testenv::root() + "/logo.png";
            QImage img(64, 32, QImage::Format_ARGB32);
            img.fill(Qt::red);
            QVERIFY(img.save(logo));
        }
        // Installed before any release is sent, so the first dialog asked for is already the
        // counting one and no modal dialog stops the test.
        registry::about_dialog().install(
            [](QWidget* p) -> AboutDialog* { return registry::build<CountingAbout>(p); });
        CountingAbout::shown = 0;
        Config cfg;
        Zandrel window(cfg, QIcon());  // the core window, not built: only its About is used
        window.resize(800, 600);
        auto* strip = new FpsStrip(&window, logo);
        strip->set_band_height(60);

        QCOMPARE(strip->_pro_icon->pixmap().isNull(), !with_logo);
        // The 64x32 image is scaled by 28 / 64 to 28x14, which keeps its 2:1 shape.
        if (with_logo)
            QCOMPARE(strip->_pro_icon->pixmap().size(), QSize(28, 14));
        QCOMPARE(strip->_pro_icon->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(strip->_pro_lbl->cursor().shape(), Qt::PointingHandCursor);

        // A press alone opens nothing. If both press and release did, one click would show the
        // dialog twice.
        QTest::mousePress(strip->_pro_lbl, Qt::LeftButton);
        QCOMPARE(CountingAbout::shown, 0);
        int expected = 0;
        // Two targets and three buttons give six releases. The count is compared after each, so a
        // missed or doubled opening fails at the release that caused it.
        for (QWidget* target : QList<QWidget*>{strip->_pro_icon, strip->_pro_lbl})
            for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
                QTest::mouseRelease(target, b);
                QCOMPARE(CountingAbout::shown, ++expected);
            }
        // The pipe stands next to the mark but is not part of the clickable area.
        QTest::mouseRelease(strip->_pro_pipe, Qt::LeftButton);
        QCOMPARE(CountingAbout::shown, expected);

        // Outside the main window there is no About to open.
        QTest::mouseRelease(_strip->_pro_lbl, Qt::LeftButton);
        QCOMPARE(CountingAbout::shown, expected);
    }
};

ZANDREL_TEST_MAIN(TestFpsStrip)
#include "tst_fps_strip.moc"
