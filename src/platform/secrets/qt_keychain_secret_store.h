#pragma once

#include "platform/secrets/secret_store.h"

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace velmo {

// The Linux secret store. The data-protection keychain is the desktop's Secret
// Service, reached through QtKeychain with the insecure plain-text fallback
// off. The legacy keychain has no Linux counterpart: it answers "not found" to
// lookups and "not available" to writes and deletes, at once.
//
// QtKeychain jobs need an event loop and may wait forever on an unlock
// prompt, so every job runs on one worker thread with its own loop while the
// caller blocks on the result until a deadline; a job past its deadline counts
// as a failure (SecretStatus::TimedOut). Accessibility classes have no Secret
// Service meaning and are ignored. add() replaces an existing item.
class QtKeychainSecretStore final : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds defaultDeadline{3000};

    explicit QtKeychainSecretStore(std::chrono::milliseconds deadline = defaultDeadline);
    ~QtKeychainSecretStore() override;

    SecretLookup lookup(const QString &service, const QString &account, Keychain keychain) override;
    qint32 add(const QString &service, const QString &account, const QByteArray &data,
               SecretAccessibility accessibility, Keychain keychain) override;
    qint32 remove(const QString &service, const QString &account, Keychain keychain) override;
    // QtKeychain cannot delete by service, so this searches the Secret Service
    // over D-Bus for the items QtKeychain wrote under the service and deletes
    // each one. Locked items and items that would need a prompt stay, and the
    // call reports a failure.
    qint32 removeService(const QString &service, Keychain keychain) override;
    bool legacyAnswersAtOnce() const override { return true; }

private:
    struct Result
    {
        qint32 status = SecretStatus::TimedOut;
        std::optional<QByteArray> data;
    };
    // A job posts its result with this; it may be called after the caller gave up.
    using Reply = std::function<void(Result)>;

    // Runs start(reply) on the worker thread and waits for its reply until the
    // deadline.
    Result run(const std::function<void(QObject *context, Reply reply)> &start);

    std::chrono::milliseconds m_deadline;
};

} // namespace velmo
