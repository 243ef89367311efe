// Ends the application while the keychain's start-up probes are held in the
// keyring, as a batch job refused at once does. The probes must have ended
// by the time the application object is gone: the program's statics (the
// switches, the keyring, the debug log) go right after it, and a probe still
// running would reach them. Exits 0 when they have.

#include "foundation/keychain/keychain_store.h"
#include "platform/secrets/secret_store.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>

using namespace velmo;

namespace {

// A keyring whose first call waits until the application object goes, and
// whose later calls each take a moment.
class HeldKeyring : public SecretStore
{
public:
    QSemaphore entered;
    QSemaphore released;
    // The last call of the second probe: its clean-up of the item it wrote.
    std::atomic<int> thisDeviceOnlyRemoves{0};

    SecretLookup lookup(const QString &, const QString &, Keychain) override
    {
        QThread::msleep(50);
        return {SecretStatus::Success, QByteArrayLiteral("roundtrip-") + m_lastLabel};
    }
    qint32 add(const QString &, const QString &account, const QByteArray &, SecretAccessibility, Keychain) override
    {
        QThread::msleep(50);
        m_lastLabel = account.contains(QLatin1String("thisDeviceOnly")) ? "thisDeviceOnly" : "afterFirstUnlock";
        return SecretStatus::Success;
    }
    qint32 remove(const QString &, const QString &account, Keychain) override
    {
        if (!m_held) {
            m_held = true;
            entered.release();
            released.acquire();
        }
        QThread::msleep(50);
        if (account.contains(QLatin1String("thisDeviceOnly")))
            ++thisDeviceOnlyRemoves;
        return SecretStatus::Success;
    }
    qint32 removeService(const QString &, Keychain) override { return SecretStatus::Success; }

private:
    // Used by the one probe thread only.
    bool m_held = false;
    QByteArray m_lastLabel;
};

HeldKeyring keyring;

} // namespace

int main(int argc, char *argv[])
{
    // The probes write to the debug log, in the settings of this home.
    const std::unique_ptr<QTemporaryDir> home = test::makeTemporaryHome(QStringLiteral("velmo-probe-exit"));

    SecretStore::setInstance(&keyring);
    {
        QCoreApplication app(argc, argv);
        KeychainStore::startProbes();
        keyring.entered.acquire();
        // Routines added later run first: this lets the held call go as the
        // application object starts to go, before anything waits for it.
        qAddPostRoutine([] { keyring.released.release(); });
    }
    const int removes = keyring.thisDeviceOnlyRemoves.load();
    if (removes != 2) {
        std::fprintf(stderr, "keychain probes still running after the application object went (%d of 2 clean-ups)\n",
                     removes);
        return 1;
    }
    return 0;
}
