#include "zandrel_pro/one_time_notice.h"

#include "zandrel/paths.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* const DIALOG_STYLE =
    "QDialog { background: #1a1630; color: #ccc; font-family: Inter; }"
    "QLabel { color: #ccc; font-size: 12px; }";

}  // namespace

const char* const NOTICE_MAIN_BUTTON_STYLE =
    "QPushButton { background: #7c6ef5; color: #fff; font-weight: bold; border: none;"
    " border-radius: 4px; padding: 6px 16px; }"
    "QPushButton:hover { background: #9080ff; }";

QString OneTimeNotice::sentinel_path() const
{
    return paths::config_dir() + QLatin1Char('/') + _marker_name;
}

bool OneTimeNotice::already_shown() const
{
    const QFileInfo fi(sentinel_path());
    return fi.exists() || fi.isSymLink();
}

void OneTimeNotice::mark_shown() const
{
    paths::make_dirs(paths::config_dir());
    paths::touch(sentinel_path());
}

NoticeDialog OneTimeNotice::dialog(QWidget* parent, const QString& title, int min_width, const QString& message) const
{
    NoticeDialog n;
    n.dialog = new QDialog(parent);
    n.dialog->setAttribute(Qt::WA_DeleteOnClose);
    n.dialog->setWindowModality(Qt::ApplicationModal);
    n.dialog->setWindowTitle(title);
    n.dialog->setMinimumWidth(min_width);
    n.dialog->setStyleSheet(QString::fromUtf8(DIALOG_STYLE));

    n.column = new QVBoxLayout(n.dialog);
    n.column->setContentsMargins(20, 20, 20, 20);
    n.column->setSpacing(12);

    auto* msg = new QLabel(n.dialog);
    msg->setTextFormat(Qt::RichText);
    msg->setWordWrap(true);
    msg->setText(message);
    n.column->addWidget(msg);

    QObject::connect(n.dialog, &QDialog::finished, n.dialog, [notice = *this] { notice.mark_shown(); });
    return n;
}
