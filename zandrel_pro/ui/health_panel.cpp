/*
 * Turns temperature figures into a page of coloured diagnosis cards. Showing the page records a
 * hot-spot sample, works out the trend and asks for the stored sessions; _diagnose then merges
 * those sessions with the running one into a mean and a peak for GPU and CPU. refresh passes these
 * figures to health::diagnose and builds one ConditionCard per finding. The page shows either the
 * scrolled cards or the placeholder text, and refresh swaps the two. The cards layout must keep
 * its stretch as last item, because both clearing and filling count on it.
 */
#include "zandrel_pro/ui/health_panel.h"

#include "zandrel/card_box.h"
#include "zandrel/numtext.h"
#include "zandrel/reading.h"
#include "zandrel/unsaved_note.h"
#include "zandrel_pro/session.h"
#include "zandrel_pro/ui/link_utils.h"
#include "zandrel_pro/ui/record_view.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const PANEL_EXTRA_STYLE =
    "QScrollArea { border: none; }"
    "QPushButton#affiliate { background: transparent; border: none; color: #9080ff; font-size: 11px;"
    " padding: 0px; text-align: left; }"
    "QPushButton#affiliate:hover { color: #9080ff; }";

// Both pointers refer to string literals, which live as long as the program, so the struct can be
// copied and returned freely.
struct SeverityLook {
    const char* colour;  // badge text, card border tint
    const char* card_bg;
};

SeverityLook look(health::Severity s)
{
    switch (s) {
    case health::Severity::OK:
        return {"#4ade80", "#0d2d1a"};
    case health::Severity::WARM:
        return {"#fb923c", "#2d1a0d"};
    // Leaves the switch for the red look below, which a value outside the three cases would get as
    // well.
    case health::Severity::CRITICAL:
        break;
    }
    return {"#f87171", "#2d0d0d"};
}

// The severity colour at a quarter opacity. Written as rgba(): Qt reads an
// eight-digit hex colour as #AARRGGBB.
QString quarter_alpha(const char* hex)
{
    // For example "#4ade80" becomes rgba(74, 222, 128, 64), and 64 of 255 is about a quarter.
    const QColor c(QString::fromLatin1(hex));
    return QStringLiteral("rgba(%1, %2, %3, 64)")
        .arg(numtext::integer(c.red()), numtext::integer(c.green()), numtext::integer(c.blue()));
}

QLabel* plain_label(const QString& text, const char* style, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Messages and suggestions are shown literally, so a "<" in them is not taken for markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    l->setStyleSheet(QString::fromLatin1(style));
    return l;
}

}  // namespace

ConditionCard::ConditionCard(const health::Condition& condition, QWidget* parent) : QFrame(parent)
{
    const SeverityLook sl = look(condition.severity);
    // A frame rule: the card and its labels (frames too) take it, the link
    // button keeps the panel's look.
    setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; border-radius: 6px; padding: 10px; }")
                      .arg(QLatin1String(sl.card_bg), quarter_alpha(sl.colour)));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(4);

    auto* badge = new QLabel(this);
    // Rich text lets one label hold two styles; the component name is escaped so that its
    // characters cannot alter the markup.
    badge->setTextFormat(Qt::RichText);
    badge->setText(QStringLiteral("<b style='color:%1'>%2</b> <span style='color:#888; font-size:11px'>%3</span>")
                       .arg(QLatin1String(sl.colour), health::severity_value(condition.severity).toUpper(),
                            condition.component.toHtmlEscaped()));
    lay->addWidget(badge);

    lay->addWidget(plain_label(condition.message, "color: #ddd; font-size: 12px;", this));
    if (!condition.suggestion.isEmpty())
        lay->addWidget(plain_label(QStringLiteral("Suggestion: ") + condition.suggestion,
                                   "color: #888; font-size: 11px;", this));

    if (!condition.affiliate_url.isEmpty()) {
        auto* link = new QPushButton(QStringLiteral("View upgrade options"), this);
        link->setObjectName(QStringLiteral("affiliate"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(QStringLiteral("Affiliate link: we may earn a commission at no extra cost to you."));
        // The click comes long after the constructor has returned, when the condition may be gone
        // (refresh keeps its findings in a local vector), so the lambda holds its own copy of the
        // address.
        const QString url = condition.affiliate_url;
        connect(link, &QPushButton::clicked, link, [link, url] { link_utils::open_url(link, url); });
        lay->addWidget(link);
    }
}

HealthPanel::HealthPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    // The extra rules come second, so they win over equally specific ones in the shared style.
    setStyleSheet(QString::fromLatin1(record_view::PANEL_STYLE) + QString::fromLatin1(PANEL_EXTRA_STYLE));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(8);

    lay->addWidget(record_view::header(QStringLiteral("HARDWARE HEALTH"), this));
    lay->addWidget(record_view::rule(this));
    // While the hot-spot history this tab records cannot be written.
    auto* unsaved = new UnsavedNote({QString::fromLatin1(unsaved::HOTSPOT_HISTORY)}, this, UnsavedNote::named);
    unsaved->setObjectName(QStringLiteral("healthUnsaved"));
    lay->addWidget(unsaved);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(cards::scroll_style());
    auto* cards = new QWidget();
    _cards_layout = new QVBoxLayout(cards);
    _cards_layout->setContentsMargins(0, 0, 0, 0);
    _cards_layout->setSpacing(8);
    // Pushes the cards to the top. refresh inserts before this item and never removes it.
    _cards_layout->addStretch();
    // The scroll area takes ownership of the widget, which was created without a parent.
    _scroll->setWidget(cards);
    _scroll->hide();
    lay->addWidget(_scroll, 1);

    _placeholder = new QLabel(QStringLiteral("No session data yet.\nStart a session to run the diagnostic."), this);
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setStyleSheet(QStringLiteral("color: #999; font-size: 12px;"));
    lay->addWidget(_placeholder, 1);
}

