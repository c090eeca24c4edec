/*
 * Builds one static, scrolling column of help text and buttons. The constructor does the whole
 * job: a scroll area fills the panel, a content widget inside it carries the column, and the
 * column is filled from top to bottom with labels from _section and _body and buttons made in
 * place or by _link_btn. Whether the build has a site is asked once, and the answer governs two
 * separate blocks of the page. No pointer to a built widget is kept: Qt's parent chain owns them.
 * Link buttons act by themselves, while About leaves the panel as a signal for its owner to
 * handle.
 */
#include "zandrel_pro/ui/help_panel.h"

#include "zandrel/card_box.h"
#include "zandrel_pro/site.h"
#include "zandrel_pro/ui/link_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The selector names one object, so the transparent background does not spread to the labels and
// buttons inside. It has to match the object name given to the content widget in the constructor.
const char* const CONTENT_STYLE = "QWidget#helpContent { background: transparent; }";
// Declarations without a selector style the label they are set on. The top margin comes on top of
// the column's 4 px spacing and sets a section apart from the text before it.
const char* const SECTION_STYLE =
    "color: #a89cf7; font-size: 11pt; font-weight: bold; margin-top: 14px; margin-bottom: 2px;";
const char* const BODY_STYLE = "color: #ccc;";
// These rules apply through the object name faqBtn; if the name set in the constructor changes,
// the button falls back to its unstyled look.
const char* const FAQ_BUTTON_STYLE =
    "QPushButton#faqBtn { background: #5f52c9; color: #fff; border: none; border-radius: 8px; padding: 14px 24px;"
    " font-size: 14px; font-weight: bold; text-align: center; }"
    "QPushButton#faqBtn:hover { background: #7264e0; }"
    "QPushButton#faqBtn:pressed { background: #4c419e; }"
    "QPushButton#faqBtn:disabled { background: #4a4570; color: #cfcbe6; }";
const char* const ABOUT_BUTTON_STYLE =
    "QPushButton { background: #2a2545; color: #a89cf7; border: 1px solid #3d3660; border-radius: 6px;"
    " padding: 8px 14px; font-size: 13px; }"
    "QPushButton:hover { background: #352f5e; }";
const char* const LINK_BUTTON_STYLE =
    "QPushButton { background: #2a2545; color: #a89cf7; border: 1px solid #3d3660; border-radius: 6px;"
    " padding: 6px 14px; text-align: left; }"
    "QPushButton:hover { background: #352f5e; }";

// Rich text for _body: an ampersand meant to be seen is written as an entity, and line breaks are
// tags. Adjacent literals join with nothing between them, so a line that ends inside a sentence
// carries its own trailing blank.
const char* const GETTING_STARTED =
    "1. <b>Fan speeds</b>: enable once in Settings - Sensors. A one-time pkexec prompt loads the fan sensor "
    "drivers, at every boot from then on, and gives your account the chipset's SMBus for the memory-module "
    "temperatures. Switching it off removes both from the next boot on; the drivers already loaded stay until "
    "then."
    "<br><br>"
    "2. <b>CPU power</b>: enable in Settings - Sensors. Lets your account read the processor's RAPL energy counter "
    "(Intel, and AMD since Zen), a power sensor the kernel keeps from users because it is a side channel "
    "(PLATYPUS). Switching it off closes it again."
    "<br><br>"
    "3. <b>Sessions</b>: a session starts by itself with the first sensor reading. In the Sessions tab, hit "
    "Save &amp; New Session to save the running session and start the next; the running session is also saved when "
    "Zandrel quits. A JSON log is saved to <code>$XDG_DATA_HOME/zandrel/sessions/</code> "
    "(<code>~/.local/share/zandrel/sessions/</code> when XDG_DATA_HOME is not set).";

// The arrows are written as numeric entities, 8592 for left and 8594 for right, which keeps the
// source plain ASCII.
const char* const SHORTCUTS =
    "<b>Ctrl+,</b>: open or close the settings. <b>Tab</b> and <b>Shift+Tab</b> go through them, <b>Enter</b> or "
    "<b>Space</b> acts, the arrow keys pick. <b>Esc</b> closes an open list, then the settings.<br>"
    "<b>Ctrl+Win+&#8592; / &#8594;</b>: move the dashboard to the previous or next monitor.<br><br>"
    "<b>Burn-in overlay</b> (Burn-in tab - Preview now):<br>Any key or click closes the overlay early.<br><br>"
    "<b>Smart Alert</b>: no interaction needed. It pops up where it hides none of the dashboard's values when the "
    "GPU or CPU reaches a danger threshold, and says how hot it is now. When more alerts are up than fit, the "
    "one shown names the others, which take turns; a warning never hides a critical alert. A click closes one.";

// An entry is a bold question, one break, then the answer; two breaks part it from the next entry.
const char* const FAQ =
    "<b>CPU FAN gauge shows &#8212;</b><br>No CPU fan is readable yet: turn on fan speeds in Settings - Sensors, then "
    "pick the channel of your CPU cooler fan in the CPU fan sensor dropdown. A fan whose chip gives no maximum is "
    "shown in RPM."
    "<br><br>"
    "<b>FPS not showing</b><br>Turn on <i>Auto-capture FPS in games</i> in the FPS tab, restart Steam once, then "
    "launch the game from Steam (this needs a build of Zandrel that ships MangoHud 0.7 or newer; the FPS tab says "
    "when this one does not). A game started another way needs ZANDREL_FPS=1 and MANGOHUD_CONFIGFILE pointing at Zandrel's "
    "<code>mangohud.conf</code> (<code>~/.config/zandrel/mangohud.conf</code> by default) in its launch options."
    "<br><br>"
    "<b>App crashes after GPU driver update</b><br>The Crash Black Box logs the last 60 s of sensor data before the "
    "crash. Open the <b>Crashes</b> tab to review it."
    "<br><br>"
    "<b>Session CSV export is empty</b><br>The export holds saved sessions only. The running session is saved when "
    "you hit Save &amp; New Session in the Sessions tab, or when Zandrel quits.";

}  // namespace

