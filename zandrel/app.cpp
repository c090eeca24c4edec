#include "zandrel/app.h"

#include "zandrel/config.h"
#include "zandrel/datadirs.h"
#include "zandrel/diag.h"
#include "zandrel/exithooks.h"
#include "zandrel/first_run.h"
#include "zandrel/lockfile.h"
#include "zandrel/paths.h"
#include "zandrel/registry.h"
#include "zandrel/setup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

QFont inter(int px, bool bold = false)
{
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QLabel* card_label(const QString& text, const char* colour, int px, bool bold, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(inter(px, bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton* card_button(const QString& text, const QString& style, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(inter(12));
    return b;
}

}  // namespace

namespace app {

bool PRO = false;

namespace {

// The instance lock stays open for the life of the process.
int g_lock_fd = -1;

}  // namespace

QColor contrast_color(const QString& hex_bg)
{
    QColor c(hex_bg);
    if (!c.isValid())
        c = QColor(0, 0, 0);
    const double lum = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
    return lum > 140 ? QColor(QStringLiteral("#1a1a1a")) : QColor(QStringLiteral("#ffffff"));
}

QString plain_button_style()
{
    return QStringLiteral(
        "QPushButton { background: #252040; color: #aaa; border: 1px solid #443e70; border-radius: 6px;"
        " padding: 6px 20px; font-family: 'Inter'; font-size: 12px; }"
        " QPushButton:hover { background: #2d2850; color: #fff; }");
}

QString danger_button_style()
{
    return QStringLiteral(
        "QPushButton { background: #5a1020; color: #ff6070; border: 1px solid #ff2040; border-radius: 6px;"
        " padding: 6px 20px; font-family: 'Inter'; font-size: 12px; font-weight: bold; }"
        " QPushButton:hover { background: #7a1828; color: #fff; }");
}

QString lock_path()
{
    return paths::lock_dir() + QStringLiteral("/zandrel.lock");
}

void daemonize()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return;  // stay in the foreground rather than not run at all
    if (pid > 0)
        ::_exit(0);
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (in > 2)
        ::close(in);
    if (out > 2)
        ::close(out);
}

void main(int argc, char** argv)
{
    // 1. Desktop entries: the whole setup while the app-grid entry is
    // missing (it retries a failed one), else only the AppImage link. Any
    // failure is ignored: the monitor starts either way.
    if (!QFileInfo::exists(setup::desktop_path())) {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        setup::main(args);
    } else {
        setup::sync_appimage_link();
    }

    // 2. Background.
    bool foreground = false;
    for (int i = 1; i < argc; ++i)
        foreground = foreground || std::strcmp(argv[i], "--foreground") == 0;
    if (!foreground)
        daemonize();

    // 3. Options: "--app-id <value>" is accepted and ignored; the rest is Qt's.
    static std::vector<char*> qt_args;
    qt_args.clear();
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) {
            ++i;
            continue;
        }
        qt_args.push_back(argv[i]);
    }
    static int qt_argc;
    qt_argc = static_cast<int>(qt_args.size());
    qt_args.push_back(nullptr);

    // 4. Environment.
    if (qgetenv("QT_QPA_PLATFORM").isNull() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("DISPLAY").isEmpty())
        qputenv("DISPLAY", ":0");

    // 5. Instance lock.
    if (paths::runtime_dir().isEmpty())
        paths::make_dirs(paths::cache_dir());
    const QString lp = lock_path();
    const lockfile::Result lock = lockfile::acquire(lp);
    if (lock.status == lockfile::Status::Held) {
        diag::line(QStringLiteral("Already running, exiting."));
        exithooks::exit_process(0);
    }
    if (lock.status == lockfile::Status::Error) {
        diag::line(QStringLiteral("Cannot open lock file ") + lp + QStringLiteral(": ") + lock.error);
        exithooks::exit_process(1);
    }
    g_lock_fd = lock.fd;

    // 6. Application.
    QGuiApplication::setDesktopFileName(QStringLiteral("zandrel"));
    auto* application = new QApplication(qt_argc, qt_args.data());
    QApplication::setApplicationName(QStringLiteral("zandrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zandrel"));
    QApplication::setQuitOnLastWindowClosed(false);

    // 7. Icon.
    const QString icon_file = paths::data_home() + QStringLiteral("/icons/hicolor/48x48/apps/zandrel.png");
    const QIcon icon = QIcon::fromTheme(QStringLiteral("zandrel"), QIcon(icon_file));
    QApplication::setWindowIcon(icon);

    // 8. Settings: one store for the life of the process.
    auto* config = new Config();
    config->clamp_screen_indices(QGuiApplication::screens());
    config->save_now();

    // 9. First run: the GPU to watch.
    first_run::run_if_needed(*config);

    // 10. Window.
    Zandrel* window = registry::main_window().create(*config, icon);
    window->place_on_screen();

    // 11. Event loop.
    const int rc = QApplication::exec();
    exithooks::run_all();
    delete window;
    delete application;
    exithooks::exit_process(rc);
}

}  // namespace app

