/*
 * Answers the backend's REST table interface from in-memory tables by wrapping the HTTP handler of
 * a FakeAuthServer. Paths under /rest/v1/ are served here and all other requests fall through to
 * the handler it replaced. Each served request is recorded, may be answered by an interceptor, and
 * is then checked for a caller identity taken from its bearer token. The URL query is parsed into
 * a Query of filters, ordering, paging and conflict target, and the method then picks select,
 * write, update or remove; /rest/v1/rpc/ paths run a registered function instead. Rows are visible
 * to a caller only when the table's owner column holds that caller's id. Each table has a version
 * that every change raises; select's one-entry cache of matching, ordered row indices is keyed on
 * it.
 */
#include "fake_table_store.h"

#include "foundation/time/clock.h"

#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <numeric>
#include <vector>

namespace velmo::test {

namespace {

// rpcPrefix begins with restPrefix, so one prefix test admits both kinds of path and the second
// tells them apart.
constexpr auto restPrefix = "/rest/v1/";
constexpr auto rpcPrefix = "/rest/v1/rpc/";

// The body has the four fields of a backend error; details and hint are always null here.
ScriptedResponse restError(int status, const QString &code, const QString &message)
{
    return ScriptedResponse::json(
        QJsonDocument(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message},
                                  {QStringLiteral("details"), QJsonValue::Null},
                                  {QStringLiteral("hint"), QJsonValue::Null}}),
        status);
}

