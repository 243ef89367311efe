#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmo {

// Status codes of secret-store calls. The values are the keychain's own, so
// callers can log and compare them as the keychain code always has.
namespace SecretStatus {
inline constexpr qint32 Success = 0;
inline constexpr qint32 ItemNotFound = -25300;
inline constexpr qint32 MissingEntitlement = -34018;
inline constexpr qint32 NotAvailable = -25291; // no secret service to talk to
inline constexpr qint32 TimedOut = -25308;     // the service did not answer in time
inline constexpr qint32 Failed = -26276;       // any other failure of the service
} // namespace SecretStatus

// When an item may be read. Linux secret services have no such classes; the
// class is passed through so that a platform with them can honour it.
enum class SecretAccessibility { AfterFirstUnlock, AfterFirstUnlockThisDeviceOnly };

// The two keychains a secret can live in: the modern data-protection one and
// the older file-based one.
enum class Keychain { DataProtection, Legacy };

struct SecretLookup
{
    qint32 status = SecretStatus::ItemNotFound;
    // Present when status is Success and the item held bytes.
    std::optional<QByteArray> data;
};

// Generic-password items addressed by service and account. Calls are
// synchronous and may block; callers put their own limits around them.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    virtual SecretLookup lookup(const QString &service, const QString &account, Keychain keychain) = 0;
    // Adds an item; an existing item with the same service and account is a
    // failure, so callers remove first.
    virtual qint32 add(const QString &service, const QString &account, const QByteArray &data,
                       SecretAccessibility accessibility, Keychain keychain) = 0;
    virtual qint32 remove(const QString &service, const QString &account, Keychain keychain) = 0;
    // Removes every item of the service.
    virtual qint32 removeService(const QString &service, Keychain keychain) = 0;
    // Whether legacy-keychain calls return at once, so callers need no
    // thread and time limit around them.
    virtual bool legacyAnswersAtOnce() const { return false; }

    // The store every caller uses. Until something is installed it is the
    // system's secret service.
    static SecretStore &instance();
    // Installs another store (a test double); nullptr restores the default.
    // Not owned.
    static void setInstance(SecretStore *store);
};

} // namespace velmo
