// The Pro package's front as the core's settings page uses it: the panels
// by name and a real FPS worker.
#include "support/testenv.h"

#include "launcher/package_front.h"
#include "zandrel_pro/fps.h"

// Looks panels up by name through the shared front, then builds them and the FPS worker as a
// caller would. A failed lookup yields a false PanelClass with an error text, so each row states
// either a class name or an error.
class TestPackageFront : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void panels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("class_name");  // empty: no such panel
        QTest::addColumn<QString>("error");
        QTest::newRow("SessionPanel") << "SessionPanel" << "SessionPanel" << "";
        QTest::newRow("HistoryPanel") << "HistoryPanel" << "HistoryPanel" << "";
        QTest::newRow("HealthPanel") << "HealthPanel" << "HealthPanel" << "";
        QTest::newRow("FpsPanel") << "FpsPanel" << "FpsPanel" << "";
        QTest::newRow("misspelt") << "SesionPanel" << "" << "module zandrel_pro has no attribute 'SesionPanel'";
        QTest::newRow("another Pro panel") << "BenchmarkPanel" << "" << "module zandrel_pro has no attribute 'BenchmarkPanel'";
    }
    void panels()
    {
        QFETCH(QString, name);
        QFETCH(QString, class_name);
        QFETCH(QString, error);
        const ProFront& front = ProPackageFront::instance();
        const ProFront::PanelClass cls = front.panel_class(name);
        QCOMPARE(cls.error, error);
        QCOMPARE(bool(cls), !class_name.isEmpty());
        // The misspelt and unoffered names end here, since there is no class to construct.
        if (!cls)
            return;
        // Asked twice: the same class.
        std::unique_ptr<QWidget> a(cls.construct());
        // A second lookup rather than a second construct() on cls, so the front has to answer a
        // repeated request too.
        std::unique_ptr<QWidget> b(front.panel_class(name).construct());
        // The meta-object gives the real class behind the QWidget pointer.
        QCOMPARE(QString(a->metaObject()->className()), class_name);
        QCOMPARE(QString(b->metaObject()->className()), class_name);
    }

    void fps_worker()
    {
        QObject owner;
        // The worker is a child of owner, which deletes it when the test returns.
        FpsWorkerBase* w = ProPackageFront::instance().create_fps_worker(&owner);
        // Gives null for any other worker type, and the check below stops the test before the
        // pointer is used.
        auto* worker = qobject_cast<FpsWorker*>(w);
        QVERIFY(worker);
        QCOMPARE(worker->parent(), &owner);
        QCOMPARE(worker->log_dir(), fps::fps_log_dir());
        // Creating the worker does not start it.
        QVERIFY(!worker->isRunning());
    }
};

ZANDREL_TEST_MAIN(TestPackageFront)
#include "tst_package_front.moc"