// Query values as the backend reads them: "+" is a space, then %-escapes.
QString decodeQueryPart(QByteArray part)
{
    // '+' becomes a space before percent-decoding, so a plus sent as %2B survives: "a+b%2Bc"
    // decodes to "a b+c".
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

std::optional<QUuid> asUuid(const QString &text)
{
    // 36 characters is the hyphenated form without braces. Braced forms are not taken as ids, and
    // most texts skip parsing.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

std::optional<QDateTime> asTimestamp(const QString &text)
{
    // A cheap shape test runs before parsing: the text needs a dash at index 4 and a 'T' at index
    // 10, as in yyyy-MM-ddTHH:mm:ss.
    if (text.size() < 20 || text.at(4) != u'-' || text.at(10) != u'T')
        return std::nullopt;
    // Parsing dominates large filtered and ordered reads (slow enough under
    // valgrind to outlast the client's time-out), and the same texts come
    // back for every filter, order key and operand.
    thread_local QHash<QString, std::optional<QDateTime>> parsed;
    if (const auto known = parsed.constFind(text); known != parsed.cend())
        return *known;
    // The whole cache is dropped once it passes 200000 entries, which bounds its memory.
    if (parsed.size() > 200000)
        parsed.clear();
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    const std::optional<QDateTime> result = moment.isValid() ? std::optional<QDateTime>(moment) : std::nullopt;
    parsed.insert(text, result);
    return result;
}

int sign(qint64 value)
{
    // Reduces differences and QString::compare results to -1, 0 or 1, so callers can test the sign
    // alone.
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Texts compare as ids when both are ids (any case), as instants when both
// are timestamps (any form), else as texts.
int compareTexts(const QString &a, const QString &b)
{
    // Ids compare as QUuid values, so the same id in upper and lower case compares equal.
    if (const auto x = asUuid(a)) {
        if (const auto y = asUuid(b))
            return *x == *y ? 0 : (*x < *y ? -1 : 1);
    }
    if (const auto x = asTimestamp(a)) {
        if (const auto y = asTimestamp(b))
            return sign(x->toMSecsSinceEpoch() - y->toMSecsSinceEpoch());
    }
    // Otherwise the plain, case-sensitive text order decides.
    return sign(a.compare(b));
}

// A stored value against a filter operand; none when the cell is null.
std::optional<int> compareCell(const QJsonValue &cell, const QString &operand)
{
    // Having no result makes every comparison filter, neq included, reject null or missing cells.
    if (cell.isNull() || cell.isUndefined())
        return std::nullopt;
    if (cell.isDouble()) {
        const double x = cell.toDouble();
        const double y = operand.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Booleans compare as the texts "true" and "false", so only those exact lowercase operands
    // match.
    if (cell.isBool())
        return sign((cell.toBool() ? QStringLiteral("true") : QStringLiteral("false")).compare(operand));
    if (cell.isString())
        return compareTexts(cell.toString(), operand);
    // Arrays and objects compare as compact JSON. The cell is wrapped because QJsonDocument holds
    // only arrays and objects, so the compared text carries the outer brackets.
    return sign(QString::fromUtf8(QJsonDocument(QJsonArray{cell}).toJson(QJsonDocument::Compact)).compare(operand));
}

// Compares two stored values. Used for ordering and for unique-column checks.
int compareCells(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    if (a.isString() && b.isString())
        return compareTexts(a.toString(), b.toString());
    // Mixed types compare as variant text, so the number 5 and the string "5" both read "5" and
    // compare equal.
    return sign(a.toVariant().toString().compare(b.toVariant().toString()));
}

// `("a","b\"c",d)` into its items; none when malformed.
std::optional<QStringList> parseList(const QString &operand)
{
    // The list must be wrapped in parentheses; "()" yields an empty list.
    if (!operand.startsWith(u'(') || !operand.endsWith(u')'))
        return std::nullopt;
    const QString inner = operand.mid(1, operand.size() - 2);
    QStringList items;
    qsizetype i = 0;
    while (i < inner.size()) {
        QString item;
        // A quoted item ends at the first unescaped quote, and a backslash takes the next
        // character literally.
        if (inner.at(i) == u'"') {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const QChar c = inner.at(i++);
                if (c == u'\\' && i < inner.size()) {
                    item.append(inner.at(i++));
                } else if (c == u'"') {
                    closed = true;
                    break;
                } else {
                    item.append(c);
                }
            }
            // After a closing quote only a comma or the end may follow, so `("a"x)` or an
            // unterminated quote rejects the whole list.
            if (!closed || (i < inner.size() && inner.at(i) != u','))
                return std::nullopt;
        } else {
            // An unquoted item runs to the next comma, with no unescaping, and keeps its spaces.
            while (i < inner.size() && inner.at(i) != u',')
                item.append(inner.at(i++));
        }
        items.append(item);
        // The comma is skipped, so a trailing comma as in `(a,)` yields only "a". `("a","b\"c",d)`
        // yields a, b"c and d.
        if (i < inner.size())
            ++i; // the comma
    }
    return items;
}

QString tableNameOf(const QString &path)
{
    // The table name is everything after the prefix, percent-decoded.
    return QUrl::fromPercentEncoding(path.mid(qsizetype(strlen(restPrefix))).toUtf8());
}

} // namespace

// One table request's URL query, parsed once and shared by the selection, paging and write steps.
struct FakeTableStore::Query
{
    struct Filter
    {
        QString column;
        QString op;
        QString operand;
        // Filled only for "in" filters, with the parsed list items.
        QStringList list;
    };

    QStringList select;
    QList<Filter> filters;
    struct OrderKey
    {
        QString column;
        bool ascending = true;
        bool nullsFirst = false;
    };
    QList<OrderKey> order; // the first key first, then its tie-breakers
    std::optional<qint64> limit;
    qint64 offset = 0;
    QString onConflict;
    std::optional<QStringList> columns;
    // Holds the message of the last malformed filter. Parsing goes on regardless, and handle
    // answers 400 whenever it is set.
    QString error;
    // The parts that choose and order the rows.
    QString rowsKey;

    // Order columns are included, so a request that sorts by a dropped column is refused as well.
    QStringList filterColumns() const
    {
        QStringList names;
        for (const Filter &filter : filters)
            names.append(filter.column);
        for (const OrderKey &key : order)
            names.append(key.column);
        return names;
    }

    bool matches(const QJsonObject &row) const
    {
        for (const Filter &filter : filters) {
            const QJsonValue cell = row.value(filter.column);
            // is.null matches null or missing cells. Any other operand, such as is.true, must
            // compare equal; a null cell has no comparison and fails.
            if (filter.op == QLatin1String("is")) {
                const bool isNull = cell.isNull() || cell.isUndefined();
                if (filter.operand == QLatin1String("null") ? !isNull
                                                              : compareCell(cell, filter.operand) != 0)
                    return false;
                continue;
            }
            if (filter.op == QLatin1String("in")) {
                // A null cell or an empty list never matches.
                const bool found = std::any_of(filter.list.begin(), filter.list.end(), [&](const QString &item) {
                    return compareCell(cell, item) == 0;
                });
                if (!found)
                    return false;
                continue;
            }
            // The six remaining operators need a comparison. Repeated filters all apply, so they
            // combine as AND.
            const std::optional<int> c = compareCell(cell, filter.operand);
            if (!c)
                return false;
            const QString &op = filter.op;
            const bool pass = (op == QLatin1String("eq") && *c == 0) || (op == QLatin1String("neq") && *c != 0)
                || (op == QLatin1String("gt") && *c > 0) || (op == QLatin1String("gte") && *c >= 0)
                || (op == QLatin1String("lt") && *c < 0) || (op == QLatin1String("lte") && *c <= 0);
            if (!pass)
                return false;
        }
        return true;
    }

    static Query parse(const RecordedRequest &request)
    {
        static const QStringList ops{QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"),
                                     QStringLiteral("gte"), QStringLiteral("lt"), QStringLiteral("lte"),
                                     QStringLiteral("in"), QStringLiteral("is")};
        Query query;
        // The query stays fully encoded while it is split on '&' and '=', so an encoded '&' inside
        // a value does not split a pair.
        const QByteArray raw = request.query.query(QUrl::FullyEncoded).toLatin1();
        for (const QByteArray &pair : raw.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype equals = pair.indexOf('=');
            const QString key = decodeQueryPart(pair.left(equals));
            // A pair without '=' gets an empty value, and left(-1) makes the whole pair its key.
            const QString value = equals < 0 ? QString() : decodeQueryPart(pair.mid(equals + 1));
            if (key == QLatin1String("select")) {
                // select=* counts the same as no select: whole rows are returned.
                if (value != QLatin1String("*"))
                    query.select = value.split(u',');
            } else if (key == QLatin1String("order")) {
                for (const QString &term : value.split(u',')) {
                    const QStringList parts = term.split(u'.');
                    // Terms read column[.asc|.desc][.nullsfirst|.nullslast]. "created_at.desc"
                    // sorts descending with nulls first, and "name" sorts ascending with nulls
                    // last.
                    OrderKey order{parts.value(0), !parts.contains(QStringLiteral("desc")), false};
                    // The backend's default: nulls sort as the largest value.
                    order.nullsFirst = parts.contains(QStringLiteral("nullsfirst"))
                        || (!order.ascending && !parts.contains(QStringLiteral("nullslast")));
                    query.order.append(order);
                }
                query.rowsKey += QStringLiteral("&order=") + value;
            } else if (key == QLatin1String("limit")) {
                // Text that is not a number reads as 0, and a limit of 0 returns no rows.
                query.limit = value.toLongLong();
            } else if (key == QLatin1String("offset")) {
                query.offset = value.toLongLong();
            } else if (key == QLatin1String("on_conflict")) {
                query.onConflict = value;
            } else if (key == QLatin1String("columns")) {
                QStringList columns;
                // Double quotes are stripped, so columns="a","b" names a and b.
                for (QString column : value.split(u','))
                    columns.append(column.remove(u'"'));
                query.columns = columns;
            } else {
                // Any other key is a column, and its value is split at the first dot only. The
                // operand may hold dots, so "gt.1.5" gives op gt and operand "1.5".
                const qsizetype dot = value.indexOf(u'.');
                Filter filter{key, value.left(dot), value.mid(dot + 1), {}};
                if (dot < 0 || !ops.contains(filter.op)) {
                    query.error = QStringLiteral("failed to parse filter (%1)").arg(value);
                    continue;
                }
                if (filter.op == QLatin1String("in")) {
                    const std::optional<QStringList> list = parseList(filter.operand);
                    if (!list) {
                        query.error = QStringLiteral("failed to parse filter (%1)").arg(value);
                        continue;
                    }
                    filter.list = *list;
                }
                query.filters.append(filter);
                query.rowsKey += u'&' + key + u'=' + value;
            }
        }
        return query;
    }
};

// Caller identity read from the request's bearer token. The signature is not checked.
struct FakeTableStore::Caller
{
    std::optional<QUuid> user;
    std::optional<ScriptedResponse> refusal;

    // The subject of a user token; the public client key is no user.
    static Caller of(const RecordedRequest &request)
    {
        Caller caller;
        const QByteArray authorization = request.header("Authorization");
        // mid(7) skips "Bearer ". The token must have exactly three dot-separated parts.
        const QList<QByteArray> parts = authorization.mid(7).split('.');
        // Without such a token the caller has neither a user nor a refusal: reads see no owned
        // rows, and writes are refused later.
        if (!authorization.startsWith("Bearer ") || parts.size() != 3)
            return caller;
        const QJsonObject claims =
            QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding)).object();
        const QUuid subject = QUuid::fromString(claims.value(QLatin1String("sub")).toString());
        if (subject.isNull()) {
            caller.refusal = restError(401, QStringLiteral("PGRST301"), QStringLiteral("JWSError JWSInvalidSignature"));
        } else if (qint64(claims.value(QLatin1String("exp")).toDouble()) <= Clock::current().now().toSecsSinceEpoch()) {
            caller.refusal = restError(401, QStringLiteral("PGRST301"), QStringLiteral("JWT expired"));
        } else {
            caller.user = subject;
        }
        return caller;
    }

    // Callers without a user own nothing. compareCell lets owner ids match in either case, and a
    // null owner cell is never owned.
    bool owns(const QJsonObject &row, const QString &ownerColumn = QStringLiteral("user_id")) const
    {
        return user && compareCell(row.value(ownerColumn), user->toString(QUuid::WithoutBraces)) == 0;
    }
};

