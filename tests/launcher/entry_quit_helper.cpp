// The program's entry, unchanged, with two ways in for tests of the whole
// program (this helper is built with the tests only; the shipped program has
// neither):
// - once the file named by ZANDREL_QUIT_FILE exists, the main window is asked
//   to close, which (without a tray) quits like the Quit card;
// - ZANDREL_CONTROL_FIFO names a FIFO (made by the test) read one line at a
//   time: "set <key> <value>" changes a setting as the settings panel would
//   ("true" and "false" are booleans, a decimal number an integer, anything
//   else a text); "block <ms>" holds the GUI thread that long (a frozen
//   window); "accept" accepts the modal dialog on screen (the first-run
//   choice); "show <class>" sends a show event to every widget of that class
//   (what opening its tab runs: the record tabs read their files); "texts
//   <path>" writes the text and tooltip of every visible label of the
//   windows into the file at <path>, one a line; these two wait for the
//   main window to show; "raise <signal>" sends the program a signal from
//   its GUI thread (right after a "set", while the change waits for its
//   save); "settings" opens (or closes) the settings panel as Ctrl+, does,
//   once the window is full screen;
//   "places <path>" waits for the panel to stand still, open, then writes
//   where it and its tab buttons are on the screen into the file at <path>
//   ("panel x y w h", "tab <title> x y w h" per tab in their order, then
//   "current <title>" for the tab shown); "alert <sensor> <warn|crit> <text>"
//   raises an alert pop-up on the window's screen, as a reading would.
#include "launcher/entry.h"
#include "launcher/tab_rows.h"
#include "zandrel/config.h"
#include "zandrel/settings.h"
#include "zandrel/window.h"
#include "zandrel_pro/ui/alert_overlay.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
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

QByteArray rect_text(const QWidget* w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()) + ' ' + QByteArray::number(w->width()) + ' '
        + QByteArray::number(w->height());
}

// Where the open settings panel and its tab buttons are; nothing while the
// panel is closed or still sliding.
std::optional<QByteArray> places(Zandrel* window)
{
    static QByteArray last;
    const auto* panel = window ? window->findChild<SettingsSidebar*>() : nullptr;
    const TabRows* rows = panel ? panel->findChild<TabRows*>() : nullptr;
    if (!panel || !panel->isVisible() || !rows || !rows->isVisible())
        return std::nullopt;
    // Open: its right edge on the window's.
    if (panel->width() == 0 || panel->mapTo(window, QPoint(panel->width(), 0)).x() != window->width())
        return std::nullopt;
    QByteArray out = "panel " + rect_text(panel) + '\n';
    QByteArray current;
    for (const QPushButton* b : rows->buttons()) {
        if (!b->isVisible())
            continue;
        out += "tab " + b->text().toUtf8() + ' ' + rect_text(b) + '\n';
        if (b->isChecked())
            current = "current " + b->text().toUtf8() + '\n';
    }
    out += current;
    // Standing still: as it was at the last look.
    const bool still = out == last;
    last = out;
    if (!still)
        return std::nullopt;
    return out;
}

// Carries out one line; false when it must wait for the main window.
bool apply(const QByteArray& line)
{
    const QStringList words = QString::fromUtf8(line).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Zandrel* window = main_window();
    if (words.value(0) == QLatin1String("accept")) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
        return true;
    }
    if ((words.value(0) == QLatin1String("show") || words.value(0) == QLatin1String("texts")
         || words.value(0) == QLatin1String("settings"))
        && !(window && window->isVisible()))
        return false;
    if (words.value(0) == QLatin1String("alert") && words.size() >= 4) {
        if (!(window && window->isVisible()))
            return false;
        const bool crit = words[2] == QLatin1String("crit");
        AlertOverlay::show_alert(alert::AlertMessage{words[1], words.mid(3).join(QLatin1Char(' ')), 0.0,
                                                     crit ? alert::Severity::CRIT : alert::Severity::WARN},
                                 window->screen());
        return true;
    }
    if (words.value(0) == QLatin1String("settings")) {
        if (!window->isFullScreen())
            return false;  // placed on its screen first, as a user sees it
        window->toggle_settings();
        return true;
    }
    if (words.size() == 2 && words[0] == QLatin1String("places")) {
        const std::optional<QByteArray> out = places(window);
        if (!out)
            return false;
        QSaveFile f(words[1]);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(*out);
            f.commit();
        }
        return true;
    }
    if (words.size() == 3 && words[0] == QLatin1String("set") && window)
        window->config().set(words[1], parse_value(words[2]));
    if (words.size() == 2 && words[0] == QLatin1String("block"))
        QThread::msleep(words[1].toULong());
    if (words.size() == 2 && words[0] == QLatin1String("show")) {
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->inherits(words[1].toLatin1().constData())) {
                QShowEvent shown;
                QCoreApplication::sendEvent(w, &shown);
            }
        }
    }
    if (words.size() == 2 && words[0] == QLatin1String("texts")) {
        QByteArray out;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QLabel* l : top->findChildren<QLabel*>()) {
                if (!l->isVisible())
                    continue;
                out += l->text().toUtf8() + '\n';
                if (!l->toolTip().isEmpty())
                    out += l->toolTip().toUtf8() + '\n';
            }
        }
        QSaveFile f(words[1]);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(out);
            f.commit();
        }
    }
    if (words.size() == 2 && words[0] == QLatin1String("raise"))
        ::raise(words[1].toInt());
    return true;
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
    // Lines that wait for the main window are tried again until it shows.
    const auto drain = [pending] {
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0 && apply(pending->left(end)))
            pending->remove(0, end + 1);
    };
    auto partial = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, [fd, partial, pending, drain] {
        char buf[256];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                partial->append(buf, n);
        // "accept" goes first: the lines queued before it may wait for the
        // main window that the dialog holds up.
        qsizetype end;
        while ((end = partial->indexOf('\n')) >= 0) {
            const QByteArray line = partial->left(end + 1);
            partial->remove(0, end + 1);
            if (line.trimmed() == "accept")
                apply(line);
            else
                pending->append(line);
        }
        drain();
    });
    auto* retry = new QTimer(QCoreApplication::instance());
    QObject::connect(retry, &QTimer::timeout, drain);
    retry->start(100);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(close_main_window_on_request)
Q_COREAPP_STARTUP_FUNCTION(read_control_fifo)

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
