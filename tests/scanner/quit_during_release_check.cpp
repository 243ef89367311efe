// Ends the application while a scan's memory release is held mid-way, the
// lanes have idle threads and the global pool is busy, as a quit soon after
// a scan does. Exits 0 when the quit is clean; a release that reaches a
// deleted or missing pool crashes or draws a sanitizer report, and a release
// or lane thread left once the scanner's quit has run fails it.

#include "chat_db_fixture.h"
#include "test_environment.h"

#include "foundation/settings/velmo_settings.h"
#include "scanner/scan_constants.h"
#include "scanner/scanner_service.h"
#include "scanner/units/thread_context.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int chatCount = 8;

// The global pool stays busy until the scanner's quit has run.
QSemaphore globalPoolBusy;
// The scan's release of its memory, held mid-way.
QFuture<void> memoryRelease;
// Lanes' threads that read before the quit, while they exist.
QList<QPointer<QThread>> laneThreads;

QString chatGUID(int chat)
{
    return u"iMessage;-;+1555000%1"_s.arg(1000 + chat);
}

// One unit in each chat, for a read of their contexts over the lanes.
QList<ThreadUnit> unitInEachChat()
{
    QList<ThreadUnit> units;
    for (int chat = 0; chat < chatCount; ++chat) {
        ChatDatabase::RawMessage message;
        message.rowID = chat + 1;
        message.guid = u"unit-%1"_s.arg(chat);
        message.chatGUID = chatGUID(chat);
        units.append(ThreadUnit{{message}});
    }
    return units;
}

// Reads over the lanes, each read waiting until reads run on two threads
// at once: so at least one of them runs on a lane's thread. Remembers the
// threads that read other than the caller's.
void readOverLanesOnTheirThreads()
{
    QMutex mutex;
    QWaitCondition met;
    QSet<QThread *> reading;
    const ThreadReader meeting = [&](const QString &, const QDateTime &, int) {
        QMutexLocker lock(&mutex);
        reading.insert(QThread::currentThread());
        met.wakeAll();
        while (reading.size() < 2)
            met.wait(&mutex);
        if (QThread::currentThread() != qApp->thread())
            laneThreads.append(QThread::currentThread());
        return QStringList();
    };
    readThreadContext(unitInEachChat(), meeting, QDateTime::currentDateTimeUtc(), threadContextLanes);
}

void fail(const QString &what)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
    std::_Exit(1);
}

// Registered before the scanner's, so run after them (the latest runs
// first), while the application object and its pools still exist.
void afterScannerQuit()
{
    if (!memoryRelease.isFinished())
        fail(u"the memory release still runs after the quit"_s);
    for (const QPointer<QThread> &thread : std::as_const(laneThreads)) {
        if (thread)
            fail(u"a lane's thread outlives the quit"_s);
    }
    // Lanes read after the quit read on the caller's thread.
    QSet<QThread *> readers;
    QMutex mutex;
    const ThreadReader recording = [&](const QString &, const QDateTime &, int) {
        const QMutexLocker lock(&mutex);
        readers.insert(QThread::currentThread());
        return QStringList();
    };
    readThreadContext(unitInEachChat(), recording, QDateTime::currentDateTimeUtc(), threadContextLanes);
    if (readers != QSet<QThread *>{qApp->thread()})
        fail(u"lanes read on threads of their own after the quit"_s);
    globalPoolBusy.release();
}

} // namespace

int main(int argc, char *argv[])
{
    const std::unique_ptr<QTemporaryDir> home = makeTemporaryHome(u"velmo-quit-check"_s);

    QCoreApplication app(argc, argv);
    qAddPostRoutine(&afterScannerQuit);

    VelmoSettings settings = VelmoSettings::load();
    settings.filterTier = AIFilterTier::smartFilter;
    VelmoSettings::save(settings);

    ChatDbFixture messages;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int chat = 0; chat < chatCount; ++chat) {
        const qint64 handle = messages.addHandle(u"+1555000%1"_s.arg(1000 + chat));
        const qint64 row = messages.addChat({chatGUID(chat), ChatDbFixture::ChatStyle::Direct, {handle}});
        messages.addMessage({.date = now.addSecs(-600 - chat), .chat = row, .handle = handle,
                             .text = u"Could you send the forms by Friday"_s});
    }

    ScannerService scanner(ChatDatabase(messages.path()));
    QSemaphore held;
    ScannerService::holdMemoryReleases(&held);
    // Signed out: a scan that reads and counts, then releases its memory.
    QCoro::waitFor(scanner.scan(nullptr, std::nullopt, true, {}));
    held.acquire();
    memoryRelease = scanner.memoryRelease();

    // The lanes have threads again, and the workers are busy.
    readOverLanesOnTheirThreads();
    QThreadPool::globalInstance()->start([] { globalPoolBusy.acquire(); });
    // Once the application object has deleted its pool, the release may go
    // on: it must not reach for that pool then.
    QObject::connect(QThreadPool::globalInstance(), &QObject::destroyed,
                     [] { ScannerService::holdMemoryReleases(nullptr); });
    return 0;
}
