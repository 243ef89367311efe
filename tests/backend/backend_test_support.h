#pragma once

#include "backend/backend_error.h"
#include "fake_secret_store.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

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
