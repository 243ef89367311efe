/*
 * Implements the secret store over QtKeychain and the freedesktop Secret Service on the session
 * bus. Each call is posted to one long-lived worker thread, where a QtKeychain job runs and passes
 * its status and data to a Reply; removeService makes direct D-Bus calls there instead. The caller
 * waits on a semaphore until the deadline. Legacy keychain requests never reach the worker.
 */
#include "platform/secrets/qt_keychain_secret_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

namespace velmo {

namespace {

using Attributes = QMap<QString, QString>;

constexpr auto secretsService = "org.freedesktop.secrets";
// What QtKeychain files its items under in the Secret Service.
constexpr auto qtKeychainSchema = "org.qt.keychain";

// The one thread every job runs on. It lives for the whole run: a job stuck
// on a prompt may still hold it when the program ends.
QObject *workerContext()
{
    // Built once, on first use; the object moves to the thread before it starts, so calls queued
    // to it run there.
    static QObject *context = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("SecretStore.worker"));
        auto *object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

qint32 statusOf(QKeychain::Error error)
{
    // Every other QtKeychain error becomes Failed, so callers see only four statuses.
    switch (error) {
    case QKeychain::NoError:
        return SecretStatus::Success;
    case QKeychain::EntryNotFound:
        return SecretStatus::ItemNotFound;
    case QKeychain::NoBackendAvailable:
        return SecretStatus::NotAvailable;
    default:
        return SecretStatus::Failed;
    }
}

template<typename Job>
Job *makeJob(const QString &service, const QString &account, QObject *context)
{
    // Created on the worker thread with the worker object as parent; auto-delete lets QtKeychain
    // free the job once it finishes.
    auto *job = new Job(service, context);
    job->setAutoDelete(true);
    // Without the insecure fallback, a missing secret backend makes the job fail instead of
    // storing the secret elsewhere.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Deletes the unlocked items QtKeychain stored under the service. Runs on the
// worker thread; the D-Bus calls block it, never the caller.
qint32 deleteServiceItems(const QString &service, std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return SecretStatus::NotAvailable;
    // Registering the map lets it go out as the string-to-string dictionary that SearchItems
    // takes.
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);

    QDBusMessage search = QDBusMessage::createMethodCall(QLatin1String(secretsService),
                                                         QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    // Matching the schema together with the server attribute limits the search to items QtKeychain
    // stored for this service.
    search << QVariant::fromValue(
        Attributes{{QStringLiteral("xdg:schema"), QLatin1String(qtKeychainSchema)}, {QStringLiteral("server"), service}});
    const QDBusMessage found = bus.call(search, QDBus::Block, int(timeout.count()));
    // SearchItems replies with two path lists, unlocked then locked. Any other reply fails, and
    // only an unknown-service error means no secret service is running.
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        return found.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ? SecretStatus::NotAvailable
                                                                                              : SecretStatus::Failed;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));
    if (unlocked.isEmpty() && locked.isEmpty())
        return SecretStatus::ItemNotFound;

