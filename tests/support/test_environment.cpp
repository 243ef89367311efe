#include "test_environment.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/settings/app_group_defaults_guard.h"
#include "foundation/time/clock.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "platform/defaults_store.h"
#include "platform/secrets/secret_store.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace velmo::test {

namespace {

QMutex violationsMutex;
QStringList violations;

bool isLoopback(const QString &host)
{
    if (host.isEmpty() || host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Every Qt connection asks the proxy factory first. Anything not on the
// loopback is recorded and sent to a closed local port, so nothing leaves the
// machine and the run fails at exit.
class LoopbackOnlyProxyFactory final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        if (isLoopback(host))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        {
            QMutexLocker locker(&violationsMutex);
            violations.append(host);
        }
        qWarning("test tried to reach %s: tests must use local fakes", qPrintable(host));
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1)};
    }
};

} // namespace

void installNetworkGuard()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory);
}

QStringList networkViolations()
{
    QMutexLocker locker(&violationsMutex);
    return violations;
}

void resetProcessState()
{
    DefaultsStore::standard().clear();
    if (DefaultsStore *group = DefaultsStore::suite(QStringLiteral("group.app.korvandelix")))
        group->clear();
    setAppDataDirectoryOverride(std::nullopt);
    KeychainStore::resetForTesting();
    SessionCache::clear();
    resetGroupDefaultsGuardForTesting();
}

} // namespace velmo::test
