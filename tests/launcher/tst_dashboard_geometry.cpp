// The dashboard and the settings panel laid out at the sizes small panels
// come in, on a recorded host: geometry, not pixels. Every label's text fits
// its rectangle (names may wrap or shorten, values and units never), every
// gauge lies whole inside the window and meets no other widget, every tab
// of the settings panel can be reached with one click, and every control
// lies inside the panel.
#include "support/offscreen_screens.h"
#include "support/overlays.h"
#include "support/sidebar_services.h"
#include "support/testenv.h"

#include "launcher/dashboard_grid.h"
#include "launcher/fps_strip.h"
#include "launcher/hooks.h"
#include "launcher/panel_labels.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_sidebar.h"
#include "launcher/pro_window.h"
#include "launcher/tab_rows.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel_pro/alert.h"
#include "zandrel_pro/ui/alert_overlay.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

namespace {

const QList<QSize> SIZES = {{800, 480},  {1024, 600}, {1280, 400}, {1280, 720},
                            {1920, 480}, {1920, 1080}, {480, 1920}, {480, 800}};

QRect on_window(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// Shown on screen: visible, and not outside any of its ancestors (a widget
// a parent clips away counts as hidden text).
bool shown(const QWidget* w)
{
    return w->isVisible() && w->width() > 0 && w->height() > 0;
}

// Where `w` lies outside one of its ancestors, or nothing.
QString clipped_by_ancestor(const QWidget* w)
{
    const QRect r = on_window(w);
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        // Inside a scroll area's page the viewport clips on purpose.
        if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
            return {};
        if (!on_window(p).contains(r))
            return QStringLiteral("outside %1").arg(QString::fromLatin1(p->metaObject()->className()));
    }
    return {};
}

// The width the widest line of a label's text needs, as drawn.
int text_width(const QLabel* l)
{
    if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()))) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(l->text());
        return int(std::ceil(doc.idealWidth()));
    }
    int w = 0;
    const QFontMetrics fm = l->fontMetrics();
    for (const QString& line : l->text().split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// Why a label's text does not fit its rectangle, or nothing.
QString label_fault(const QLabel* l)
{
    if (l->text().isEmpty() && l->pixmap().isNull())
        return {};
    const QRect r = l->contentsRect().marginsRemoved(QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
    if (const auto* title = qobject_cast<const SectionTitle*>(l)) {
        for (const SectionTitle::Line& line : title->lines())
            if (line.text.endsWith(QStringLiteral("…")) || !l->rect().contains(line.rect))
                return QStringLiteral("title line \"%1\" cut").arg(line.text);
        return {};
    }
    if (const auto* row = qobject_cast<const CompactRow*>(l)) {
        // Names may be shortened; the bold runs (values and units) never.
        QTextDocument doc;
        doc.setHtml(l->text());
        const QString shown_text = row->shown_text(r.width());
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().fontWeight() >= QFont::DemiBold
                    && !shown_text.contains(it.fragment().text()))
                    return QStringLiteral("value \"%1\" cut").arg(it.fragment().text());
        if (row->heightForWidth(l->width()) > l->height())
            return QStringLiteral("row lines cut");
        return {};
    }
    if (qobject_cast<const ElidingLabel*>(l))
        return {};  // a name: it may end in "…"
    if (const auto* fit = qobject_cast<const FittingLabel*>(l)) {
        const QFont f = fit->fitted_font(r.width());
        if (fit->text_width(f) > r.width())
            return QStringLiteral("needs %1 px at its smallest size, has %2").arg(fit->text_width(f)).arg(r.width());
        return {};
    }
    if (!l->pixmap().isNull())
        return {};
    if (l->wordWrap()) {
        if (l->heightForWidth(l->width()) > l->height())
            return QStringLiteral("wrapped text cut: needs %1 px, has %2").arg(l->heightForWidth(l->width())).arg(l->height());
        // A single word wider than the label is cut whatever the wrapping.
        const QFontMetrics fm = l->fontMetrics();
        QTextDocument doc;
        doc.setHtml(l->text());
        for (const QString& word : doc.toPlainText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (fm.horizontalAdvance(word) > r.width())
                return QStringLiteral("word \"%1\" wider than %2 px").arg(word).arg(r.width());
        return {};
    }
    if (text_width(l) > r.width())
        return QStringLiteral("needs %1 px, has %2").arg(text_width(l)).arg(r.width());
    if (l->fontMetrics().height() > l->height())
        return QStringLiteral("needs %1 px high, has %2").arg(l->fontMetrics().height()).arg(l->height());
    return {};
}

// A widget that shows something itself (not a container of others).
bool leaf(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const Gauge*>(w) || qobject_cast<const QAbstractButton*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
           || qobject_cast<const QAbstractSlider*>(w) || QByteArray(w->metaObject()->className()).endsWith("Sparkline")
           || QByteArray(w->metaObject()->className()) == "DimmHeatBar";
}

QString name_of(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return QStringLiteral("label \"%1\"").arg(l->text().left(40));
    if (const auto* g = qobject_cast<const Gauge*>(w))
        return QStringLiteral("gauge %1").arg(g->title);
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return QStringLiteral("button \"%1\"").arg(b->text());
    return QString::fromLatin1(w->metaObject()->className());
}

// The first reading has reached every label that waits for it (the
// Throttle tab's summary says it waits until then).
bool first_reading_shown(const QWidget* w)
{
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == QLatin1String("Waiting for first reading..."))
            return false;
    return true;
}

// The layouts have run after the last change of a text: the layout
// requests that changes posted are delivered (a later reading may change a
// text again, and then posts its own).
void settle_layouts()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace

class TestDashboardGeometry : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _cfg;
    std::shared_ptr<fakesidebar::Machine> _machine;

    std::unique_ptr<ProWindow> window_at(QSize size)
    {
        offscreen::set_screens({QStringLiteral("P:0:%1:%2").arg(size.width()).arg(size.height())});
        // The sidebar's tabs are built when a case opens it, as in the program.
        auto w = fakesidebar::build_window(*_cfg, _machine, ProReaders::system(), /*build_tabs=*/false);
        w->showFullScreen();
        w->setGeometry(QRect(QPoint(0, 0), size));
        [&] { QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS)); }();
        // The memory inventory comes from the host's recorded dmidecode.
        ProGaugeArea* area = w->pro_gauge_area();
        [&] { QTRY_VERIFY(!area->ram_probe_running() && !area->ram_modules().isEmpty()); }();
        [&] { QTRY_COMPARE(w->size(), size); }();
        // Measured once the first reading has filled every label.
        [&] { QTRY_VERIFY(first_reading_shown(w.get())); }();
        w->layout()->activate();
        QApplication::processEvents();
        settle_layouts();
        return w;
    }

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
        _machine->gpus = {GpuCandidate{0, QStringLiteral("AMD Radeon RX 7900 XTX"), QStringLiteral("amdgpu"),
                                       QStringLiteral("card0")}};
        _machine->interfaces = {QStringLiteral("enp14s0"), QStringLiteral("wlp15s0")};
        _machine->fans = {{QStringLiteral("nct6799"), QStringLiteral("fan1"), 1200}};
        _machine->fan_enabled = true;
        _machine->power_supported = false;
    }

    void cleanup()
    {
        _cfg.reset();
        fakesidebar::reset_program_state();
        testenv::clear_fake_tools();
    }

    void dashboard_data()
    {
        QTest::addColumn<QSize>("size");
        // Whether the dashboard leaves a place for an alert pop-up that hides
        // no text: on the two smallest landscape panels and the small
        // portrait one every place shows a text, and the pop-up takes its
        // compact form over a name or the status band (tst_alert_placement).
        QTest::addColumn<bool>("room_for_alert");
        for (const QSize& s : SIZES)
            QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height())))
                << s << (s != QSize(800, 480) && s != QSize(1024, 600) && s != QSize(480, 800));
    }

    // Every text whole where it is drawn, every gauge whole in the window
    // and clear of every other widget (its glow is drawn inside it).
    void dashboard()
    {
        QFETCH(QSize, size);
        QFETCH(bool, room_for_alert);
        auto w = window_at(size);
        QVERIFY(w);
        QStringList faults;
        const QRect window = w->rect();
        auto* grid = qobject_cast<DashboardGrid*>(w->pro_gauge_area()->layout());
        QVERIFY(grid);
        QWidget* sidebar = w->findChild<ProSidebar*>();
        QList<QWidget*> leaves;
        for (QWidget* c : w->findChildren<QWidget*>())
            if (shown(c) && leaf(c) && !sidebar->isAncestorOf(c))
                leaves << c;

        int gauges = 0;
        for (QWidget* c : std::as_const(leaves)) {
            const QRect r = on_window(c);
            if (!window.contains(r))
                faults << name_of(c) + QStringLiteral(" outside the window");
            if (const QString clip = clipped_by_ancestor(c); !clip.isEmpty())
                faults << name_of(c) + QLatin1Char(' ') + clip;
            if (const auto* l = qobject_cast<const QLabel*>(c))
                if (const QString f = label_fault(l); !f.isEmpty())
                    faults << name_of(c) + QStringLiteral(": ") + f;
            if (const auto* g = qobject_cast<const Gauge*>(c)) {
                ++gauges;
                if (const int least = Gauge::smallest_legible_side(g->title); std::min(g->width(), g->height()) < least)
                    faults << name_of(c) + QStringLiteral(" smaller than %1 px").arg(least);
                for (QWidget* o : std::as_const(leaves))
                    if (o != c && !o->isAncestorOf(c) && on_window(o).intersects(r))
                        faults << name_of(c) + QStringLiteral(" meets ") + name_of(o);
            }
        }
        QCOMPARE(gauges, 8);

        // An alert pop-up hides no value: no text and no gauge's face.
        AlertOverlay* toast = AlertOverlay::show_alert(
            alert::AlertMessage{QStringLiteral("gpu_temp"), QStringLiteral("GPU 86°C: running hot"), 86.0,
                                alert::Severity::WARN},
            w->screen());
        QVERIFY(toast);
        for (auto* a : toast->findChildren<QPropertyAnimation*>())
            if (a->propertyName() == "pos")
                a->setCurrentTime(a->totalDuration());
        const QRect at(w->mapFromGlobal(toast->pos()), toast->size());
        for (QWidget* c : std::as_const(leaves)) {
            QRect face = on_window(c);
            if (qobject_cast<const Gauge*>(c)) {
                const int side = std::min(face.width(), face.height());
                face = QRect(face.center() - QPoint(side / 2, side / 2), QSize(side, side));
            } else if (const auto* l = qobject_cast<const QLabel*>(c); !l || l->text().isEmpty()) {
                continue;
            }
            if (face.intersects(at) && room_for_alert)
                faults << QStringLiteral("the alert pop-up hides ") + name_of(c);
        }
        toast->close();
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 (%2)\n").arg(grid->arrangement().shape).arg(size.width())
                                              + faults.join(QLatin1Char('\n'))));
    }

    void settings_data()
    {
        QTest::addColumn<QSize>("size");
        for (const QSize& s : SIZES)
            QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()))) << s;
    }

    // Every tab one click away (the widget under the middle of its button is
    // the button, then clicking it shows the tab), and on every tab every
    // control and text within the panel's width, every text whole.
    void settings()
    {
        QFETCH(QSize, size);
        auto w = window_at(size);
        QVERIFY(w);
        w->toggle_settings();
        for (auto* a : w->findChildren<QPropertyAnimation*>())
            if (a->state() == QAbstractAnimation::Running)
                a->setCurrentTime(a->totalDuration());
        auto* sidebar = w->findChild<ProSidebar*>();
        QVERIFY(sidebar);
        QTRY_VERIFY(sidebar->width() >= 320 && on_window(sidebar).right() == w->rect().right());
        QApplication::processEvents();
        settle_layouts();
        const QRect panel = on_window(sidebar);
        QTabWidget* tabs = sidebar->pro_tabs();
        TabRows* rows = sidebar->tab_rows();
        QVERIFY(tabs && rows);
        QCOMPARE(rows->buttons().size(), tabs->count());

        QStringList faults;
        for (int i = 0; i < tabs->count(); ++i) {
            QPushButton* b = rows->buttons()[i];
            const QString tab = tabs->tabText(i);
            const QPoint middle = on_window(b).center();
            if (!shown(b) || !panel.contains(on_window(b)) || w->childAt(middle) != b) {
                faults << QStringLiteral("tab \"%1\" cannot be clicked").arg(tab);
                continue;
            }
            QTest::mouseClick(b, Qt::LeftButton);
            if (tabs->currentIndex() != i) {
                faults << QStringLiteral("a click on \"%1\" does not show it").arg(tab);
                continue;
            }
            QApplication::processEvents();
            settle_layouts();
            for (QWidget* c : tabs->currentWidget()->findChildren<QWidget*>()) {
                if (!shown(c) || !leaf(c))
                    continue;
                const QRect r = on_window(c);
                if (r.left() < panel.left() || r.right() > panel.right())
                    faults << tab + QStringLiteral(": ") + name_of(c) + QStringLiteral(" runs past the panel's edge");
                else if (const QString clip = clipped_by_ancestor(c); !clip.isEmpty())
                    faults << tab + QStringLiteral(": ") + name_of(c) + QLatin1Char(' ') + clip;
                if (const auto* l = qobject_cast<const QLabel*>(c))
                    if (const QString f = label_fault(l); !f.isEmpty())
                        faults << tab + QStringLiteral(": ") + name_of(c) + QStringLiteral(": ") + f;
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

ZANDREL_TEST_MAIN(TestDashboardGeometry)
#include "tst_dashboard_geometry.moc"
