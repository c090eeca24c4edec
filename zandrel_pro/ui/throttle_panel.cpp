/*
 * Shows a throttle state as badge, summary, scrolling bullets and footer. The constructor builds
 * the fixed widgets once and puts them in a waiting state; each update_state() then drops the old
 * bullets, sets badge and summary, and adds new bullets. The severity text picks the colours of
 * both badge and bullets through look().
 */
#include "zandrel_pro/ui/throttle_panel.h"

#include "zandrel/card_box.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

struct Look {
    const char* colour;  // text, badge border, bullets
    const char* badge;   // badge text
};

const char* const BADGE_BG = "#0a0814";
const char* const FONT = "font-family: Inter, sans-serif;";

const char* const WAITING_SUMMARY = "Waiting for first reading...";
const char* const NVML_FOOTER = "NVIDIA GPU via NVML";
const char* const UNAVAILABLE_FOOTER = "NVML unavailable: NVIDIA driver required";

// The badge of a severity; anything unknown gets the "none" colours and no
// text.
Look look(const QString& severity)
{
    if (severity == QLatin1String("info"))
        return {"#7c6ef5", "Clock Limit Active"};
    if (severity == QLatin1String("warn"))
        return {"#e07b00", "Performance Reduced"};
    if (severity == QLatin1String("crit"))
        return {"#e03030", "Critical Throttling"};
    if (severity == QLatin1String("none"))
        return {"#4caf7d", "No Throttling"};
    if (severity == QLatin1String("unknown"))
        return {"#8a86a8", "Status Unknown"};
    return {"#4caf7d", ""};
}

// The bullet colour of a severity; anything unknown is shown as a warning.
const char* bullet_colour(const QString& severity)
{
    // The names are checked here first because look() answers an unrecognised severity with green,
    // while a bullet must fall back to orange. "unknown" is not in the list, so its bullet would
    // be orange although its badge is grey.
    for (const char* known : {"none", "info", "warn", "crit"})
        if (severity == QLatin1String(known))
            return look(severity).colour;
    return look(QStringLiteral("warn")).colour;
}

QLabel* plain_label(QWidget* parent)
{
    auto* l = new QLabel(parent);
    // QLabel's default guesses the format from the content, so a summary or detail that looks like
    // markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

ThrottlePanel::ThrottlePanel(QWidget* parent) : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    _badge = plain_label(this);
    _badge->setAlignment(Qt::AlignCenter);
    root->addWidget(_badge);

    _summary = plain_label(this);
    _summary->setWordWrap(true);
    _summary->setAlignment(Qt::AlignCenter);
    _summary->setStyleSheet(QStringLiteral("color: #aaa; %1 font-size: 12px;").arg(QLatin1String(FONT)));
    root->addWidget(_summary);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #2a2445; background: #2a2445; border: none; max-height: 1px;"));
    root->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(cards::scroll_style());
    auto* content = new QWidget(scroll);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    _details = new QVBoxLayout(content);
    _details->setContentsMargins(0, 0, 0, 0);
    _details->setSpacing(6);
    // The stretch stays the last item and pushes the bullets to the top. _add_bullet() and
    // _clear_bullets() both count on it being there.
    _details->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll, 1);

    _footer = plain_label(this);
    _footer->setAlignment(Qt::AlignCenter);
    _footer->setStyleSheet(QStringLiteral("color: #9a94c8; %1 font-size: 10px;").arg(QLatin1String(FONT)));
    _footer->setText(QLatin1String(NVML_FOOTER));
    root->addWidget(_footer);

    // Until the first state arrives nothing is known either.
    _set_status(QStringLiteral("unknown"), QLatin1String(WAITING_SUMMARY));
}

void ThrottlePanel::update_state(const throttle::ThrottleState& state)
{
    const QString severity = state.severity();
    // Cleared before the early return below, or the bullets of an earlier state would stay on show
    // under "Status Unknown".
    _clear_bullets();
    if (!state.supported) {
        // Nothing can be known without detection: no green headline.
        _set_status(QStringLiteral("unknown"), state.summary);
        _footer->setText(QLatin1String(UNAVAILABLE_FOOTER));
        return;
    }
    _set_status(severity, state.summary);
    _footer->setText(QLatin1String(NVML_FOOTER));
    for (const QString& d : state.details)
        _add_bullet(d, severity);
    // The filler bullet is green whatever the severity: a "warn" state without details has an
    // orange badge above a green "No additional details."
    if (state.details.isEmpty())
        _add_bullet(severity == QLatin1String("none") ? QStringLiteral("All systems nominal.")
                                                      : QStringLiteral("No additional details."),
                    QStringLiteral("none"));
}

void ThrottlePanel::_set_status(const QString& severity, const QString& summary)
{
    // _badge_severity starts empty, which differs from any text, so the constructor's call does
    // style the badge. The summary is set outside this check because it can change while the
    // severity stays.
    if (_badge_severity != severity) {
        const Look l = look(severity);
        _badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 8px;"
                                             " padding: 10px; %3 font-size: 15px; font-weight: bold;")
                                  .arg(QLatin1String(l.colour), QLatin1String(BADGE_BG), QLatin1String(FONT)));
        _badge->setText(QString::fromUtf8(l.badge));
        _badge_severity = severity;
    }
    _summary->setText(summary);
}

void ThrottlePanel::_add_bullet(const QString& text, const QString& severity)
{
    QLabel* b = plain_label(_details->parentWidget());
    b->setWordWrap(true);
    b->setText(QStringLiteral("• ") + text);
    b->setStyleSheet(QStringLiteral("color: %1; %2 font-size: 12px; background: transparent;")
                         .arg(QLatin1String(bullet_colour(severity)), QLatin1String(FONT)));
    // Goes in just before the stretch, which keeps the order of the details: with two bullets
    // present count() is 3 and the new one lands at index 2.
    _details->insertWidget(_details->count() - 1, b);
}

void ThrottlePanel::_clear_bullets()
{
    // Stops when only the stretch is left. takeAt() merely detaches an item, so widget and item
    // are both deleted here, the widget first because it is reached through the item.
    while (_details->count() > 1) {
        QLayoutItem* item = _details->takeAt(0);
        delete item->widget();
        delete item;
    }
}
