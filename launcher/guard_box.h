#pragma once
// The two message boxes of the instance guards, both titled "Zandrel Pro":
// the already-running box and the box that offers to close a running base
// edition. They come up before the program's Qt application exists, so a
// box makes one of its own for the time it is shown; the process ends or is
// replaced right after.
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QMessageBox;

namespace guard_box {

enum class Box { AlreadyRunning, FreeApp };

// The label of the base-edition box's accept button ("&&" shows as "&").
inline constexpr char RELAUNCH_LABEL[] = "Close free app && relaunch";

// The box, built (needs a Qt application), not shown.
std::unique_ptr<QMessageBox> build(Box box);

// The box's texts as plain lines, as written on standard error when no box
// can be shown.
QString plain_text(Box box);

// Shows the box modally; true when "Close free app && relaunch" was chosen.
// `args` are the program's arguments (for the Qt application and its
// platform options). Without a reachable display the box's text goes to
// standard error instead and the answer is no.
//
// While ZANDREL_TEST is set, ZANDREL_TEST_BOX_ANSWER ("accept" or "cancel")
// answers the box after it was built, in place of a user; its text goes to
// standard error as well.
bool show(Box box, const std::vector<QByteArray>& args);

}  // namespace guard_box