// ---------------------------------------------------------------------------

CardDialog::CardDialog(QWidget* parent) : QDialog(parent) {}

void CardDialog::init()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _wrap = new QWidget(this);
    _wrap->setObjectName(QStringLiteral("wrap"));
    _wrap->setAttribute(Qt::WA_StyledBackground);
    _wrap->setStyleSheet(
        QStringLiteral("QWidget#wrap { background: #1a1630; border: 1px solid #443e70; border-radius: 12px; }"));
    outer->addWidget(_wrap);
}

AboutDialog::AboutDialog(QWidget* parent) : CardDialog(parent) {}

QString AboutDialog::logo_path()
{
    const QStringList candidates{paths::data_dir() + QStringLiteral("/assets/icon.png"),
                                 datadirs::path(QStringLiteral("assets/icon.png"))};
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return {};
}

void AboutDialog::init()
{
    CardDialog::init();
    auto* lay = new QVBoxLayout(_wrap);
    lay->setContentsMargins(32, 24, 32, 24);
    lay->setSpacing(10);

    _logo = new QLabel(_wrap);
    _logo->setAlignment(Qt::AlignCenter);
    _logo->setStyleSheet(QStringLiteral("background: transparent;"));
    if (const QString lp = logo_path(); !lp.isEmpty()) {
        const QPixmap pm(lp);
        if (!pm.isNull())
            _logo->setPixmap(pm.scaledToHeight(96, Qt::SmoothTransformation));
    }
    lay->addWidget(_logo);

    lay->addWidget(card_label(QStringLiteral("Zandrel"), "#ffffff", 16, true, _wrap));
    lay->addWidget(card_label(QStringLiteral("v") + QLatin1String(app::CORE_VERSION), "#7c6ef5", 12, false, _wrap));
    auto* desc = card_label(QStringLiteral("Linux hardware monitor for dedicated display panels.\n"
                                           "CPU temp · CPU usage · RAM · GPU temp · GPU fan · GPU VRAM"),
                            "#aaaacc", 12, false, _wrap);
    desc->setWordWrap(true);
    lay->addWidget(desc);

    auto* sep = new QFrame(_wrap);
    sep->setFixedHeight(1);
    sep->setStyleSheet(QStringLiteral("background: #332e55;"));
    lay->addWidget(sep);

    lay->addSpacing(4);
    auto* close = card_button(QStringLiteral("Close"), app::plain_button_style(), _wrap);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(close, 0, Qt::AlignHCenter);
}

QuitDialog::QuitDialog(QWidget* parent) : CardDialog(parent) {}

void QuitDialog::init()
{
    CardDialog::init();
    auto* lay = new QVBoxLayout(_wrap);
    lay->setContentsMargins(28, 24, 28, 24);
    lay->setSpacing(14);
    lay->addWidget(card_label(QStringLiteral("Quit Zandrel"), "#ffffff", 14, true, _wrap));
    lay->addWidget(card_label(QStringLiteral("Close the application?"), "#aaaacc", 12, false, _wrap));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    _cancel_btn = card_button(QStringLiteral("Cancel"), app::plain_button_style(), _wrap);
    _quit_btn = card_button(QStringLiteral("Quit"), app::danger_button_style(), _wrap);
    connect(_cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(_quit_btn, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(_cancel_btn);
    row->addWidget(_quit_btn);
    lay->addLayout(row);
}

// ---------------------------------------------------------------------------

Zandrel::Zandrel(Config& config, const QIcon& icon) : _config(config), _icon(icon) {}

Zandrel::~Zandrel() = default;

void Zandrel::init()
{
    setWindowTitle(QStringLiteral("Zandrel"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setWindowIcon(_icon);
    setStyleSheet(QStringLiteral("background: %1;").arg(_config.get(QStringLiteral("bg_color")).to_text()));
}

void Zandrel::place_on_screen()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const qint64 idx = _config.get(QStringLiteral("screen_index")).to_int();
    if (!screens.isEmpty()) {
        QScreen* s = screens.value(idx >= 0 && idx < screens.size() ? static_cast<qsizetype>(idx) : 0);
        setGeometry(s->geometry());
    }
    showFullScreen();
}

void Zandrel::closeEvent(QCloseEvent* event)
{
    _config.save_now();
    event->accept();
    QApplication::quit();
}