FakeTableStore::FakeTableStore(FakeAuthServer &auth, QObject *parent)
    : QObject(parent)
    , m_server(&auth.http())
    , m_next(auth.http().handler())
{
    // The previous handler is kept in m_next, both to pass on requests handle declines and to be
    // put back by the destructor.
    auth.http().setHandler([this](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
        if (std::optional<ScriptedResponse> response = handle(request))
            return response;
        return m_next ? m_next(request) : std::nullopt;
    });
}

FakeTableStore::~FakeTableStore()
{
    // Puts back the handler this store replaced.
    if (m_server)
        m_server->setHandler(m_next);
}

void FakeTableStore::defineTable(const QString &name, const QStringList &uniqueColumns, const QJsonObject &defaults)
{
    // Redefining a table keeps its rows but replaces its unique columns and defaults. The version
    // bump makes any cached row list stale.
    m_droppedTables.remove(name);
    Table &table = m_tables[name];
    table.uniqueColumns = uniqueColumns;
    table.defaults = defaults;
    ++table.version;
}

void FakeTableStore::setOwnerColumn(const QString &table, const QString &column)
{
    // operator[] creates the table if it does not exist yet.
    m_tables[table].ownerColumn = column;
    ++m_tables[table].version;
}

void FakeTableStore::dropTable(const QString &name)
{
    // The rows are lost, so a later defineTable starts the table empty.
    m_tables.remove(name);
    m_droppedTables.insert(name);
}

