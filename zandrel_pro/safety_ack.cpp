#include "zandrel_pro/safety_ack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace safety_ack {

namespace {

const char* const DIALOG_STYLE =
    "QDialog { background: #1a1630; color: #ccc; font-family: Inter; }"
    "QLabel { color: #ccc; font-size: 12px; }";
const char* const MAIN_BUTTON_STYLE =
    "QPushButton { background: #7c6ef5; color: #fff; font-weight: bold; border: none;"
    " border-radius: 4px; padding: 6px 16px; }"
    "QPushButton:hover { background: #9080ff; }";

const char* const MESSAGE =
    "<b>Zandrel Pro is monitoring and reporting software, not a safety device. It cannot prevent "
    "hardware damage.</b><br><br>The app displays temperature readings, FPS metrics, and alerts based on "
    "sensor data. It does not control your hardware and it cannot shut down your system to protect it. "
    "Do not rely on it as a safety limit or as a substitute for manufacturer-specified safe operating "
    "limits or your own judgement.<br><br>Sensor readings can be wrong or missing. The alert toast may "
    "not appear over fullscreen games in some situations. The Crash Black Box requires the app to be "
    "running and able to write to disk; a hard system lock may prevent any data from being saved."
    "<br><br>Use at your own risk, within the limits permitted by law.";

}  // namespace

QDialog* show_safety_dialog(QWidget* parent)
{
    auto* dlg = new QDialog(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->setWindowTitle(QStringLiteral("Safety and Liability Acknowledgement"));
    dlg->setMinimumWidth(520);
    dlg->setStyleSheet(QString::fromUtf8(DIALOG_STYLE));

    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(12);

    auto* msg = new QLabel(dlg);
    msg->setTextFormat(Qt::RichText);
    msg->setWordWrap(true);
    msg->setText(QString::fromUtf8(MESSAGE));
    lay->addWidget(msg);

    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("I understand"), dlg);
    ok->setStyleSheet(QString::fromUtf8(MAIN_BUTTON_STYLE));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    row->addWidget(ok);
    lay->addLayout(row);

    // The marker is written as the dialog finishes, not when some outer
    // event loop returns: a later quit cannot lose it.
    QObject::connect(dlg, &QDialog::finished, dlg, [] { NOTICE.mark_shown(); });
    dlg->show();
    return dlg;
}

QDialog* check_and_maybe_show(QWidget* parent)
{
    if (NOTICE.already_shown())
        return nullptr;
    return show_safety_dialog(parent);
}

}  // namespace safety_ack
