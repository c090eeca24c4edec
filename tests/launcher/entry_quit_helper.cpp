// The program's entry, unchanged, with two ways in for tests of the whole
// program (this helper is built with the tests only; the shipped program has
// neither):
// - once the file named by ZANDREL_QUIT_FILE exists, the main window is asked
//   to close, which (without a tray) quits like the Quit card;
// - ZANDREL_CONTROL_FIFO names a FIFO (made by the test) read one line at a
//   time: "set <key> <value>" changes a setting as the settings panel would
//   ("true" and "false" are booleans, a decimal number an integer, anything
//   else a text); "block <path>" holds the GUI thread until a file is at
//   <path> (a frozen window); "accept" accepts the modal dialog on screen
//   (the first-run choice); "show <class>" builds the settings panel's tabs
//   (as its first opening does) and sends a show event to every widget of
//   that class (what opening its tab runs: the record tabs read their
//   files); "texts
//   <path>" writes the text and tooltip of every visible label of the
//   windows into the file at <path>, one a line; these two wait for the
//   main window to show; "raise <signal>" sends the program a signal from
//   its GUI thread (right after a "set", while the change waits for its
//   save); "click <text>" clicks, as the window system delivers a click, the
//   shown button with that text (a switch, the gear), once the
//   main window shows and the button is on screen (a button in a scrolled
//   page is first scrolled into view); "settings" opens (or closes) the
//   settings panel as Ctrl+, does, once the window is full screen;
//   "places <path>" waits for the panel to stand still, open, then writes
//   where it and its tab buttons are on the screen into the file at <path>
//   ("panel x y w h", "tab <title> x y w h" per tab in their order, then
//   "current <title>" for the tab shown, "scroll <value>" for how far its
//   page is scrolled and "spin x y w h" for its first spin box when that
//   shows whole); "keyboard <path>" writes where the keyboard is into the
//   file at <path> (see keyboard_state); "alert <sensor> <warn|crit> <text>"
//   raises an alert pop-up on the window's screen, as a reading would;
// - ZANDREL_PAINT_COUNT names a file where a thread of the helper writes,
//   ten times a second, how many paint events the main window's widgets have
//   had, whatever the GUI thread is doing; a timer of the GUI thread asks the
//   window's gauges to repaint ten times a second, so the count grows while the
//   dashboard can paint and stands still while its GUI thread is held.
#include "support/window_input.h"

#include "launcher/entry.h"
#include "launcher/tab_rows.h"
#include "zandrel/config.h"
#include "zandrel/focus_ring.h"
#include "zandrel/gauge.h"
#include "zandrel/settings.h"
#include "zandrel/window.h"
#include "zandrel_pro/ui/alert_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <thread>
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

// Paint events of the main window's widgets so far.
std::atomic<long> g_paints{0};

class PaintCounter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && qobject_cast<Zandrel*>(static_cast<QWidget*>(watched)->window()))
            ++g_paints;
        return false;
    }
};

void count_paints()
{
    const QByteArray file = qgetenv("ZANDREL_PAINT_COUNT");
    if (file.isEmpty())
        return;
    QCoreApplication::instance()->installEventFilter(new PaintCounter());
    auto* repaint = new QTimer(QCoreApplication::instance());
    QObject::connect(repaint, &QTimer::timeout, [] {
        // The gauges: the window itself lies under opaque children.
        if (Zandrel* window = main_window())
            for (Gauge* g : window->findChildren<Gauge*>())
                g->update();
    });
    repaint->start(100);
    std::thread([file] {
        const QByteArray temp = file + ".tmp";
        for (;;) {
            if (FILE* f = std::fopen(temp.constData(), "w")) {
                std::fprintf(f, "%ld\n", g_paints.load());
                std::fclose(f);
                std::rename(temp.constData(), file.constData());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }).detach();
}

// Clicks the shown button with the text `text` (at the middle of its
// height, near its left end), as a click of the window system on its window;
// false while there is none on screen.
bool click(const QString& text)
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button || button->text() != text || !button->isVisible() || !button->isEnabled())
            continue;
        for (QWidget* up = button->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up))
                scroll->ensureWidgetVisible(button);
        const QRect on_window(button->mapTo(button->window(), QPoint(0, 0)), button->size());
        if (!button->window()->rect().contains(on_window) || button->visibleRegion().isEmpty())
            return false;
        // Near its left end, where a check box has its box (a check box
        // stretched over its row takes no click beyond its text).
        return window_input::click(
            button, QPoint(std::min(button->width(), button->height()) / 2, button->height() / 2));
    }
    return false;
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
    // How far the shown page is scrolled, and where its first spin box is
    // when it shows whole.
    for (const QScrollArea* area : panel->findChildren<QScrollArea*>()) {
        if (!area->isVisible() || !area->widget())
            continue;
        out += "scroll " + QByteArray::number(area->verticalScrollBar()->value()) + '\n';
        for (const QSpinBox* spin : area->widget()->findChildren<QSpinBox*>()) {
            const QRect in_view(spin->mapTo(area->viewport(), QPoint(0, 0)), spin->size());
            if (spin->isVisible() && area->viewport()->rect().contains(in_view)) {
                out += "spin " + rect_text(spin) + '\n';
                break;
            }
        }
        break;
    }
    // Standing still: as it was at the last look.
    const bool still = out == last;
    last = out;
    if (!still)
        return std::nullopt;
    return out;
}

// Where the keyboard is: the window full screen or not, the panel open,
// sliding or closed, a list's pop-up open or not, the control with the focus outline
// and where it is ("outline <class> x y w h", or "outline none").
QByteArray keyboard_state(Zandrel* window)
{
    const auto* panel = window->findChild<SettingsSidebar*>();
    const bool shown = panel && panel->isVisible() && panel->width() > 0;
    const bool open = shown && panel->width() == std::max(settings::SIDEBAR_W, window->width() / 2)
        && panel->mapTo(window, QPoint(panel->width(), 0)).x() == window->width();
    QByteArray out = QByteArray("window ") + (window->isFullScreen() ? "full" : "normal") + '\n';
    out += QByteArray("panel ") + (open ? "open" : shown ? "moving" : "closed") + '\n';
    out += QByteArray("popup ") + (QApplication::activePopupWidget() ? "open" : "closed") + '\n';
    const QWidget* ringed = focus_ring::target(window);
    out += "outline " + (ringed ? QByteArray(ringed->metaObject()->className()) + ' ' + rect_text(ringed) : "none") + '\n';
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
         || words.value(0) == QLatin1String("click") || words.value(0) == QLatin1String("settings"))
        && !(window && window->isVisible()))
        return false;
    if (words.value(0) == QLatin1String("click"))
        return click(QString::fromUtf8(line).trimmed().mid(6));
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
    if (words.size() == 2 && words[0] == QLatin1String("keyboard")) {
        if (!window)
            return false;
        QSaveFile f(words[1]);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(keyboard_state(window));
            f.commit();
        }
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
        while (!QFileInfo::exists(words[1]))
            QThread::msleep(20);
    if (words.size() == 2 && words[0] == QLatin1String("show")) {
        if (auto* sidebar = window->findChild<SettingsSidebar*>())
            sidebar->ensure_built();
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
Q_COREAPP_STARTUP_FUNCTION(count_paints)
Q_COREAPP_STARTUP_FUNCTION(read_control_fifo)

int main(int argc, char** argv)
{
    launcher::main(argc, argv);
}
