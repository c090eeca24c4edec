// Runs under xvfb on the xcb platform. The default surface format must be in
// place before the application object exists, so main() sets it up first
// instead of using ZANDREL_TEST_MAIN.
// Started with ZANDREL_GL_PROBE=1 the executable only runs the set-up and
// prints the resulting variable, which lets the cases try several starting
// environments in fresh processes.
#include "support/testenv.h"

#include "zandrel_pro/gl_format.h"

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProcess>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

class TestGlFormat : public QObject {
    Q_OBJECT

private slots:
    // The set-up makes no OpenGL context: the application starts without
    // loading the OpenGL driver. (First: the cases below make contexts.)
    void noContextAtStart()
    {
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
        QCOMPARE(QOpenGLContext::globalShareContext(), nullptr);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray loaded = maps.readAll();
        QVERIFY2(!loaded.contains("libLLVM") && !loaded.contains("_dri.so") && !loaded.contains("libgallium"),
                 "an OpenGL driver is loaded");
    }

    void desktopFormatItself()
    {
        const QSurfaceFormat f = gl_format::desktop_gl_format();
        QCOMPARE(f.renderableType(), QSurfaceFormat::OpenGL);
        QCOMPARE(f.majorVersion(), 4);
        QCOMPARE(f.minorVersion(), 1);
        QCOMPARE(f.profile(), QSurfaceFormat::CoreProfile);
        // Everything else is Qt's default.
        QSurfaceFormat plain;
        plain.setRenderableType(QSurfaceFormat::OpenGL);
        plain.setVersion(4, 1);
        plain.setProfile(QSurfaceFormat::CoreProfile);
        QCOMPARE(f, plain);
    }

    void defaultsAfterSetUp()
    {
        QCOMPARE(QSurfaceFormat::defaultFormat(), gl_format::desktop_gl_format());
        // New surfaces and contexts start from it.
        QWindow w;
        w.setSurfaceType(QSurface::OpenGLSurface);
        QCOMPARE(w.requestedFormat().majorVersion(), 4);
        QCOMPARE(w.requestedFormat().minorVersion(), 1);
        QCOMPARE(w.requestedFormat().profile(), QSurfaceFormat::CoreProfile);
        QCOMPARE(w.requestedFormat().renderableType(), QSurfaceFormat::OpenGL);
        QOpenGLContext ctx;
        QCOMPARE(ctx.format(), gl_format::desktop_gl_format());
    }

    void realContextIsDesktopCore()
    {
        QOpenGLContext ctx;
        if (!ctx.create())
            QSKIP("no OpenGL context on this display");
        const QSurfaceFormat got = ctx.format();
        QVERIFY(!ctx.isOpenGLES());
        QVERIFY2(got.majorVersion() > 4 || (got.majorVersion() == 4 && got.minorVersion() >= 1),
                 qPrintable(QStringLiteral("%1.%2").arg(got.majorVersion()).arg(got.minorVersion())));
        QCOMPARE(got.profile(), QSurfaceFormat::CoreProfile);
    }

    void explicitSyncVariable_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("unset becomes 1") << false << "" << "set:1";
        QTest::newRow("0 stays 0") << true << "0" << "set:0";
        QTest::newRow("empty stays empty") << true << "" << "set:";
    }

    void explicitSyncVariable()
    {
        QFETCH(bool, present);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZANDREL_GL_PROBE"), QStringLiteral("1"));
        env.remove(QStringLiteral("__NV_DISABLE_EXPLICIT_SYNC"));
        if (present)
            env.insert(QStringLiteral("__NV_DISABLE_EXPLICIT_SYNC"), before);
        testenv::OwnedProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForFinished(testenv::HANG_MS));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), after);
    }
};

int main(int argc, char** argv)
{
    if (qgetenv("ZANDREL_GL_PROBE") == "1") {
        gl_format::configure_default_gl_format();
        const char* v = std::getenv("__NV_DISABLE_EXPLICIT_SYNC");
        std::printf("%s%s", v ? "set:" : "unset", v ? v : "");
        return 0;
    }
    testenv::prepare();
    gl_format::configure_default_gl_format();
    QApplication app(argc, argv);
    TestGlFormat tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_gl_format.moc"
