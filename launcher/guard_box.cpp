/*
 * Tells the user why start-up stops, in a message box or, where none can be shown, on standard
 * error. texts() holds the wording once; build() turns it into a box and plain_text() into lines
 * for a terminal. show() prepares the environment and arguments, checks the display, creates a
 * QApplication if there is none, and returns the answer.
 */
#include "launcher/guard_box.h"

#include "zandrel/app.h"
#include "zandrel/test_switches.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

namespace guard_box {

namespace {

// The box's text (rich text) and informative text.
struct Texts {
    QString text;
    QString informative;
};

Texts texts(Box box, const Holder& holder)
{
    // Lock path and user name go into rich text, so they are escaped, or a "<" in them would be
    // read as markup.
    if (box == Box::OtherUser)
        return {QStringLiteral("<b>Zandrel Pro cannot start: another user's process holds its lock.</b><br><br>")
                    + QStringLiteral("The lock file %1 is held by process %2 of the user %3.")
                          .arg(holder.lock.toHtmlEscaped())
                          .arg(holder.pid)
                          .arg(holder.user.toHtmlEscaped()),
                QStringLiteral("That process must end first: that user or an administrator can end it.")};
    if (box == Box::AlreadyRunning)
        return {QStringLiteral("<b>Zandrel Pro is already running.</b>"),
                QStringLiteral("Check your system tray or taskbar.")};
    return {QStringLiteral("<b>Zandrel (free) is already running.</b><br><br>Pro cannot start while the free app is "
                           "open: they share the same sensor loop and window.<br><br>Close the free app from its "
                           "system tray, then relaunch Pro."),
            QStringLiteral("If you installed the free app via Flatpak or your package manager and no longer need "
                           "it, you can uninstall it: Pro includes all free features.")};
}

void to_stderr(Box box, const Holder& holder)
{
    const QByteArray out = plain_text(box, holder).toLocal8Bit();
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
    std::fflush(stderr);
}


}  // namespace

std::unique_ptr<QMessageBox> build(Box box, const Holder& holder)
{
    auto b = std::make_unique<QMessageBox>();
    b->setWindowTitle(QStringLiteral("Zandrel Pro"));
    b->setIcon(box == Box::AlreadyRunning ? QMessageBox::Information : QMessageBox::Warning);
    b->setTextFormat(Qt::RichText);
    const Texts t = texts(box, holder);
    b->setText(t.text);
    b->setInformativeText(t.informative);
    if (box != Box::FreeApp) {
        b->setStandardButtons(QMessageBox::Ok);
    } else {
        b->addButton(QString::fromUtf8(RELAUNCH_LABEL), QMessageBox::AcceptRole);
        b->setEscapeButton(b->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    }
    return b;
}

// The order matters: line breaks are converted before the other tags are dropped, and escapes are
// undone only after that, or a "<" from a name would be taken for a tag. "&amp;" comes last, so
// that "&amp;lt;" ends as "&lt;" and not as "<".
QString plain_text(Box box, const Holder& holder)
{
    const Texts t = texts(box, holder);
    QString plain = t.text;
    plain.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    // The markup's escapes back to the text they stand for.
    plain.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return plain + QLatin1Char('\n') + t.informative + QLatin1Char('\n');
}

bool show(Box box, const std::vector<QByteArray>& args, const Holder& holder)
{
    // This text goes to standard error whether or not a box follows; the others go there only when
    // no box is shown, so each is written at most once.
    if (box == Box::OtherUser)
        to_stderr(box, holder);

    // The same defaults the core's start-up applies, so that the box goes
    // where the monitor would.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // An empty DISPLAY counts as missing here, while an empty QT_QPA_PLATFORM above is left as it
    // is.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("DISPLAY", ":0");

    // Qt takes its own options out of the list it is given: it gets a copy.
    static std::vector<QByteArray> storage;
    // Static because QApplication keeps referring to argc and argv for as long as it lives; the
    // pointers lead into `storage`, which has to last as long.
    static std::vector<char*> argv;
    static int argc = 0;
    storage = args;
    argv.clear();
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    // Counted before the closing null pointer is added, which argc must not include.
    argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    // Qt aborts when it cannot reach its display: ask first.
    if (!app::display_reachable(argc, argv.data())) {
        if (box != Box::OtherUser)
            to_stderr(box, holder);
        return false;
    }
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance())
        own = std::make_unique<QApplication>(argc, argv.data());
    app::release_display_probe();

    std::unique_ptr<QMessageBox> b = build(box, holder);
    bool accepted = false;
    if (const std::optional<bool> answer = test_switches::box_answer()) {
        if (box != Box::OtherUser)
            to_stderr(box, holder);
        accepted = *answer;
    } else {
        b->exec();
        const QAbstractButton* clicked = b->clickedButton();
        // Ok has the accept role as well, so the role alone is not enough: only the free-app box
        // offers a relaunch.
        accepted = clicked && b->buttonRole(const_cast<QAbstractButton*>(clicked)) == QMessageBox::AcceptRole
                   && box == Box::FreeApp;
    }
    // The box is a widget and has to be gone before `own` destroys the application on return.
    b.reset();
    return accepted;
}

}  // namespace guard_box
