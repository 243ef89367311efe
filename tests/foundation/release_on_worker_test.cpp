/*
 * Checks that releaseOnWorker takes the shared pointers it is given, alone or in a list, and drops
 * them on a thread-pool thread. Witness records, in its destructor, the thread that ran it, so
 * each test reads where the last reference ended.
 */
#include "foundation/release_on_worker.h"

#include "test_case.h"

#include <QList>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <memory>

using namespace velmo;

namespace {

// Tells which thread ended the last reference.
struct Witness
{
    Witness(QMutex *mutex, QList<QThread *> *endedOn)
        : mutex(mutex)
        , endedOn(endedOn)
    {
    }
    Witness(const Witness &) = delete;
    Witness &operator=(const Witness &) = delete;
    ~Witness()
    {
        // Destructors may run on different pool threads at once, so appends to the shared list go
        // under the mutex.
        const QMutexLocker lock(mutex);
        endedOn->append(QThread::currentThread());
    }

    QMutex *mutex;
    QList<QThread *> *endedOn;
};

} // namespace

class ReleaseOnWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void lastReferencesEndOnAWorker()
    {
        QMutex mutex;
        QList<QThread *> endedOn;
        auto shared = std::make_shared<Witness>(&mutex, &endedOn);
        QList<std::shared_ptr<Witness>> list{std::make_shared<Witness>(&mutex, &endedOn)};

        releaseOnWorker(std::move(shared), std::move(list));
        QVERIFY(!shared);
        QVERIFY(list.isEmpty());
        // Waiting on the global pool lets every drop finish before endedOn is read.
        QThreadPool::globalInstance()->waitForDone();

        QCOMPARE(endedOn.size(), 2);
        for (QThread *thread : std::as_const(endedOn))
            QVERIFY(thread != QThread::currentThread());
    }

    void aReferenceKeptHereKeepsTheValue()
    {
        QMutex mutex;
        QList<QThread *> endedOn;
        auto kept = std::make_shared<Witness>(&mutex, &endedOn);

        // Passing a copy leaves kept holding a reference, so the worker's drop destroys nothing
        // and the value ends here at reset.
        releaseOnWorker(std::shared_ptr<Witness>(kept));
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(endedOn.isEmpty());

        kept.reset();
        QCOMPARE(endedOn, QList<QThread *>{QThread::currentThread()});
    }
};

VELMO_TEST_CLASS(ReleaseOnWorkerTest)
#include "release_on_worker_test.moc"