void FakeTableStore::dropColumn(const QString &table, const QString &column)
{
    // The stored values are kept and the version stays the same. Requests naming the column are
    // refused until restoreColumn.
    m_tables[table].droppedColumns.insert(column);
}

void FakeTableStore::restoreColumn(const QString &table, const QString &column)
{
    m_tables[table].droppedColumns.remove(column);
}

void FakeTableStore::defineFunction(const QString &name, Function function)
{
    m_functions.insert(name, std::move(function));
}

void FakeTableStore::addRows(const QString &table, const QList<QJsonObject> &rows)
{
    // Rows added here skip ownership, defaults and unique checks.
    Table &target = m_tables[table];
    target.rows.append(rows);
    ++target.version;
}

QList<QJsonObject> FakeTableStore::rows(const QString &table) const
{
    return m_tables.value(table).rows;
}

QList<RecordedRequest> FakeTableStore::requests(const QString &table) const
{
    // An empty table name returns every request. Function calls are recorded under the function's
    // name.
    QList<RecordedRequest> matching;
    for (const auto &[name, request] : m_requests) {
        if (table.isEmpty() || name == table)
            matching.append(request);
    }
    return matching;
}

QString FakeTableStore::backendTimestamp(const QDateTime &moment)
{
    // The time is in UTC, with three zeros padding the milliseconds to six fractional digits and
    // an explicit offset: 12:30:05.123 becomes "…T12:30:05.123000+00:00".
    const QDateTime utc = moment.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

std::optional<ScriptedResponse> FakeTableStore::handle(const RecordedRequest &request)
{
    // Declining with nullopt lets the wrapping lambda pass the request to the previous handler.
    if (!request.path.startsWith(QLatin1String(restPrefix)))
        return std::nullopt;
    const bool isCall = request.path.startsWith(QLatin1String(rpcPrefix));
    // Function names are taken as sent; table names are percent-decoded.
    const QString name = isCall ? request.path.mid(qsizetype(strlen(rpcPrefix))) : tableNameOf(request.path);
    // The users table belongs to the authentication fake unless defined here.
    if (!isCall && name == QLatin1String("users") && !m_tables.contains(name))
        return std::nullopt;
    // Recorded before the interceptor and the token check, so intercepted and refused requests
    // also appear in requests().
    m_requests.append({name, request});
    // An interceptor's answer is returned without any token check or table lookup.
    if (m_interceptor) {
        if (std::optional<ScriptedResponse> response = m_interceptor(request))
            return response;
    }
    // A bad or expired token refuses the whole request, function calls included.
    const Caller caller = Caller::of(request);
    if (caller.refusal)
        return caller.refusal;
    if (isCall)
        return call(name, request, caller);

    const auto table = m_tables.find(name);
    if (table == m_tables.end()) {
        return restError(404, QStringLiteral("PGRST205"),
                         QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name));
    }
    // The query is parsed only after the table is found, so an unknown table with a malformed
    // filter still gets 404.
    const Query query = Query::parse(request);
    if (!query.error.isEmpty())
        return restError(400, QStringLiteral("PGRST100"), query.error);
    // HEAD runs the same selection and only drops the body.
    if (request.method == "GET" || request.method == "HEAD")
        return select(*table, name, request, query, caller);
    if (request.method == "POST")
        return write(*table, name, request, query, caller);
    if (request.method == "PATCH")
        return update(*table, name, request, query, caller);
    if (request.method == "DELETE")
        return remove(*table, name, request, query, caller);
    return restError(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method"));
}

std::optional<ScriptedResponse> FakeTableStore::missingColumn(const Table &table, const QString &name,
                                                              const QStringList &columns) const
{
    // Reports the first listed column that has been dropped.
    for (const QString &column : columns) {
        if (table.droppedColumns.contains(column)) {
            return restError(400, QStringLiteral("PGRST204"),
                             QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                 .arg(column, name));
        }
    }
    return std::nullopt;
}

const QList<int> &FakeTableStore::matchingRows(const Table &table, const QString &name, const Query &query,
                                               const Caller &caller)
{
    // The key joins table name, version, caller and rowsKey, for example
    // "notes|3|{id}|&done=eq.false&order=created_at.desc". The returned reference stays valid
    // until the next call replaces the cache.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name, QString::number(table.version),
                                 caller.user ? caller.user->toString() : QString(), query.rowsKey);
    if (key == m_cachedKey)
        return m_cachedRows;
    QList<int> indices;
    for (int i = 0; i < table.rows.size(); ++i) {
        // Ownership is tested first, so a caller without a user matches nothing.
        if (caller.owns(table.rows.at(i), table.ownerColumn) && query.matches(table.rows.at(i)))
            indices.append(i);
    }
    if (!query.order.isEmpty()) {
        // Each row's values are read once, into one flat table (row by row,
        // a key per order column); timestamps compare as instants.
        struct SortKey
        {
            bool null = false;
            std::optional<qint64> instant;
            QJsonValue value;
        };
        const qsizetype width = query.order.size();
        std::vector<SortKey> keys;
        // Flat layout: the key of the row at position p for order column k sits at p*width+k. With
        // two order columns, the third row's second key is at index 5.
        keys.reserve(size_t(indices.size() * width));
        for (int index : std::as_const(indices)) {
            const QJsonObject &row = table.rows.at(index);
            for (const Query::OrderKey &order : query.order) {
                const QJsonValue value = row.value(order.column);
                SortKey sortKey{value.isNull() || value.isUndefined(), std::nullopt, value};
                // Non-string cells convert to empty text, which fails the shape test, so only
                // string cells get an instant.
                if (const std::optional<QDateTime> moment = asTimestamp(value.toString()))
                    sortKey.instant = moment->toMSecsSinceEpoch();
                keys.push_back(std::move(sortKey));
            }
        }
        std::vector<qsizetype> positions(size_t(indices.size()));
        std::iota(positions.begin(), positions.end(), qsizetype(0));
        // A stable sort keeps the stored order among rows that tie on every key.
        std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
            for (qsizetype k = 0; k < width; ++k) {
                const Query::OrderKey &order = query.order.at(k);
                const SortKey &x = keys[size_t(a * width + k)];
                const SortKey &y = keys[size_t(b * width + k)];
                if (x.null || y.null) {
                    if (x.null == y.null)
                        continue;
                    // True puts x first. With nulls first, a null x goes before; with nulls last,
                    // a non-null x goes before a null y. Two nulls tie and pass on to the next
                    // key.
                    return x.null == order.nullsFirst;
                }
                // Instants are used only when both cells parse as timestamps; otherwise
                // compareCells decides.
                const int c = x.instant && y.instant ? sign(*x.instant - *y.instant) : compareCells(x.value, y.value);
                if (c != 0)
                    return order.ascending ? c < 0 : c > 0;
            }
            return false;
        });
        QList<int> sorted;
        sorted.reserve(indices.size());
        for (const qsizetype position : positions)
            sorted.append(indices.at(position));
        indices = std::move(sorted);
    }
    m_cachedKey = key;
    m_cachedRows = indices;
    return m_cachedRows;
}

