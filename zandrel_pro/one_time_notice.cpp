/*
 * Keeps a notice to one showing per user through a marker file: already_shown looks for it, dialog
 * builds the card and ties mark_shown to its finishing, and the caller adds buttons and shows the
 * card.
 */
#include "zandrel_pro/one_time_notice.h"

#include "zandrel/card_box.h"
#include "zandrel/paths.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

const char* const NOTICE_MAIN_BUTTON_STYLE =
    "QPushButton { background: #6457d4; color: #fff; font-weight: bold; border: none;"
    " border-radius: 4px; padding: 6px 16px; }"
    "QPushButton:hover { background: #9080ff; }"
    "QPushButton:disabled { background: #252040; color: #57527a; }";

QString OneTimeNotice::sentinel_path() const
{
    return paths::config_dir() + QLatin1Char('/') + _marker_name;
}

bool OneTimeNotice::already_shown() const
{
    const QFileInfo fi(sentinel_path());
    // exists() follows a link and is false when its target is gone, so isSymLink() catches the
    // dangling one.
    return fi.exists() || fi.isSymLink();
}

void OneTimeNotice::mark_shown() const
{
    paths::make_dirs(paths::config_dir());
    paths::touch(sentinel_path());
}

CardBox* OneTimeNotice::dialog(QWidget* parent, const QString& title, int width, const QString& message,
                              bool show_title) const
{
    auto* card = new CardBox(CardBox::Kind::Information, title, QString(), parent, width);
    card->setAttribute(Qt::WA_DeleteOnClose);
    card->setWindowModality(Qt::ApplicationModal);
    card->set_text_format(Qt::RichText);
    card->text_label()->setText(message);
    card->title_label()->setVisible(show_title);

    // The lambda holds its own copy of the notice, so the marker name is there whenever the card
    // finishes.
    QObject::connect(card, &QDialog::finished, card, [notice = *this] { notice.mark_shown(); });
    return card;
}

QPushButton* OneTimeNotice::add_main_button(CardBox* card, const QString& text)
{
    QPushButton* b = card->add_button(text, CardBox::Role::Accept);
    b->setStyleSheet(QString::fromUtf8(NOTICE_MAIN_BUTTON_STYLE));
    return b;
}
