// The Pro package front as the core sees it: the panel lookup by name.
#include "support/fake_pro_front.h"
#include "support/testenv.h"

#include "zandrel/pro_front.h"

namespace {

// A front that offers one panel of its own choosing.
class OneNameFront : public ProFront {
public:
    bool offer(const QString& name) { return set_panel_factory(name, [] { return new QWidget(); }); }
    FpsWorkerBase* create_fps_worker(QObject*) override { return nullptr; }
};

}  // namespace

class TestProFront : public QObject {
    Q_OBJECT
private slots:
    void lookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");  // empty: found
        for (const char* n : {"SessionPanel", "HistoryPanel", "HealthPanel", "FpsPanel"})
            QTest::newRow(n) << n << "";
        QTest::newRow("misspelt") << "SesionPanel" << "module zandrel_pro has no attribute 'SesionPanel'";
        QTest::newRow("other case") << "fpspanel" << "module zandrel_pro has no attribute 'fpspanel'";
        QTest::newRow("empty") << "" << "module zandrel_pro has no attribute ''";
    }
    void lookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        fakepro::FakeProFront front;
        const ProFront::PanelClass cls = front.panel_class(name);
        QCOMPARE(bool(cls), error.isEmpty());
        QCOMPARE(cls.error, error);
        if (cls) {
            std::unique_ptr<QWidget> panel(cls.construct());
            QCOMPARE(QString(panel->metaObject()->className()), "fakepro::" + name);
        }
    }

    // The lookup knows the four panel names and no other.
    void only_the_panel_names()
    {
        QCOMPARE(ProFront::panel_names(), QStringList({"SessionPanel", "HistoryPanel", "HealthPanel", "FpsPanel"}));
        OneNameFront front;
        QVERIFY(!front.offer("BenchmarkPanel"));
        QCOMPARE(front.panel_class("BenchmarkPanel").error, "module zandrel_pro has no attribute 'BenchmarkPanel'");
        QVERIFY(!front.panel_class("HealthPanel"));  // known, but not offered
        QVERIFY(front.offer("HealthPanel"));
        QVERIFY(front.panel_class("HealthPanel"));
    }
};

ZANDREL_TEST_MAIN(TestProFront)
#include "tst_pro_front.moc"