ScriptedResponse FakeTableStore::select(Table &table, const QString &name, const RecordedRequest &request,
                                        const Query &query, const Caller &caller)
{
    // For reads the backend reports an undefined column as 42703, so that code replaces PGRST204
    // in the body.
    if (std::optional<ScriptedResponse> refusal = missingColumn(table, name, query.select + query.filterColumns())) {
        refusal->body.replace("PGRST204", "42703");
        return *refusal;
    }
    const QList<int> &indices = matchingRows(table, name, query, caller);
    const qint64 total = indices.size();
    // The page starts at offset unless a Range header overrides it. "0-9" reads rows 0 to at most
    // 9, and an open end such as "10-" runs to the last row.
    qint64 first = query.offset;
    qint64 last = total - 1;
    const QByteArray range = request.header("Range");
    if (!range.isEmpty()) {
        const QList<QByteArray> bounds = range.split('-');
        first = bounds.value(0).toLongLong();
        if (!bounds.value(1).isEmpty())
            last = std::min(last, bounds.value(1).toLongLong());
    }
    if (query.limit)
        last = std::min(last, first + *query.limit - 1);
    if (m_replyRowCap)
        last = std::min(last, first + *m_replyRowCap - 1);

    QJsonArray body;
    // When first is past last, the loop is skipped and the body is an empty array.
    for (qint64 i = first; i <= last; ++i) {
        const QJsonObject &row = table.rows.at(indices.at(i));
        if (query.select.isEmpty()) {
            body.append(row);
        } else {
            QJsonObject picked;
            for (const QString &column : query.select)
                picked.insert(column, row.value(column).isUndefined() ? QJsonValue() : row.value(column));
            body.append(picked);
        }
    }
    const QByteArray counted = request.header("Prefer").contains("count=exact") ? QByteArray::number(total) : "*";
    const QByteArray shown = first <= last ? QByteArray::number(first) + '-' + QByteArray::number(last) : "*";
    ScriptedResponse response = ScriptedResponse::json(QJsonDocument(body));
    if (request.method == "HEAD")
        response.body.clear();
    response.headers.append({"Content-Range", shown + '/' + counted});
    return response;
}

