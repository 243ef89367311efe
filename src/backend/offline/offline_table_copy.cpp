/*
 * Serves table requests for the offline demonstration from four tables held in memory, answering
 * in the shape the backend's REST layer uses. answer resolves the table from the path, parses the
 * query with OfflineQuery and then reads, updates or deletes rows, handing inserts and upserts to
 * write. Every stored row is stamped with the session's user id, and replace loads the
 * demonstration records in place of whatever the tables held.
 */
#include "backend/offline/offline_table_copy.h"

#include "backend/backend_error.h"
#include "backend/offline/offline_query.h"
#include "foundation/time/clock.h"
#include "records/date_coding.h"
#include "records/uuid_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <type_traits>

namespace velmo {

namespace {

constexpr auto tablePrefix = "/rest/v1/";

HttpResponse json(const QJsonArray &rows, int status = 200)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return response;
}

HttpResponse refusal(int status, const QString &code, const QString &message)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}})
                        .toJson(QJsonDocument::Compact);
    return response;
}

// When a Prefer header asks for return=representation, the affected rows are sent back and a 204
// becomes 200; otherwise only the status is returned, with an empty body.
HttpResponse written(const QJsonArray &rows, const HttpRequest &request, int status)
{
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Prefer", Qt::CaseInsensitive) == 0 && value.contains("return=representation"))
            return json(rows, status == 204 ? 200 : status);
    }
    HttpResponse response;
    response.status = status;
    return response;
}

QByteArray header(const HttpRequest &request, const QByteArray &wanted)
{
    for (const auto &[name, value] : request.headers) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

template<typename Record>
QList<QJsonObject> objects(const QList<Record> &records)
{
    QList<QJsonObject> rows;
    for (const Record &record : records) {
        // Records whose toJson returns a plain object are always kept; records whose toJson
        // returns an optional are skipped when it is empty.
        if constexpr (std::is_same_v<decltype(record.toJson()), QJsonObject>) {
            rows.append(record.toJson());
        } else if (const std::optional<QJsonObject> row = record.toJson()) {
            rows.append(*row);
        }
    }
    return rows;
}

} // namespace

OfflineTableCopy::OfflineTableCopy(QUuid userId)
    : m_userId(userId)
{
    // Sets each table's unique columns, defaults and rows. pending_items is unique per user,
    // source type and source id and starts rows as pending; velmo_tasks starts rows not completed;
    // velmo_events has no unique columns; daily_velmos is unique per user and date and stamps
    // generated_at on writes.
    m_tables.insert(QStringLiteral("pending_items"),
                    Table{{QStringLiteral("user_id"), QStringLiteral("source_type"), QStringLiteral("source_id")},
                          {{QStringLiteral("status"), QStringLiteral("pending")}},
                          {}});
    m_tables.insert(QStringLiteral("velmo_tasks"), Table{{}, {{QStringLiteral("completed"), false}}, {}});
    m_tables.insert(QStringLiteral("velmo_events"), Table{});
    m_tables.insert(QStringLiteral("daily_velmos"),
                    Table{{QStringLiteral("user_id"), QStringLiteral("date")}, {}, {}, true});
}

QJsonObject OfflineTableCopy::stamped(QJsonObject row) const
{
    // Any user_id the row carried is overwritten, so every stored row belongs to the one offline
    // user.
    row.insert(QStringLiteral("user_id"), uuidText(m_userId));
    return row;
}

void OfflineTableCopy::replace(const QList<PendingItem> &items, const QList<VelmoTask> &tasks,
                               const QList<VelmoEvent> &events, const std::optional<DailyVelmo> &digest)
{
    const auto fill = [this](const QString &table, const QList<QJsonObject> &rows) {
        // Each table is cleared first, so an empty list, or no digest, leaves that table empty.
        QList<QJsonObject> &target = m_tables[table].rows;
        target.clear();
        for (const QJsonObject &row : rows)
            target.append(stamped(row));
    };
    fill(QStringLiteral("pending_items"), objects(items));
    fill(QStringLiteral("velmo_tasks"), objects(tasks));
    fill(QStringLiteral("velmo_events"), objects(events));
    fill(QStringLiteral("daily_velmos"), digest ? objects(QList<DailyVelmo>{*digest}) : QList<QJsonObject>{});
}

QList<QJsonObject> OfflineTableCopy::rows(const QString &table) const
{
    // An unknown table name gives an empty list.
    return m_tables.value(table).rows;
}

