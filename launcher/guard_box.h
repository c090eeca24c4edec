#pragma once
// The message boxes of the instance guards, all titled "Zandrel Pro": the
// already-running box, the box that offers to close a running base edition,
// and the box that names another user's process holding a lock. They come up before the program's Qt application exists, so a
// box makes one of its own for the time it is shown; the process ends or is
// replaced right after.
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QMessageBox;

namespace guard_box {

enum class Box { AlreadyRunning, FreeApp, OtherUser };

// What the OtherUser box names: the lock file and the process that holds
// it, with its user's name.
struct Holder {
    QString lock;
    qint64 pid = 0;
    QString user;
};

// The label of the base-edition box's accept button ("&&" shows as "&").
inline constexpr char RELAUNCH_LABEL[] = "Close free app && relaunch";

// The box, built (needs a Qt application), not shown. `holder` serves the
// OtherUser box only.
std::unique_ptr<QMessageBox> build(Box box, const Holder& holder = {});

// The box's texts as plain lines, as written on standard error when no box
// can be shown.
QString plain_text(Box box, const Holder& holder = {});

// Shows the box modally; true when "Close free app && relaunch" was chosen.
// `args` are the program's arguments (for the Qt application and its
// platform options). Without a reachable display the box's text goes to
// standard error instead and the answer is no. The OtherUser box's text
// goes to standard error as well, box or not: the terminal of a start that
// cannot go on says why.
//
// While ZANDREL_TEST is set, ZANDREL_TEST_BOX_ANSWER ("accept" or "cancel")
// answers the box after it was built, in place of a user; its text goes to
// standard error as well.
bool show(Box box, const std::vector<QByteArray>& args, const Holder& holder = {});

}  // namespace guard_box