void HealthPanel::refresh(double gpu_avg, double gpu_max, double cpu_avg, double cpu_max, bool cpu_throttled,
                          const std::optional<hotspot::HotspotTrend>& hotspot_trend)
{
    std::vector<health::Condition> findings =
        health::diagnose(gpu_avg, gpu_max, cpu_avg, cpu_max, cpu_throttled, hotspot_trend);

    // Takes items from the front until just the stretch is left. takeAt hands over the item, and
    // deleting a layout item does not delete its widget, so the card is deleted separately.
    while (_cards_layout->count() > 1) {
        QLayoutItem* item = _cards_layout->takeAt(0);
        delete item->widget();
        delete item;
    }

    // "OK" only for what was measured: without any temperature there is
    // nothing to call normal.
    const bool has_gpu = reading::available(gpu_avg) || reading::available(gpu_max);
    // A throttled CPU counts as CPU data even without a temperature, which keeps the "No
    // temperature data" text away.
    const bool has_cpu = reading::available(cpu_avg) || reading::available(cpu_max) || cpu_throttled;
    if (findings.empty() && !has_gpu && !has_cpu) {
        _placeholder->setText(QStringLiteral(
            "No temperature data.\nNo CPU or GPU temperature sensor gave a reading in the recorded sessions."));
        _scroll->hide();
        _placeholder->show();
        return;
    }
    // Nothing was found, but at least one side was measured, so a single OK card is made up. With
    // GPU readings alone it says that the GPU is normal and that CPU data is missing.
    if (findings.empty()) {
        QString message = QStringLiteral("All temperatures within normal range.");
        if (!has_gpu)
            message = QStringLiteral("CPU temperature within normal range. No GPU temperature data.");
        else if (!has_cpu)
            message = QStringLiteral("GPU temperature within normal range. No CPU temperature data.");
        findings.push_back(
            health::Condition{QStringLiteral("System"), health::Severity::OK, message, QString(), QString()});
    }
    QWidget* cards = _scroll->widget();
    // Inserting at count() - 1 puts each card just before the stretch and keeps the order of the
    // findings.
    for (const health::Condition& c : findings)
        _cards_layout->insertWidget(_cards_layout->count() - 1, new ConditionCard(c, cards));

    _placeholder->hide();
    _scroll->show();
}

void HealthPanel::refresh_from_history()
{
    hotspot::maybe_record_sample();  // a failed write loses this sample, and the tab says so
    // Stored before _diagnose runs, since that passes _trend on to refresh.
    _trend = hotspot::analyze_trend();
    // Cards from the sessions read last and the running one now, not a
    // first picture without the stored sessions.
    if (_read_once)
        _diagnose();
    _loader.load();
}

// Dereferences the loader's records without a check, so a read must have finished first;
// refresh_from_history guards its call with _read_once. The collected pointers are borrowed and
// are not kept beyond this call.
void HealthPanel::_diagnose()
{
    // A stored session without a single reading (a checkpoint followed at
    // once by Quit) has averages of 0.0: it says nothing about the cooling
    // and would only pull the means down.
    std::vector<const SessionRecord*> records;
    for (const SessionRecord& r : *_loader.records())
        if (r.samples > 0)
            records.push_back(&r);
    if (const SessionRecord* running = SessionTracker::instance().record(); running && running->samples > 0)
        records.push_back(running);
    // The page stays as it was, be it the placeholder or earlier cards.
    if (records.empty())
        return;

    // Each figure over the sessions that have it: a session without a GPU
    // or CPU temperature leaves that figure alone.
    struct Figure {
        double peak = reading::UNAVAILABLE;
        double sum = 0.0;
        int n = 0;
        void add(double max, double avg)
        {
            // Comparisons with NaN are false, so the negated form accepts a first reading even
            // over a NaN peak, where "peak < max" would not.
            if (reading::available(max) && !(peak >= max))
                peak = max;
            if (reading::available(avg)) {
                sum += avg;
                ++n;
            }
        }
        // Sessions weigh the same whatever their length: averages of 60, none and 80 give 140 / 2
        // = 70. With no average at all, the division by zero is avoided and the figure stays
        // unavailable.
        double mean() const { return n > 0 ? sum / n : reading::UNAVAILABLE; }
    };
    Figure gpu, cpu;
    for (const SessionRecord* r : records) {
        gpu.add(r->gpu_temp_max, r->gpu_temp_avg);
        cpu.add(r->cpu_temp_max, r->cpu_temp_avg);
    }
    // Throttling is not gathered from the records, so false is passed and the CPU is judged by its
    // temperatures here.
    refresh(gpu.mean(), gpu.peak, cpu.mean(), cpu.peak, false, _trend);
}

void HealthPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh_from_history();
}
