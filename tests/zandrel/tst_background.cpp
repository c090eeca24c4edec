// One-shot background jobs: the result reaches a living owner on its own
// thread, never an owner that is gone, and teardown waits only so long.
#include "support/hang_bound.h"

#include "zandrel/background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// An owner the way the program's widgets hold their jobs: the jobs member
// last, so it goes first.
class Owner : public QObject {
public:
    QList<int> delivered;
    QThread* delivered_on = nullptr;
    BackgroundJobs jobs{this};
};

}  // namespace

class TestBackground : public QObject {
    Q_OBJECT
private slots:
    void result_reaches_the_owner_on_its_thread()
    {
        Owner owner;
        QThread* worked_on = nullptr;
        owner.jobs.run<int>(
            "test-job",
            [&worked_on] {
                worked_on = QThread::currentThread();
                return 42;
            },
            [&owner](int v) {
                owner.delivered.append(v);
                owner.delivered_on = QThread::currentThread();
            });
        QTRY_COMPARE(owner.delivered, QList<int>{42});
        QVERIFY(worked_on && worked_on != QThread::currentThread());
        QCOMPARE(owner.delivered_on, QThread::currentThread());
        QTRY_COMPARE(owner.jobs.running(), 0);
    }

    void nothing_reaches_an_owner_that_is_gone()
    {
        auto release = std::make_shared<QSemaphore>();
        auto ended = std::make_shared<std::atomic_bool>(false);
        auto* owner = new Owner;
        QPointer<QObject> watch(owner);
        bool delivered = false;
        owner->jobs.run<QString>(
            "test-stuck",
            [release, ended] {
                release->acquire();
                ended->store(true);
                return QStringLiteral("late");
            },
            [&delivered](QString) { delivered = true; });
        QCOMPARE(owner->jobs.running(), 1);
        // Teardown gives up on the stuck job after its bound and the owner goes.
        QVERIFY(!owner->jobs.stop(20));
        delete owner;
        QVERIFY(watch.isNull());
        release->release();
        QTRY_VERIFY(ended->load());
        // The thread's end and its deletion go through the event loop.
        QTest::qWait(50);
        QVERIFY(!delivered);
    }

    void a_result_posted_before_the_owner_went_is_dropped()
    {
        auto* owner = new Owner;
        bool delivered = false;
        owner->jobs.run<int>("test-quick", [] { return 1; }, [&delivered](int) { delivered = true; });
        // The job ends and posts while the GUI thread is busy elsewhere.
        QVERIFY(owner->jobs.wait(testenv::HANG_MS));
        delete owner;
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
    }

    void teardown_waits_once_for_every_owner()
    {
        // Three owners each with a stuck job: going down with no time left
        // waits for none of them, however long each stop() would wait on
        // its own. The jobs are let go after the hang bound (or when the
        // case ends): a stop() that waited in spite of the teardown would see
        // its job end, one that waits for nobody never does.
        auto release = std::make_shared<QSemaphore>();
        auto finished = std::make_shared<QSemaphore>();
        std::unique_ptr<QThread> letting_go(QThread::create([release, finished] {
            finished->tryAcquire(1, testenv::HANG_MS);
            release->release(3);
        }));
        letting_go->start();
        std::vector<std::unique_ptr<Owner>> owners;
        for (int i = 0; i < 3; ++i) {
            owners.push_back(std::make_unique<Owner>());
            owners.back()->jobs.run("test-stuck", [release] { release->acquire(); });
        }
        BackgroundJobs::begin_teardown(0);
        QList<bool> all_ended;
        for (auto& owner : owners)
            all_ended << owner->jobs.stop(2 * testenv::HANG_MS);
        owners.clear();
        BackgroundJobs::end_teardown();
        finished->release();
        QVERIFY(letting_go->wait(testenv::HANG_MS));
        QCOMPARE(all_ended, (QList<bool>{false, false, false}));
        QTest::qWait(50);
    }

    void stopped_jobs_start_nothing_and_void_jobs_report_done()
    {
        Owner owner;
        bool done = false;
        std::atomic_bool ran = false;
        owner.jobs.run("test-void", [&ran] { ran = true; }, [&done] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(ran);
        QVERIFY(owner.jobs.stop(testenv::HANG_MS));
        ran = false;
        owner.jobs.run("test-after-stop", [&ran] { ran = true; });
        QTest::qWait(50);
        QVERIFY(!ran);
        QCOMPARE(owner.jobs.running(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBackground)
#include "tst_background.moc"
