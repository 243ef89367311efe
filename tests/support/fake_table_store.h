#pragma once

#include "fake_auth_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmo::test {

// The backend's tables behind /rest/v1, in memory, on the same server as a
// FakeAuthServer (which keeps answering /auth/v1 and the users table). It
// speaks the subset of the REST interface the program uses: select lists,
// the filters eq, neq, gt, gte, lt, lte, in and is, order, limit, the Range
// header, exact counts (also on HEAD), inserts and upserts with
// on_conflict, columns and the ignore/merge resolutions (a merge that would
// reach one row twice fails whole, as on the backend), updates, deletes,
// and functions under /rest/v1/rpc. Row rules as on the backend: a caller
// sees, changes and writes only rows whose user_id is the subject of its
// token; without a user token it sees nothing and may write nothing.
class FakeTableStore : public QObject
{
    Q_OBJECT
public:
    using Function = std::function<QJsonValue(const QUuid &user, const QJsonObject &arguments)>;
    using Interceptor = std::function<std::optional<ScriptedResponse>(const RecordedRequest &)>;

    explicit FakeTableStore(FakeAuthServer &auth, QObject *parent = nullptr);
    ~FakeTableStore() override;

    // A table whose rows get a generated "id" and a "created_at" of now
    // unless sent, plus the given defaults; uniqueColumns form the one
    // unique key (rows with a null in it never collide).
    void defineTable(const QString &name, const QStringList &uniqueColumns = {},
                     const QJsonObject &defaults = {});
    // The column that names a row's owner for the row rules ("user_id"
    // unless set; the users table uses "id"). A "users" table defined here
    // takes over from the authentication fake's.
    void setOwnerColumn(const QString &table, const QString &column);
    // Requests to the table then fail as they do for a table the backend
    // does not have.
    void dropTable(const QString &name);
    // Requests naming the column then fail as for a column the table lacks.
    void dropColumn(const QString &table, const QString &column);
    void restoreColumn(const QString &table, const QString &column);
    void defineFunction(const QString &name, Function function);

    // Stored directly, without rules or defaults.
    void addRows(const QString &table, const QList<QJsonObject> &rows);
    QList<QJsonObject> rows(const QString &table) const;

    // The most rows one reply carries, as the backend's max-rows setting:
    // a longer read is cut short without an error. None (the default)
    // returns everything asked for.
    void setReplyRowCap(std::optional<qint64> cap) { m_replyRowCap = cap; }

    // Asked first for every request to /rest/v1; an answer replaces the
    // store's own.
    void setInterceptor(Interceptor interceptor) { m_interceptor = std::move(interceptor); }

    // The requests that reached the store (intercepted ones included).
    QList<RecordedRequest> requests(const QString &table = QString()) const;

    // "2026-01-15T12:00:00.123456+00:00", as the backend writes timestamps.
    static QString backendTimestamp(const QDateTime &moment);

private:
    struct Table
    {
        QStringList uniqueColumns;
        QJsonObject defaults;
        QSet<QString> droppedColumns;
        QString ownerColumn = QStringLiteral("user_id");
        QList<QJsonObject> rows;
        quint64 version = 0;
    };
    struct Query;
    struct Caller;

    std::optional<ScriptedResponse> handle(const RecordedRequest &request);
    ScriptedResponse select(Table &table, const QString &name, const RecordedRequest &request, const Query &query,
                            const Caller &caller);
    ScriptedResponse write(Table &table, const QString &name, const RecordedRequest &request, const Query &query,
                           const Caller &caller);
    ScriptedResponse update(Table &table, const QString &name, const RecordedRequest &request, const Query &query,
                            const Caller &caller);
    ScriptedResponse remove(Table &table, const QString &name, const RecordedRequest &request, const Query &query,
                            const Caller &caller);
    ScriptedResponse call(const QString &function, const RecordedRequest &request, const Caller &caller);
    std::optional<ScriptedResponse> missingColumn(const Table &table, const QString &name,
                                                  const QStringList &columns) const;
    const QList<int> &matchingRows(const Table &table, const QString &name, const Query &query, const Caller &caller);

    QPointer<FakeHttpServer> m_server;
    FakeHttpServer::Handler m_next;
    Interceptor m_interceptor;
    std::optional<qint64> m_replyRowCap;
    QHash<QString, Table> m_tables;
    QSet<QString> m_droppedTables;
    QHash<QString, Function> m_functions;
    QList<QPair<QString, RecordedRequest>> m_requests;
    // The last filtered and ordered result, so paging through a large table
    // sorts it once.
    QString m_cachedKey;
    QList<int> m_cachedRows;
};

} // namespace velmo::test
