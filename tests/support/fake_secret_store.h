#pragma once

#include "platform/secrets/secret_store.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <optional>

namespace velmo::test {

// Two keychains in memory. Records every call, answers scripted statuses and
// can hold calls until the test releases them (to model a keychain that hangs
// on an unlock prompt).
class FakeSecretStore final : public SecretStore
{
public:
    enum class Operation { Lookup, Add, Remove, RemoveService };

    struct Call
    {
        Operation operation;
        Keychain keychain;
        QString service;
        QString account;
        QByteArray data;
        std::optional<SecretAccessibility> accessibility;
        QThread *thread = nullptr; // the thread that made the call
    };

    SecretLookup lookup(const QString &service, const QString &account, Keychain keychain) override;
    qint32 add(const QString &service, const QString &account, const QByteArray &data,
               SecretAccessibility accessibility, Keychain keychain) override;
    qint32 remove(const QString &service, const QString &account, Keychain keychain) override;
    qint32 removeService(const QString &service, Keychain keychain) override;
    bool legacyAnswersAtOnce() const override { return m_legacyAnswersAtOnce; }
    // Claims (as the Linux store does) that legacy calls return at once.
    void setLegacyAnswersAtOnce(bool atOnce) { m_legacyAnswersAtOnce = atOnce; }

    // Direct access to the stored items, bypassing scripts and the call log.
    void put(Keychain keychain, const QString &service, const QString &account, const QByteArray &data);
    std::optional<QByteArray> item(Keychain keychain, const QString &service, const QString &account) const;
    qsizetype itemCount(Keychain keychain) const;

    // Every later call of this operation on this keychain answers status
    // (and, for a failing lookup, no data) until cleared.
    void scriptStatus(Operation operation, Keychain keychain, qint32 status);
    void clearScripts();

    // While held, calls on the keychain block until release().
    void hold(Keychain keychain);
    void release(Keychain keychain);
    // Number of calls currently blocked.
    int heldCalls() const;

    QList<Call> calls() const;
    void clearCalls();

private:
    using Key = std::pair<QString, QString>;
    struct Side
    {
        QHash<Key, QByteArray> items;
        QHash<int, qint32> scripts;
        bool held = false;
    };

    Side &side(Keychain keychain) { return keychain == Keychain::DataProtection ? m_dataProtection : m_legacy; }
    const Side &side(Keychain keychain) const
    {
        return keychain == Keychain::DataProtection ? m_dataProtection : m_legacy;
    }
    // Records the call, waits while held; returns the scripted status if any.
    std::optional<qint32> enter(const Call &call);

    mutable QMutex m_mutex;
    QWaitCondition m_released;
    Side m_dataProtection;
    Side m_legacy;
    QList<Call> m_calls;
    int m_heldCalls = 0;
    std::atomic_bool m_legacyAnswersAtOnce{false};
};

} // namespace velmo::test