ScriptedResponse FakeTableStore::write(Table &table, const QString &name, const RecordedRequest &request,
                                       const Query &query, const Caller &caller)
{
    const QJsonDocument document = request.json();
    // The body may be an array of rows or one row object.
    if (!document.isArray() && !document.isObject())
        return restError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    const QJsonArray sent = document.isArray() ? document.array() : QJsonArray{document.object()};
    QStringList columns;
    // A columns parameter decides which keys are taken, and keys it names but an object lacks
    // become null. Without it, every object must have the same keys; keys() is sorted, so key
    // order does not matter.
    if (query.columns) {
        columns = *query.columns;
    } else if (!sent.isEmpty()) {
        columns = sent.first().toObject().keys();
        for (const QJsonValue &row : sent) {
            if (row.toObject().keys() != columns)
                return restError(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
        }
    }
    if (std::optional<ScriptedResponse> refusal = missingColumn(table, name, columns))
        return *refusal;
    // Callers without a user are refused only after the column check, so a dropped column is
    // reported first.
    if (!caller.user) {
        return restError(401, QStringLiteral("42501"),
                         QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(name));
    }
    const QByteArray prefer = request.header("Prefer");
    const bool ignore = prefer.contains("resolution=ignore-duplicates");
    const bool merge = prefer.contains("resolution=merge-duplicates");
    // on_conflict must list exactly the unique columns in the same order: "b,a" is refused when
    // they are a, b.
    if (!query.onConflict.isEmpty() && query.onConflict.split(u',') != table.uniqueColumns) {
        return restError(400, QStringLiteral("42P10"),
                         QStringLiteral("there is no unique or exclusion constraint matching the ON CONFLICT "
                                        "target"));
    }

    // The batch works on a copy, and every error returns before the copy is stored, so a failing
    // batch leaves the table unchanged.
    QList<QJsonObject> rows = table.rows;
    // Rows this statement inserted or updated: an update may not reach one
    // of them a second time.
    QSet<qsizetype> touched;
    QJsonArray written;
    for (const QJsonValue &value : sent) {
        const QJsonObject object = value.toObject();
        QJsonObject values;
        for (const QString &column : std::as_const(columns))
            values.insert(column, object.contains(column) ? object.value(column) : QJsonValue());
        // Defaults come first, then a fresh id and created_at, then the sent values, so a client
        // may supply its own id or created_at.
        QJsonObject row = table.defaults;
        row.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        row.insert(QStringLiteral("created_at"), backendTimestamp(Clock::current().now()));
        for (auto it = values.begin(); it != values.end(); ++it)
            row.insert(it.key(), it.value());
        // The owner column, whether sent or taken from the defaults, must hold the caller's id.
        if (!caller.owns(row, table.ownerColumn)) {
            return restError(403, QStringLiteral("42501"),
                             QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(name));
        }
        // A row conflicts only when every unique column is non-null and equal. Rows inserted
        // earlier in the same batch are searched too.
        const auto duplicate = std::find_if(rows.begin(), rows.end(), [&](const QJsonObject &stored) {
            if (table.uniqueColumns.isEmpty())
                return false;
            for (const QString &column : table.uniqueColumns) {
                const QJsonValue cell = row.value(column);
                if (cell.isNull() || cell.isUndefined() || compareCells(cell, stored.value(column)) != 0)
                    return false;
            }
            return true;
        });
        if (duplicate == rows.end()) {
            touched.insert(rows.size());
            rows.append(row);
            written.append(row);
        } else if (ignore && !query.onConflict.isEmpty()) {
            continue;
        } else if (merge && !query.onConflict.isEmpty()) {
            // A merge writes only the sent columns; the stored id, created_at and defaults stay.
            const qsizetype at = duplicate - rows.begin();
            // Two objects in one batch with the same unique values: the first is inserted and
            // marked touched, so the second fails with 21000.
            if (touched.contains(at)) {
                return restError(500, QStringLiteral("21000"),
                                 QStringLiteral("ON CONFLICT DO UPDATE command cannot affect row a second time"));
            }
            touched.insert(at);
            for (auto it = values.begin(); it != values.end(); ++it)
                duplicate->insert(it.key(), it.value());
            written.append(*duplicate);
        } else {
            return restError(409, QStringLiteral("23505"),
                             QStringLiteral("duplicate key value violates unique constraint \"%1_key\"").arg(name));
        }
    }
    table.rows = rows;
    ++table.version;
    if (prefer.contains("return=representation"))
        return ScriptedResponse::json(QJsonDocument(written), 201);
    // Without return=representation, a successful insert answers 201 with an empty body.
    return ScriptedResponse::text(QByteArray(), 201);
}

ScriptedResponse FakeTableStore::update(Table &table, const QString &name, const RecordedRequest &request,
                                        const Query &query, const Caller &caller)
{
    const QJsonObject values = request.json().object();
    // The body must be a single JSON object of new values.
    if (!request.json().isObject())
        return restError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    // Both the written columns and the filter columns must exist.
    if (std::optional<ScriptedResponse> refusal = missingColumn(table, name, values.keys() + query.filterColumns()))
        return *refusal;
    QJsonArray written;
    // With no filters, every row the caller owns is updated.
    for (QJsonObject &row : table.rows) {
        if (!caller.owns(row, table.ownerColumn) || !query.matches(row))
            continue;
        for (auto it = values.begin(); it != values.end(); ++it)
            row.insert(it.key(), it.value());
        written.append(row);
    }
    // The version is raised even when no row matched.
    ++table.version;
    if (request.header("Prefer").contains("return=representation"))
        return ScriptedResponse::json(QJsonDocument(written));
    // With return=representation the changed rows come back with status 200; otherwise the answer
    // is 204 with no body.
    return ScriptedResponse::text(QByteArray(), 204);
}

ScriptedResponse FakeTableStore::remove(Table &table, const QString &name, const RecordedRequest &request,
                                        const Query &query, const Caller &caller)
{
    if (std::optional<ScriptedResponse> refusal = missingColumn(table, name, query.filterColumns()))
        return *refusal;
    QJsonArray deleted;
    QList<QJsonObject> kept;
    // Rows are split into deleted and kept, each in stored order. With no filters, every row the
    // caller owns is deleted.
    for (const QJsonObject &row : std::as_const(table.rows)) {
        if (caller.owns(row, table.ownerColumn) && query.matches(row))
            deleted.append(row);
        else
            kept.append(row);
    }
    table.rows = kept;
    ++table.version;
    if (request.header("Prefer").contains("return=representation"))
        return ScriptedResponse::json(QJsonDocument(deleted));
    return ScriptedResponse::text(QByteArray(), 204);
}

ScriptedResponse FakeTableStore::call(const QString &function, const RecordedRequest &request, const Caller &caller)
{
    const auto it = m_functions.constFind(function);
    if (it == m_functions.constEnd()) {
        // Unknown functions get 404 with the backend's error code.
        return restError(404, QStringLiteral("PGRST202"),
                         QStringLiteral("Could not find the function public.%1 without parameters in the schema "
                                        "cache")
                             .arg(function));
    }
    // Callers without a user pass a null QUuid. A body that is not an object arrives as an empty
    // object, and a result that is neither array nor object is sent as an empty object.
    const QJsonValue result = (*it)(caller.user.value_or(QUuid()), request.json().object());
    return ScriptedResponse::json(
        result.isArray() ? QJsonDocument(result.toArray()) : QJsonDocument(result.toObject()));
}

} // namespace velmo::test
