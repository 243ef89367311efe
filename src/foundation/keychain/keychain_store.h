#pragma once

#include "foundation/result.h"
#include "platform/secrets/secret_store.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// The program's secrets: generic-password items of one service (serviceName,
// or the one useService chose), addressed by account, kept in two keychains.
// Every item is written to the legacy keychain and, where the data-protection
// keychain round-trips a probe item, there as well; reads prefer the
// data-protection keychain.
//
// Legacy calls run on a thread of their own with a time limit (1.5 s): the
// first one that overruns switches legacy access off for the rest of the run.
// A store whose legacy keychain answers at once is called directly.
//
// A probe the keychain did not answer in time (a locked keyring waiting on
// its unlock prompt) settles nothing: the keychain counts as unusable for now
// and is probed again, off the caller's thread, after probeRetryInterval.
// Callable from any thread; nothing throws, problems go to the debug log.
// A write that no keychain kept is also answered as a failure.
class KeychainStore
{
public:
    static constexpr auto serviceName = "app.korvandelix.mac";
    static constexpr std::chrono::milliseconds defaultLegacyTimeLimit{1500};
    static constexpr std::chrono::milliseconds defaultProbeRetryInterval{30000};

    // The service every item of this run is filed under.
    static QString service();
    // Files this run's items under name instead of serviceName. Only before
    // the first keychain call: false, and nothing changes, once one was made,
    // so that one run never reads one service and writes another.
    static bool useService(const QString &name);

    static std::optional<QByteArray> read(const QString &account);
    // Writes the item to every keychain in use; fails, with the reason, when
    // no keychain took it.
    static Result<void, QString> set(const QByteArray &bytes, const QString &account);
    static void remove(const QString &account);
    // Whether the data-protection keychain round-trips after-first-unlock
    // items (probed once per run; false while the probe could not tell).
    static bool useDataProtection();
    // The same for the this-device-only class, used by "auth." accounts.
    static bool useDataProtectionThisDevice();
    // The after-first-unlock answer; none while the probe could not tell, in
    // which case a new probe is started in the background when due.
    static std::optional<bool> dataProtectionState();
    // Probes both classes on a thread of its own, so that the first caller
    // on the main thread finds the answer ready. Call once at start.
    static void startProbes();

    // What one lookup gave.
    struct ReadOutcome
    {
        enum class Kind { found, failed, absent };
        Kind kind = Kind::absent;
        QByteArray bytes;  // found
        qint32 status = 0; // failed

        static ReadOutcome found(const QByteArray &bytes) { return {Kind::found, bytes, 0}; }
        static ReadOutcome failed(qint32 status) { return {Kind::failed, {}, status}; }
        static ReadOutcome absent() { return {}; }
    };

    // One item, or every item of a service, in the keychain the flag selects
    // (true: data-protection, false: legacy).
    struct ItemQuery
    {
        QString service;
        QString account;
        bool dataProtection = false;
    };
    struct ServiceQuery
    {
        QString service;
        bool dataProtection = false;
    };

    // What read() finds, telling "nothing stored" (absent) from "the keychain
    // could not answer" (failed).
    static ReadOutcome lookup(const QString &account);

    static ItemQuery itemQuery(const QString &account, bool dataProtection);
    static ServiceQuery serviceQuery(bool dataProtection);
    static SecretAccessibility accessibilityFor(const QString &account);
    static ReadOutcome readDataProtection(const QString &account, bool dataProtection);
    // Deletes the item, then adds it with the account's class; the add's status.
    static qint32 writeDataProtection(const QByteArray &bytes, const QString &account, bool dataProtection);
    static qint32 deleteItem(const ItemQuery &query);
    static qint32 deleteItems(const ServiceQuery &query);
    // Whether the class round-trips; none when the keychain did not answer in
    // time.
    static std::optional<bool> probeDataProtection(SecretAccessibility accessibility, const QString &label);

    // Runs body on a new thread and waits for it up to the legacy time limit.
    // Nothing when legacy access is off or the call ran out of time.
    template<typename T>
    static std::optional<T> runLegacy(const QString &operation, const QString &account, std::function<T()> body);

    // Account deletion: removes every item of the service from both
    // keychains and empties the session cache.
    static void purgeAll();
    // Warns when APNs credentials exist only in the legacy keychain.
    static void auditLegacyShadows();
    // Exercises both keychains on a probe account, logging each step.
    static void runSelfTest();
    static QString describeOutcome(const ReadOutcome &outcome, const QByteArray &expected);

    // For tests: a shorter legacy limit, and a fresh run (probes, latch,
    // logged accounts and the chosen service forgotten, the limit back to its
    // default).
    static void setLegacyTimeLimit(std::chrono::milliseconds limit);
    static void setProbeRetryInterval(std::chrono::milliseconds interval);
    static void resetForTesting();

private:
    static bool legacyAnswersAtOnce();
    static bool legacyEnabled();
    // Starts work on its own thread and waits for done; false when legacy
    // access is off or the wait ran out (which switches it off).
    static bool runOnLegacyThread(const QString &operation, const QString &account, std::function<void()> work,
                                  QSemaphore &done);
};

template<typename T>
std::optional<T> KeychainStore::runLegacy(const QString &operation, const QString &account, std::function<T()> body)
{
    if (legacyAnswersAtOnce())
        return legacyEnabled() ? std::optional<T>(body()) : std::nullopt;
    struct Box
    {
        QSemaphore done;
        std::optional<T> value;
    };
    // Shared with the worker: one that finishes late writes into a box nobody
    // reads any more.
    auto box = std::make_shared<Box>();
    auto work = [box, body = std::move(body)] {
        box->value = body();
        box->done.release();
    };
    if (!runOnLegacyThread(operation, account, work, box->done))
        return std::nullopt;
    return box->value;
}

} // namespace velmo
