#pragma once

#include "backend/backend_configuration.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace velmo {

class OfflineTableCopy;

struct HttpRequest
{
    QByteArray method = "GET";
    // Under the backend base, e.g. "/auth/v1/token".
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Destroying this object aborts the request (it then fails as cancelled).
    QPointer<QObject> cancelScope;
};

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Header value by case-insensitive name (empty when absent).
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool ok() const { return status >= 200 && status < 300; }
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// The one network connection to the backend: every request carries the
// public client key, gives up after 10 s without data and 30 s in all, fails
// at once when the machine is offline, and goes only to a secure base
// address. TLS errors are never ignored. The authentication wire tap watches
// every request. Both limits are Clock time. When the application quits,
// requests still in flight end as cancelled and no new one starts; both
// throw BackendError::endedByQuit(), which isQuitCancellation() tells apart.
class BackendHttpClient : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        std::chrono::milliseconds requestTimeout{10000};
        std::chrono::milliseconds resourceTimeout{30000};
    };

    explicit BackendHttpClient(BackendConfiguration configuration, QObject *parent = nullptr);
    BackendHttpClient(BackendConfiguration configuration, Limits limits, QObject *parent = nullptr);
    ~BackendHttpClient() override;

    const BackendConfiguration &configuration() const { return m_configuration; }
    QNetworkAccessManager &manager() const { return *m_manager; }

    // Any HTTP answer is returned as it is; a transfer that got no answer
    // throws a BackendError of the URL-loading domain. Without an
    // Authorization header the public client key stands in for a user token.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // While a copy is set (the offline demonstration session), no request
    // reaches the network: the copy answers its tables and refuses the rest.
    void setOfflineCopy(std::unique_ptr<OfflineTableCopy> copy);
    OfflineTableCopy *offlineCopy() const { return m_offline.get(); }

private:
    void abortForQuit();

    BackendConfiguration m_configuration;
    Limits m_limits;
    QNetworkAccessManager *m_manager;
    std::unique_ptr<OfflineTableCopy> m_offline;
    bool m_quitting = false;
};

} // namespace velmo