HttpResponse OfflineTableCopy::answer(const HttpRequest &request)
{
    // The table name is the percent-decoded text after "/rest/v1/"; any other path gives an empty
    // name, which matches no table.
    const QString name = request.path.startsWith(QLatin1String(tablePrefix))
        ? QUrl::fromPercentEncoding(request.path.mid(qsizetype(qstrlen(tablePrefix))).toUtf8())
        : QString();
    const auto table = m_tables.find(name);
    // Everything else (sign-in, functions, the other tables) is out of
    // reach, as it is with no backend at all.
    if (table == m_tables.end())
        throw BackendError::transport(UrlLoadingCode::insecureConnectionRefused);

    // An unreadable filter gets a 400 refusal that carries the parse message.
    const Result<OfflineQuery, QString> query = OfflineQuery::parse(request);
    if (!query)
        return refusal(400, QStringLiteral("PGRST100"), query.error());

    if (request.method == "GET" || request.method == "HEAD") {
        qint64 total = 0;
        const QList<QJsonObject> window = query->apply(table->rows, &total);
        QJsonArray body;
        for (const QJsonObject &row : window)
            body.append(query->pick(row));
        HttpResponse response = json(body);
        // HEAD clears the body but keeps the status and the Content-Range header.
        if (request.method == "HEAD")
            response.body.clear();
        const QByteArray shown = window.isEmpty() ? QByteArray("*") : "0-" + QByteArray::number(window.size() - 1);
        const QByteArray counted =
            header(request, "Prefer").contains("count=exact") ? QByteArray::number(total) : QByteArray("*");
        response.headers.append({QByteArrayLiteral("Content-Range"), shown + '/' + counted});
        return response;
    }
    if (request.method == "POST")
        return write(*table, request, *query);
    if (request.method == "PATCH") {
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        if (!document.isObject())
            return refusal(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        const QJsonObject values = document.object();
        QJsonArray changed;
        // Matching rows are changed in place, each sent key replacing or adding a column; the
        // updated rows are what a representation returns.
        for (QJsonObject &row : table->rows) {
            if (!query->matches(row))
                continue;
            for (auto it = values.begin(); it != values.end(); ++it)
                row.insert(it.key(), it.value());
            changed.append(row);
        }
        return written(changed, request, 204);
    }
    if (request.method == "DELETE") {
        QJsonArray removed;
        // removeIf drops the matching rows and collects them for the answer in the same pass.
        table->rows.removeIf([&](const QJsonObject &row) {
            if (!query->matches(row))
                return false;
            removed.append(row);
            return true;
        });
        return written(removed, request, 204);
    }
    return refusal(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method"));
}

HttpResponse OfflineTableCopy::write(Table &table, const HttpRequest &request, const OfflineQuery &query)
{
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isArray() && !document.isObject())
        return refusal(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    // A single object is handled as a batch of one row.
    const QJsonArray sent = document.isArray() ? document.array() : QJsonArray{document.object()};
    const QByteArray prefer = header(request, "Prefer");
    const bool ignore = prefer.contains("resolution=ignore-duplicates");
    const bool merge = prefer.contains("resolution=merge-duplicates");
    // An on_conflict list replaces the table's unique columns for the duplicate check, but a table
    // with no unique columns never finds duplicates.
    const QStringList conflict = query.onConflict().isEmpty() ? table.uniqueColumns
                                                              : query.onConflict().split(QLatin1Char(','));

    // One timestamp from the program's Clock serves every row in the batch.
    const QString now = backendTimestampText(Clock::current().now());
    // Work goes into a copy, so a conflict refusal partway through leaves the table as it was,
    // with none of the batch stored.
    QList<QJsonObject> rows = table.rows;
    QJsonArray stored;
    for (const QJsonValue &value : sent) {
        const QJsonObject values = value.toObject();
        // Defaults go in first, then a fresh id and created_at, then the sent values, so a sent id
        // or created_at wins; generated_at and user_id are set last and always override.
        QJsonObject row = table.defaults;
        row.insert(QStringLiteral("id"), uuidText(QUuid::createUuid()));
        row.insert(QStringLiteral("created_at"), now);
        for (auto it = values.begin(); it != values.end(); ++it)
            row.insert(it.key(), it.value());
        if (table.stampsGeneration)
            row.insert(QStringLiteral("generated_at"), now);
        row = stamped(row);
        // The search covers stored rows and rows added earlier in this batch, so two rows in one
        // request can collide. A row whose conflict column is null or absent never counts as a
        // duplicate.
        const auto duplicate = std::find_if(rows.begin(), rows.end(), [&](const QJsonObject &other) {
            if (table.uniqueColumns.isEmpty())
                return false;
            return std::all_of(conflict.begin(), conflict.end(), [&](const QString &column) {
                const QJsonValue cell = row.value(column);
                return !cell.isNull() && !cell.isUndefined() && compareOfflineCells(cell, other.value(column)) == 0;
            });
        });
        if (duplicate == rows.end()) {
            rows.append(row);
            stored.append(row);
        } else if (ignore) {
            continue;
        } else if (merge) {
            // Merging writes only the sent values onto the existing row, so it keeps its id and
            // created_at.
            for (auto it = values.begin(); it != values.end(); ++it)
                duplicate->insert(it.key(), it.value());
            if (table.stampsGeneration)
                duplicate->insert(QStringLiteral("generated_at"), now);
            stored.append(*duplicate);
        } else {
            // With neither resolution, any duplicate refuses the whole request with 409.
            return refusal(409, QStringLiteral("23505"), QStringLiteral("duplicate key value violates unique constraint"));
        }
    }
    // Only here does the batch replace the stored rows; inserts answer with 201.
    table.rows = rows;
    return written(stored, request, 201);
}

} // namespace velmo
