// Monitor identity: the key's form and the identity's golden values.
#include "support/offscreen_screens.h"
#include "support/testenv.h"

#include "zandrel/screens.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

// Checks identities on plain ScreenInfo values with fixed results first, then on QScreen objects
// that come and go.
class TestScreens : public QObject {
    Q_OBJECT
private slots:
    // A key is "zr|v2" followed by manufacturer, model, serial, connector and size, joined by "|".
    // Empty fields keep their separators, hence the four bars before HDMI-1. A version 5 UUID is a
    // hash of its input, so changing the key's form changes the identities too.
    void identity_data()
    {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("uuid");  // from an independent RFC 4122 v5 implementation
        QTest::newRow("full") << "ACME" << "P7" << "X9" << "DP-1" << QSizeF(597, 336)
                              << "zr|v2|ACME|P7|X9|DP-1|597.0x336.0"
                              << "zandrel-0727da49-a197-5f02-a585-8d58db1e99f3";
        QTest::newRow("connector only") << "" << "" << "" << "HDMI-1" << QSizeF(0, 0)
                                        << "zr|v2||||HDMI-1|0.0x0.0"
                                        << "zandrel-8a4ecfb2-d522-5573-8e55-f85991e2a7db";
        // 596.74 is cut to 596.7 and 600 is written as 600.0. The non-ASCII letter takes two bytes
        // in UTF-8, so hashing another encoding would give another uuid.
        QTest::newRow("blanks trimmed, one decimal, utf-8")
            << "  Ünïcode " << "M" << "S\t" << "DP-2" << QSizeF(596.74, 600)
            << "zr|v2|Ünïcode|M|S|DP-2|596.7x600.0"
            << "zandrel-3a143332-f3b7-5f71-ae9f-d75e6b397751";
    }
    void identity()
    {
        QFETCH(QString, manufacturer);
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, name);
        QFETCH(QSizeF, size);
        QFETCH(QString, key);
        QFETCH(QString, uuid);
        // The fields are filled by position, and the first four are all strings: a swapped pair
        // would still compile.
        const ScreenInfo info{manufacturer, model, serial, name, size};
        QCOMPARE(screens::identity_key(info), key);
        QCOMPARE(screens::screen_uuid(info), uuid);
    }

    void find_index()
    {
        const ScreenInfo a{"ACME", "P7", "1", "DP-1", QSizeF(10, 10)};
        const ScreenInfo b{"ACME", "P7", "2", "DP-2", QSizeF(10, 10)};
        const std::vector<ScreenInfo> list{a, b, b};
        // b stands at 1 and 2, and the first match wins.
        QCOMPARE(screens::find_index_by_uuid(list, screens::screen_uuid(b)), std::optional<int>(1));
        QCOMPARE(screens::find_index_by_uuid(list, QString()), std::nullopt);
        QCOMPARE(screens::find_index_by_uuid(list, "zandrel-other"), std::nullopt);
    }

    // A monitor keeps its identity when it is unplugged and plugged back in
    // (a new screen object), at another position and place in the list;
    // another monitor has another identity.
    void real_screen_is_stable()
    {
        // Each entry reads name:x:width, so HDMI-1 starts at 2560, where DP-1 ends.
        offscreen::set_screens({"DP-1:0:2560", "HDMI-1:2560:1920"});
        // QPointer turns null when the screen is deleted, which the check after unplugging relies
        // on; a raw pointer would dangle.
        QPointer<QScreen> before = offscreen::screen_named("HDMI-1");
        QVERIFY(before);
        const QString id = screens::screen_uuid(before);
        QVERIFY(id != screens::screen_uuid(offscreen::screen_named("DP-1")));

        offscreen::set_screens({"DP-1:0:2560"});
        QVERIFY(!before);  // gone with the monitor
        offscreen::set_screens({"HDMI-1:0:1920", "DP-1:1920:2560"});
        QScreen* after = offscreen::screen_named("HDMI-1");
        QVERIFY(after);
        QCOMPARE(screens::screen_uuid(after), id);
        const QList<QScreen*> list = QGuiApplication::screens();
        // The expected index is looked up, so the test does not depend on the order in which Qt
        // lists the screens.
        QCOMPARE(screens::find_index_by_uuid(list, id), std::optional<int>(int(list.indexOf(after))));
    }
};

ZANDREL_TEST_MAIN(TestScreens)
#include "tst_screens.moc"
