/*
 * Keeps tests off the network and off the user's settings. A proxy factory lets only loopback
 * connections through and records every other host, which networkViolations returns. One local
 * fake server, created once, answers feed requests, and repointFeeds points every feed address
 * variable at it. resetProcessState clears shared defaults and caches, and makeTemporaryHome
 * points the home and XDG variables at a fresh folder.
 */
#include "test_environment.h"

#include "fake_http_server.h"
#include "feed_replies.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/settings/app_group_defaults_guard.h"
#include "foundation/time/clock.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "platform/defaults_store.h"
#include "platform/secrets/secret_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <optional>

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
            // queryProxy may run on several threads at once, hence this lock and the one in
            // networkViolations.
            QMutexLocker locker(&violationsMutex);
            violations.append(host);
        }
        qWarning("test tried to reach %s: tests must use local fakes", qPrintable(host));
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1)};
    }
};

// The process-wide feed fake; owned by the application object.
QPointer<FakeHttpServer> feedFake;

constexpr const char *feedVariables[] = {
    "VELMO_FORECAST_BASE_URL",  "VELMO_ZIP_LOOKUP_BASE_URL", "VELMO_NEWS_API_BASE_URL",
    "VELMO_BBC_FEEDS_BASE_URL", "VELMO_NPR_FEEDS_BASE_URL",  "VELMO_GUARDIAN_FEEDS_BASE_URL",
    "VELMO_SCOREBOARD_BASE_URL", "VELMO_CHART_BASE_URL",     "VELMO_CHART_ALTERNATE_BASE_URL",
};

// Forecast requests pick their reply by query item, current before hourly, so a request naming
// both gets the current reply and one naming neither gets the daily reply. Every unknown path gets
// an empty 404.
std::optional<ScriptedResponse> cannedFeedReply(const RecordedRequest &request)
{
    if (request.path == u"/v1/forecast") {
        if (request.query.hasQueryItem(QStringLiteral("current")))
            return ScriptedResponse::json(forecastCurrentReply());
        if (request.query.hasQueryItem(QStringLiteral("hourly")))
            return ScriptedResponse::json(forecastHourlyReply());
        return ScriptedResponse::json(forecastDailyReply());
    }
    if (request.path == u"/us/10001")
        return ScriptedResponse::json(zipPlaceReply());
    return ScriptedResponse::text(QByteArray(), 404);
}

} // namespace

void pointFeedsAtFakes()
{
    // The server is made once per process and parented to the application, so the QPointer clears
    // if the application deletes it.
    if (!feedFake) {
        feedFake = new FakeHttpServer(QCoreApplication::instance());
        feedFake->setHandler(cannedFeedReply);
    }
    repointFeeds();
}

void repointFeeds()
{
    // Before pointFeedsAtFakes has run there is no server, and the variables stay as they are.
    if (!feedFake)
        return;
    // Every feed variable gets the same server root; the handler tells feeds apart by path.
    const QByteArray url = feedFake->url().toString().toUtf8();
    for (const char *name : feedVariables)
        qputenv(name, url);
}

void installNetworkGuard()
{
    // Qt takes ownership of the factory, which applies to every connection queried after this
    // call.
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
    // The suite may be missing, and then only the standard defaults are cleared.
    if (DefaultsStore *group = DefaultsStore::suite(QStringLiteral("group.app.korvandelix")))
        group->clear();
    setAppDataDirectoryOverride(std::nullopt);
    KeychainStore::resetForTesting();
    SessionCache::clear();
    resetGroupDefaultsGuardForTesting();
}

std::unique_ptr<QTemporaryDir> makeTemporaryHome(const QString &prefix)
{
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + u'/' + prefix + QStringLiteral("-XXXXXX"));
    // A home that cannot be made ends the process with status 2 rather than letting tests use the
    // real home.
    if (!home->isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        std::exit(2);
    }
    const QByteArray path = QFile::encodeName(home->path());
    // Only the variables change; the XDG folders are not created, and the folder is deleted when
    // the returned object is destroyed.
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    qputenv("XDG_STATE_HOME", path + "/.local/state");
    return home;
}

} // namespace velmo::test
