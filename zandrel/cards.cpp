/*
 * Builds the frameless cards and the About and Quit dialogs that stand on them. A dialog is
 * constructed empty and filled by init(), where each subclass first calls the base version,
 * because that creates the _wrap widget its layout and labels go into. The buttons only accept or
 * reject the dialog, so its result carries the answer to whoever opened it. The registry functions
 * each hand out one shared slot holding the builder for the dialog defined here.
 */
#include "zandrel/cards.h"

#include "zandrel/datadirs.h"
#include "zandrel/paths.h"
#include "zandrel/registry.h"
#include "zandrel/user_images.h"
#include "zandrel/version.h"

#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Pixel sizes keep the text in step with the paddings and heights, which are also in pixels,
// whatever the font DPI.
QFont inter(int px, bool bold = false)
{
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// The colour goes into the style sheet as literal text, since re-skinning works on those literals.
// The parent owns the label.
QLabel* card_label(const QString& text, const char* colour, int px, bool bold, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(inter(px, bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton* card_button(const QString& text, const QString& style, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(inter(12));
    return b;
}

}  // namespace

namespace cards {

// Yellow "#ffff00" weighs about 226 and gets the dark text; blue "#0000ff" weighs about 29 and
// gets white. A weight of exactly 140 also gets white.
QColor contrast_color(const QString& hex_bg)
{
    QColor c(hex_bg);
    // An invalid or empty text counts as black here, so the answer is white.
    if (!c.isValid())
        c = QColor(0, 0, 0);
    const double lum = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
    return lum > 140 ? QColor(QStringLiteral("#1a1a1a")) : QColor(QStringLiteral("#ffffff"));
}

// CardBox uses this for each button that is not its default one; the disabled rule shows while
// such a card is blocked.
QString plain_button_style()
{
    return QStringLiteral(
        "QPushButton { background: #252040; color: #aaa; border: 1px solid #443e70; border-radius: 6px;"
        " padding: 6px 20px; font-family: 'Inter'; font-size: 12px; }"
        " QPushButton:hover { background: #2d2850; color: #fff; }"
        " QPushButton:disabled { background: #1a1630; color: #57527a; border-color: #332e55; }");
}

QString danger_button_style()
{
    return QStringLiteral(
        "QPushButton { background: #5a1020; color: #ff6070; border: 1px solid #ff2040; border-radius: 6px;"
        " padding: 6px 20px; font-family: 'Inter'; font-size: 12px; font-weight: bold; }"
        " QPushButton:hover { background: #7a1828; color: #fff; }");
}

}  // namespace cards

// ---------------------------------------------------------------------------

namespace registry {

// The slot is created on the first call and returned by reference, so every caller works on the
// same one. The builder receives the parent widget.
AboutDialogSlot& about_dialog()
{
    static AboutDialogSlot slot([](QWidget* p) -> AboutDialog* { return build<AboutDialog>(p); });
    return slot;
}

QuitDialogSlot& quit_dialog()
{
    static QuitDialogSlot slot([](QWidget* p) -> QuitDialog* { return build<QuitDialog>(p); });
    return slot;
}

}  // namespace registry

// ---------------------------------------------------------------------------

CardDialog::CardDialog(QWidget* parent) : QDialog(parent) {}

// Kept out of the constructor because a virtual call there would not reach a subclass's override.
// It installs the dialog's layout, so it is to run once per dialog and before the first show.
void CardDialog::init()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    // Leaves the corners outside the rounded border see-through instead of filled with the window
    // colour.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _wrap = new QWidget(this);
    // The style rule below selects by this name. That keeps the background and border on the card
    // itself, where a plain QWidget rule would also reach its child widgets.
    _wrap->setObjectName(QStringLiteral("wrap"));
    // Lets a plain QWidget draw the background its style sheet gives it.
    _wrap->setAttribute(Qt::WA_StyledBackground);
    _wrap->setStyleSheet(
        QStringLiteral("QWidget#wrap { background: #1a1630; border: 1px solid #443e70; border-radius: 12px; }"));
    outer->addWidget(_wrap);
}

AboutDialog::AboutDialog(QWidget* parent) : CardDialog(parent) {}

// The order decides: an icon in the data directory wins over the one datadirs finds. Directories
// with that name are passed over, but whether the file holds an image is left to the caller.
QString AboutDialog::logo_path()
{
    const QStringList candidates{paths::data_dir() + QStringLiteral("/assets/icon.png"),
                                 datadirs::path(QStringLiteral("assets/icon.png"))};
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return {};
}

void AboutDialog::init()
{
    CardDialog::init();
    auto* lay = new QVBoxLayout(_wrap);
    lay->setContentsMargins(32, 24, 32, 24);
    lay->setSpacing(10);

    _logo = new QLabel(_wrap);
    _logo->setAlignment(Qt::AlignCenter);
    _logo->setStyleSheet(QStringLiteral("background: transparent;"));
    if (const QString lp = logo_path(); !lp.isEmpty()) {
        const QPixmap pm = user_images::read_pixmap(lp);
        // Without a file, or with one that does not decode, the label stays empty but is still
        // created, so logo_label() is valid after init(). The picture is scaled to 96 pixels high
        // and keeps its proportions.
        if (!pm.isNull())
            _logo->setPixmap(pm.scaledToHeight(96, Qt::SmoothTransformation));
    }
    lay->addWidget(_logo);

    _title = card_label(QStringLiteral("Zandrel"), "#ffffff", 16, true, _wrap);
    lay->addWidget(_title);
    _version = card_label(QStringLiteral("v") + QLatin1String(version::CORE_VERSION), "#7c6ef5", 12, false, _wrap);
    lay->addWidget(_version);
    _description = card_label(QStringLiteral("Linux hardware monitor for dedicated display panels.\n"
                                             "CPU temp · CPU usage · RAM · GPU temp · GPU fan · GPU VRAM"),
                              "#aaaacc", 12, false, _wrap);
    _description->setWordWrap(true);
    lay->addWidget(_description);

    auto* sep = new QFrame(_wrap);
    sep->setFixedHeight(1);
    sep->setStyleSheet(QStringLiteral("background:#332e55;"));  // the re-skin finds separators by this text
    lay->addWidget(sep);

    lay->addSpacing(4);
    auto* close = card_button(QStringLiteral("Close"), cards::plain_button_style(), _wrap);
    // The card asks nothing, so closing it by the button counts as accepted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(close, 0, Qt::AlignHCenter);
}

QuitDialog::QuitDialog(QWidget* parent) : CardDialog(parent) {}

void QuitDialog::init()
{
    CardDialog::init();
    auto* lay = new QVBoxLayout(_wrap);
    lay->setContentsMargins(28, 24, 28, 24);
    lay->setSpacing(14);
    lay->addWidget(card_label(QStringLiteral("Quit Zandrel"), "#ffffff", 14, true, _wrap));
    lay->addWidget(card_label(QStringLiteral("Close the application?"), "#aaaacc", 12, false, _wrap));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    _cancel_btn = card_button(QStringLiteral("Cancel"), cards::plain_button_style(), _wrap);
    _quit_btn = card_button(QStringLiteral("Quit"), cards::danger_button_style(), _wrap);
    // Cancel gives the same result as Escape. Nothing quits here: the opener has to act on an
    // accepted result.
    connect(_cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(_quit_btn, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(_cancel_btn);
    row->addWidget(_quit_btn);
    lay->addLayout(row);
}
