// Pictures from the user's folders: the application icon from the icon
// theme or its fallback file, and the About logo, never through a FIFO, a
// device or a huge file (a FIFO in the user's icon theme held start-up for
// good inside Qt's image loading).
#include "support/testenv.h"

#include "zandrel/paths.h"
#include "zandrel/user_images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <sys/stat.h>

namespace {

QByteArray png(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

QString theme_file(const QString& size)
{
    return paths::data_home() + "/icons/hicolor/" + size + "/apps/zandrel.png";
}

}  // namespace

class TestUserImages : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        QIcon::setThemeSearchPaths({paths::data_home() + "/icons"});
        QIcon::setThemeName("hicolor");
    }

    void read_pixmap_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("width");
        QTest::newRow("picture") << "png" << 16;
        QTest::newRow("fifo") << "fifo" << 0;
        QTest::newRow("link to /dev/zero") << "zero" << 0;
        QTest::newRow("over the cap") << "big" << 0;
        QTest::newRow("missing") << "missing" << 0;
    }
    void read_pixmap()
    {
        QFETCH(QString, kind);
        QFETCH(int, width);
        const QString path = testenv::root() + "/icon.png";
        const QByteArray picture = kind == "big" ? png(16) + QByteArray(5 << 20, '\0') : png(16);
        QVERIFY(testenv::plant(path, kind == "big" || kind == "png" ? "file" : kind, picture));
        const auto out = testenv::in_child([&] { return QByteArray::number(user_images::read_pixmap(path).width()); });
        QVERIFY2(out.has_value(), "reading the picture did not end");
        QCOMPARE(out->toInt(), width);
    }

    // The theme's icon while the user's theme folders hold plain pictures;
    // the fallback alone when one of its files is anything else.
    void theme_icon_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("width");  // of the largest picture the icon offers
        QTest::newRow("theme picture") << "png" << 64;
        QTest::newRow("fifo in the theme") << "fifo" << 16;
        QTest::newRow("link to /dev/zero in the theme") << "zero" << 16;
        QTest::newRow("folder in the theme") << "dir" << 16;
    }
    void theme_icon()
    {
        QFETCH(QString, kind);
        QFETCH(int, width);
        QVERIFY(testenv::write_file(paths::data_home() + "/icons/hicolor/index.theme",
                                    "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps,256x256/apps\n\n"
                                    "[64x64/apps]\nSize=64\nType=Fixed\n\n[256x256/apps]\nSize=256\nType=Fixed\n"));
        QVERIFY(testenv::write_file(theme_file("64x64"), png(64)));
        const QString planted = theme_file("256x256");
        QVERIFY(testenv::plant(planted, kind == "png" ? "file" : kind, png(64)));
        const QString fallback = testenv::root() + "/fallback.png";
        QVERIFY(testenv::write_file(fallback, png(16)));
        const auto out = testenv::in_child([&] {
            const QIcon icon = user_images::theme_icon("zandrel", fallback);
            return QByteArray::number(icon.pixmap(QSize(256, 256)).width());
        });
        QVERIFY2(out.has_value(), "loading the icon did not end");
        QCOMPARE(out->toInt(), width);
    }
};

ZANDREL_TEST_MAIN(TestUserImages)
#include "tst_user_images.moc"
