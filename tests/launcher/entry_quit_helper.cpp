// The program's entry, unchanged, for tests that end a run the way a user
// does: once the file named by ZANDREL_QUIT_FILE exists, the main window is
// asked to close, which (without a tray) quits like the Quit card.
#include "launcher/entry.h"
#include "zandrel/window.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

void close_main_window_on_request()
{
    const QString file = qEnvironmentVariable("ZANDREL_QUIT_FILE");
    if (file.isEmpty())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [file] {
        if (!QFileInfo::exists(file))
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<Zandrel*>(w))
                window->close();
    });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(close_main_window_on_request)

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
