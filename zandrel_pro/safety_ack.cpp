/*
 * Shows the safety acknowledgement through the shared notice: check_and_maybe_show tests the
 * marker and hands on to show_safety_dialog, which builds the card, adds its button and shows it.
 * The marker is written by the card's own finish handler, not here.
 */
#include "zandrel_pro/safety_ack.h"

#include "zandrel/card_box.h"

namespace safety_ack {

namespace {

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
    CardBox* card = NOTICE.dialog(parent, QStringLiteral("Safety and Liability Acknowledgement"), 520,
                                  QString::fromUtf8(MESSAGE));
    OneTimeNotice::add_main_button(card, QStringLiteral("I understand"));
    // show() returns at once, so the caller gets a card that is still open and must not treat the
    // return as consent.
    card->show();
    return card;
}

QDialog* check_and_maybe_show(QWidget* parent)
{
    if (NOTICE.already_shown())
        return nullptr;
    return show_safety_dialog(parent);
}

}  // namespace safety_ack
