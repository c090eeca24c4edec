// The program's entry, unchanged, with two ways in for tests of the whole
// program (this helper is built with the tests only; the shipped program has
// neither):
// - once the file named by ZANDREL_QUIT_FILE exists, the main window is asked
//   to close, which (without a tray) quits like the Quit card;
// - ZANDREL_CONTROL_FIFO names a FIFO (made by the test) read one line at a
//   time: "set <key> <value>" changes a setting as the settings panel would
//   ("true" and "false" are booleans, a decimal number an integer, anything
//   else a text); "block <ms>" holds the GUI thread that long (a frozen
//   window); "raise <signal>" sends the program a signal from its GUI
//   thread (right after a "set", while the change waits for its save).
#include "launcher/entry.h"
#include "zandrel/config.h"
#include "zandrel/window.h"

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

Zandrel* main_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Zandrel*>(w))
            return window;
    return nullptr;
}

void close_main_window_on_request()
{
    const QString file = qEnvironmentVariable("ZANDREL_QUIT_FILE");
    if (file.isEmpty())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [file] {
        if (!QFileInfo::exists(file))
            return;
        if (Zandrel* window = main_window())
            window->close();
    });
    timer->start(50);
}

ConfigValue parse_value(const QString& text)
{
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (ok)
        return n;
    return text;
}

void apply(const QByteArray& line)
{
    const QStringList words = QString::fromUtf8(line).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Zandrel* window = main_window();
    if (words.size() == 3 && words[0] == QLatin1String("set") && window)
        window->config().set(words[1], parse_value(words[2]));
    if (words.size() == 2 && words[0] == QLatin1String("block"))
        QThread::msleep(words[1].toULong());
    if (words.size() == 2 && words[0] == QLatin1String("raise"))
        ::raise(words[1].toInt());
}

void read_control_fifo()
{
    const QByteArray path = qgetenv("ZANDREL_CONTROL_FIFO");
    if (path.isEmpty())
        return;
    // Open for reading and writing, so a test's writer closing its end is no
    // end of file here.
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, [fd, pending] {
        char buf[256];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                pending->append(buf, n);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            apply(pending->left(end));
            pending->remove(0, end + 1);
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(close_main_window_on_request)
Q_COREAPP_STARTUP_FUNCTION(read_control_fifo)

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