// The order of the calls that add to the column is the order on the page, so a new section goes
// where it should be read.
HelpPanel::HelpPanel(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the tab. Without it the content would keep its own size
    // and the wrapped texts would not reflow when the window is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(cards::scroll_style());
    outer->addWidget(scroll);

    // Made without a parent because setWidget hands it to the scroll area, which deletes it.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("helpContent"));
    content->setStyleSheet(QString::fromLatin1(CONTENT_STYLE));
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which switches the content's background filling on; set
    // earlier, this would be undone.
    content->setAutoFillBackground(false);

    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(4);

    // The helpers make their labels as children of the panel; adding them to this layout moves
    // them under the content widget, so they scroll with it.
    lay->addWidget(_section(QStringLiteral("Getting started")));
    lay->addWidget(_body(QString::fromUtf8(GETTING_STARTED)));
    lay->addWidget(_section(QStringLiteral("Keyboard shortcuts")));
    lay->addWidget(_body(QString::fromUtf8(SHORTCUTS)));
    lay->addWidget(_section(QStringLiteral("FAQ")));
    lay->addWidget(_body(QString::fromUtf8(FAQ)));

    // The product site's links only where the build has a site.
    const bool has_site = site::configured();
    if (has_site) {
        lay->addSpacing(12);
        auto* faq = new QPushButton(QStringLiteral("Full FAQ on ") + site::host(), content);
        faq->setObjectName(QStringLiteral("faqBtn"));
        faq->setStyleSheet(QString::fromLatin1(FAQ_BUTTON_STYLE));
        faq->setMinimumHeight(52);
        faq->setCursor(Qt::PointingHandCursor);
        // The fragment is appended as it stands, so the start page's address must not carry a
        // fragment of its own.
        const QString faq_url = site::start_page() + QStringLiteral("#faq");
        // The button is also the connection's context, so the connection ends with it. The address
        // is captured by value because the local is gone by the time of a click, and the button
        // serves as parent of the dialog open_url shows when nothing could open the link.
        connect(faq, &QPushButton::clicked, faq, [faq, faq_url] { link_utils::open_url(faq, faq_url); });
        lay->addWidget(faq);
    }

    lay->addSpacing(8);
    lay->addWidget(_section(QStringLiteral("In-app")));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* about = new QPushButton(QStringLiteral("About"), content);
    about->setStyleSheet(QString::fromLatin1(ABOUT_BUTTON_STYLE));
    about->setCursor(Qt::PointingHandCursor);
    // Signal to signal: the click is passed on with its checked argument dropped.
    connect(about, &QPushButton::clicked, this, &HelpPanel::show_about);
    row->addWidget(about);
    // Takes the rest of the row, so that the button keeps its natural width at the left.
    row->addStretch();
    lay->addLayout(row);

    if (has_site) {
        lay->addSpacing(8);
        lay->addWidget(_section(QStringLiteral("Support & links")));
        lay->addWidget(_link_btn(site::host() + QStringLiteral(" - product page"), site::start_page()));
        // The mailto scheme is among those is_openable accepts. An address with another scheme,
        // such as ftp, would go straight to the copy dialog.
        lay->addWidget(_link_btn(QStringLiteral("Email support"), QStringLiteral("mailto:") + site::support_address()));
    }
    // Takes up spare height at the bottom; without it a tall tab would spread the sections apart.
    lay->addStretch();
}

QLabel* HelpPanel::_section(const QString& title)
{
    auto* l = new QLabel(this);
    // Fixed, because the default format guesses: a title that looks like markup would be rendered
    // instead of shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setText(title);
    l->setStyleSheet(QString::fromLatin1(SECTION_STYLE));
    l->setIndent(0);  // flush with the body text under it
    return l;
}

QLabel* HelpPanel::_body(const QString& text)
{
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::RichText);
    // The line height, 1.6 times the normal one, is a property of rich-text blocks and so sits in
    // a wrapper here, not in BODY_STYLE. The text goes in unescaped: callers pass finished markup.
    l->setText(QStringLiteral("<div style='line-height:160%'>") + text + QStringLiteral("</div>"));
    l->setWordWrap(true);
    l->setStyleSheet(QString::fromLatin1(BODY_STYLE));
    // Lets users copy paths and variable names. It replaces the label's default flags, so a
    // hyperlink placed in the text would not react to clicks.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A push button takes a single ampersand in its label for a keyboard mnemonic, so one meant to be
// seen has to be doubled. The address is copied into the click handler and outlives the caller's
// string.
QPushButton* HelpPanel::_link_btn(const QString& label, const QString& url)
{
    auto* b = new QPushButton(label, this);
    b->setStyleSheet(QString::fromLatin1(LINK_BUTTON_STYLE));
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, b, [b, url] { link_utils::open_url(b, url); });
    return b;
}
