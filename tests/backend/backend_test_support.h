#pragma once

#include "backend/backend_error.h"
#include "fake_secret_store.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTest>

#include <optional>

// The valgrind run of the suite leaves out the reads of 50 full pages: each
// takes minutes there, and what they check is volume, which the sanitized
// and the shipped runs cover. Every other case, multi-page reads included,
// still runs under valgrind.
#define VELMO_SKIP_VOLUME_UNDER_VALGRIND()                                                 \
    do {                                                                                   \
        if (qEnvironmentVariableIsSet("VELMO_UNDER_VALGRIND"))                             \
            QSKIP("a volume case: the sanitized and the shipped runs cover it");           \
    } while (false)

namespace velmo::test {

// What a task gave: its value or its backend error. QCoro::waitFor hangs when
// a task throws, so the error is caught inside a wrapping coroutine.
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::optional<BackendError> error;
};

struct Done
{
};

template<typename T>
QCoro::Task<Outcome<T>> caught(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await task;
    } catch (const BackendError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

inline QCoro::Task<Outcome<Done>> caught(QCoro::Task<> task)
{
    Outcome<Done> outcome;
    try {
        co_await task;
        outcome.value = Done{};
    } catch (const BackendError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

template<typename T>
auto await(QCoro::Task<T> task)
{
    return QCoro::waitFor(caught(std::move(task)));
}

// The debug log's messages without their time stamps.
inline QStringList logMessages()
{
    QStringList messages;
    for (const QString &line : debugLogLines())
        messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    return messages;
}

// A fresh run of the keychain store whose data-protection probe works or not.
inline void startKeychain(FakeSecretStore &secrets, bool dataProtectionWorks)
{
    KeychainStore::resetForTesting();
    if (!dataProtectionWorks)
        secrets.scriptStatus(FakeSecretStore::Operation::Add, Keychain::DataProtection, SecretStatus::MissingEntitlement);
    KeychainStore::useDataProtection();
    secrets.clearScripts();
    secrets.clearCalls();
}

} // namespace velmo::test
