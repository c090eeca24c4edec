#pragma once
// Test environment: every test process (and every case that asks for it)
// runs with HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR inside a
// fresh temporary directory, a bin directory for fake tools first on PATH,
// ZANDREL_TEST set and the offscreen platform, so no test touches a real home
// or runs a real system tool that changes the machine.
#include <QApplication>
#include <QString>
#include <QtTest>

namespace testenv {

// Called once before the application object exists.
void prepare();

// New, empty HOME and XDG directories for the next case; returns its root.
QString fresh();
// The current case's root directory.
QString root();
// The directory first on PATH; fake tools go here.
QString bin_dir();
// Writes an executable shell script named `name` into bin_dir().
void fake_tool(const QString& name, const QString& script_body);
// Removes every fake tool.
void clear_fake_tools();
// tests/fixtures in the source tree.
QString fixtures();
// The built program.
QString program();
// Writes `data` to `path`, creating parent directories.
bool write_file(const QString& path, const QByteArray& data);
QByteArray read_file(const QString& path);

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    // Everything written so far.
    QString text() const;

private:
    int _saved = -1;
    QString _file;
};

}  // namespace testenv

#define ZANDREL_TEST_MAIN(TestClass)                 \
    int main(int argc, char** argv)                  \
    {                                                \
        testenv::prepare();                          \
        QApplication app(argc, argv);                \
        TestClass tc;                                \
        return QTest::qExec(&tc, argc, argv);        \
    }