    // Locked items are never deleted here, so any locked match makes the result Failed while the
    // unlocked ones are still deleted. For example, two unlocked items and one locked item give
    // two Delete calls and Failed.
    bool allDeleted = locked.isEmpty();
    for (const QDBusObjectPath &item : unlocked) {
        const QDBusMessage remove = QDBusMessage::createMethodCall(
            QLatin1String(secretsService), item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete"));
        const QDBusMessage reply = bus.call(remove, QDBus::Block, int(timeout.count()));
        // A prompt other than "/" means the service wants the user to confirm;
        // nobody can answer it here, so the item stays.
        const bool deleted = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
            && qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path() == QLatin1String("/");
        allDeleted = allDeleted && deleted;
    }
    return allDeleted ? SecretStatus::Success : SecretStatus::Failed;
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(std::chrono::milliseconds deadline)
    : m_deadline(deadline)
{
}

QtKeychainSecretStore::~QtKeychainSecretStore() = default;

// Posts start to the worker thread and blocks the caller until the job calls reply or the deadline
// passes; on timeout it returns a default-constructed Result. Calling it from the worker thread
// would wait out the whole deadline, because the queued call cannot run while this waits.
QtKeychainSecretStore::Result QtKeychainSecretStore::run(const std::function<void(QObject *, Reply)> &start)
{
    struct Box
    {
        QSemaphore done;
        Result result;
    };
    // Shared with the job: one that finishes after the deadline writes into a
    // box nobody reads any more.
    auto box = std::make_shared<Box>();
    Reply reply = [box](Result result) {
        box->result = std::move(result);
        box->done.release();
    };
    QObject *context = workerContext();
    // Queued so start runs in the worker's event loop; start and reply are copied in because this
    // frame may return before the job runs.
    QMetaObject::invokeMethod(context, [start, reply, context] { start(context, reply); }, Qt::QueuedConnection);
    if (!box->done.tryAcquire(1, int(m_deadline.count())))
        return {};
    return box->result;
}

SecretLookup QtKeychainSecretStore::lookup(const QString &service, const QString &account, Keychain keychain)
{
    // A lookup in the legacy keychain reports the item missing, while the other calls report
    // NotAvailable.
    if (keychain == Keychain::Legacy)
        return {SecretStatus::ItemNotFound, std::nullopt};
    const Result result = run([service, account](QObject *context, Reply reply) {
        auto *job = makeJob<QKeychain::ReadPasswordJob>(service, account, context);
        // The handler runs on the worker thread, where context lives; data is returned only on
        // Success.
        QObject::connect(job, &QKeychain::Job::finished, context, [job, reply](QKeychain::Job *) {
            const qint32 status = statusOf(job->error());
            reply({status, status == SecretStatus::Success ? std::optional(job->binaryData()) : std::nullopt});
        });
        job->start();
    });
    return {result.status, result.data};
}

qint32 QtKeychainSecretStore::add(const QString &service, const QString &account, const QByteArray &data,
                                  SecretAccessibility, Keychain keychain)
{
    // The accessibility argument is unused; the bytes go to QtKeychain as binary data.
    if (keychain == Keychain::Legacy)
        return SecretStatus::NotAvailable;
    return run([service, account, data](QObject *context, Reply reply) {
               auto *job = makeJob<QKeychain::WritePasswordJob>(service, account, context);
               job->setBinaryData(data);
               QObject::connect(job, &QKeychain::Job::finished, context,
                                [reply](QKeychain::Job *done) { reply({statusOf(done->error()), std::nullopt}); });
               job->start();
           })
        .status;
}

qint32 QtKeychainSecretStore::remove(const QString &service, const QString &account, Keychain keychain)
{
    if (keychain == Keychain::Legacy)
        return SecretStatus::NotAvailable;
    return run([service, account](QObject *context, Reply reply) {
               auto *job = makeJob<QKeychain::DeletePasswordJob>(service, account, context);
               QObject::connect(job, &QKeychain::Job::finished, context,
                                [reply](QKeychain::Job *done) { reply({statusOf(done->error()), std::nullopt}); });
               job->start();
           })
        .status;
}

qint32 QtKeychainSecretStore::removeService(const QString &service, Keychain keychain)
{
    if (keychain == Keychain::Legacy)
        return SecretStatus::NotAvailable;
    // Each D-Bus call gets the full deadline, the same as the wait in run, so with several items
    // the worker can still be deleting after run has returned.
    const std::chrono::milliseconds timeout = m_deadline;
    // No QtKeychain job is used here: the worker makes the search and delete calls itself and
    // replies when they end.
    return run([service, timeout](QObject *, Reply reply) {
               reply({deleteServiceItems(service, timeout), std::nullopt});
           })
        .status;
}

} // namespace velmo
