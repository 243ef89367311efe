/*
 * Reads a table request's address and headers into an OfflineQuery and evaluates it against rows
 * held in memory. parse splits the query string into filters, order keys, window bounds and insert
 * options, and a Range header overrides the offset. apply keeps the rows that pass every filter in
 * matches, sorts them stably by the order keys, records how many matched and cuts out the window;
 * pick then trims each row to the select list. All value comparisons share one ordering through
 * compareTexts and compareOfflineCells.
 */
#include "backend/offline/offline_query.h"

#include "records/date_coding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace velmo {

namespace {

// A query part as the backend reads it: "+" is a space, then %-escapes.
QString decodePart(QByteArray part)
{
    // Plus signs become spaces before percent-decoding, so an encoded plus ("%2B") still decodes
    // to a literal "+".
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

int sign(qint64 value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

bool isNull(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

int compareTexts(const QString &a, const QString &b)
{
    // Two 36-character texts that both parse as UUIDs compare as UUIDs; if either fails to parse,
    // the next rule is tried.
    if (a.size() == 36 && b.size() == 36) {
        const QUuid x = QUuid::fromString(a);
        const QUuid y = QUuid::fromString(b);
        if (!x.isNull() && !y.isNull())
            return x == y ? 0 : (x < y ? -1 : 1);
    }
    // Texts of at least 20 characters compare as instants when both parse as backend timestamps,
    // so two spellings of the same moment compare equal; otherwise a plain, case-sensitive text
    // comparison decides.
    if (a.size() >= 20 && b.size() >= 20) {
        const std::optional<QDateTime> x = parseBackendTimestamp(a);
        const std::optional<QDateTime> y = parseBackendTimestamp(b);
        if (x && y)
            return sign(x->toMSecsSinceEpoch() - y->toMSecsSinceEpoch());
    }
    return sign(a.compare(b));
}

// A stored value against a filter's text.
int compareWithText(const QJsonValue &cell, const QString &operand)
{
    if (cell.isDouble()) {
        const double x = cell.toDouble();
        const double y = operand.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A boolean compares as the text "true" or "false", so "eq.true" matches true cells.
    if (cell.isBool())
        return sign(QString::fromLatin1(cell.toBool() ? "true" : "false").compare(operand));
    if (cell.isString())
        return compareTexts(cell.toString(), operand);
    return sign(QString::fromUtf8(QJsonDocument(QJsonArray{cell}).toJson(QJsonDocument::Compact)).compare(operand));
}

// `("a","b\"c",d)` into its items; none when malformed.
std::optional<QStringList> parseList(const QString &operand)
{
    // The operand must be wrapped in parentheses. Quoted items take backslash escapes and must be
    // followed by a comma or the end; unquoted items run to the next comma. For example,
    // ("a","b\"c",d) yields a, b"c and d, and "()" yields no items.
    if (!operand.startsWith(QLatin1Char('(')) || !operand.endsWith(QLatin1Char(')')))
        return std::nullopt;
    const QString inner = operand.mid(1, operand.size() - 2);
    QStringList items;
    qsizetype i = 0;
    while (i < inner.size()) {
        QString item;
        if (inner.at(i) == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const QChar c = inner.at(i++);
                if (c == QLatin1Char('\\') && i < inner.size()) {
                    item.append(inner.at(i++));
                } else if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    item.append(c);
                }
            }
            if (!closed || (i < inner.size() && inner.at(i) != QLatin1Char(',')))
                return std::nullopt;
        } else {
            while (i < inner.size() && inner.at(i) != QLatin1Char(','))
                item.append(inner.at(i++));
        }
        items.append(item);
        // Steps past the comma; a trailing comma simply ends the loop, so "(a,)" yields only a.
        if (i < inner.size())
            ++i;
    }
    return items;
}

} // namespace

int compareOfflineCells(const QJsonValue &a, const QJsonValue &b)
{
    // Two numbers compare numerically and two texts through compareTexts; values of mixed kinds
    // fall back to comparing their variant texts.
    if (a.isDouble() && b.isDouble())
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    if (a.isString() && b.isString())
        return compareTexts(a.toString(), b.toString());
    return sign(a.toVariant().toString().compare(b.toVariant().toString()));
}

Result<OfflineQuery, QString> OfflineQuery::parse(const HttpRequest &request)
{
    static const QStringList operators{QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"),
                                       QStringLiteral("gte"), QStringLiteral("lt"), QStringLiteral("lte"),
                                       QStringLiteral("in"), QStringLiteral("is")};
    OfflineQuery query;
    // The query is split while it is still encoded, so an escaped "&" or "=" inside a value is not
    // taken as a separator; each part is decoded afterwards.
    const QByteArray raw = request.query.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &pair : raw.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QString key = decodePart(pair.left(equals));
        const QString value = equals < 0 ? QString() : decodePart(pair.mid(equals + 1));
        if (key == QLatin1String("select")) {
            // A select of "*" leaves the list empty, and pick treats an empty list as every
            // column.
            if (value != QLatin1String("*"))
                query.m_select = value.split(QLatin1Char(','));
        } else if (key == QLatin1String("order")) {
            for (const QString &term : value.split(QLatin1Char(','))) {
                const QStringList parts = term.split(QLatin1Char('.'));
                // For example, "date.desc" gives descending order with nulls first, and "date"
                // gives ascending order with nulls last.
                OrderKey order{parts.value(0), !parts.contains(QStringLiteral("desc")), false};
                // The backend's default: nulls sort as the largest value.
                order.nullsFirst = parts.contains(QStringLiteral("nullsfirst"))
                    || (!order.ascending && !parts.contains(QStringLiteral("nullslast")));
                query.m_order.append(order);
            }
        } else if (key == QLatin1String("limit")) {
            query.m_limit = value.toLongLong();
        } else if (key == QLatin1String("offset")) {
            // The offset sets the window's first index; a Range header, read below, replaces it.
            query.m_first = value.toLongLong();
        } else if (key == QLatin1String("on_conflict")) {
            query.m_onConflict = value;
        } else if (key == QLatin1String("columns")) {
            QStringList columns;
            for (QString column : value.split(QLatin1Char(',')))
                columns.append(column.remove(QLatin1Char('"')));
            query.m_columns = columns;
        } else {
            // Any other key is a column filter written "op.operand"; for example,
            // "status=eq.pending" gives column status, op eq and operand pending. A value with no
            // dot or an unknown op fails the whole parse.
            const qsizetype dot = value.indexOf(QLatin1Char('.'));
            Filter filter{key, value.left(dot), value.mid(dot + 1), {}};
            const QString malformed = QStringLiteral("failed to parse filter (%1)").arg(value);
            if (dot < 0 || !operators.contains(filter.op))
                return malformed;
            if (filter.op == QLatin1String("in")) {
                const std::optional<QStringList> list = parseList(filter.operand);
                if (!list)
                    return malformed;
                filter.list = *list;
            }
            query.m_filters.append(filter);
        }
    }
    // A Range header of "5-9" sets the first index to 5 and the last to 9; "5-" sets only the
    // first.
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Range", Qt::CaseInsensitive) != 0)
            continue;
        const QList<QByteArray> bounds = value.split('-');
        query.m_first = bounds.value(0).toLongLong();
        if (!bounds.value(1).isEmpty())
            query.m_last = bounds.value(1).toLongLong();
    }
    return query;
}

bool OfflineQuery::matches(const QJsonObject &row) const
{
    for (const Filter &filter : m_filters) {
        const QJsonValue cell = row.value(filter.column);
        if (filter.op == QLatin1String("is")) {
            // "is.null" wants a null or absent cell. Any other "is" operand wants a present cell
            // equal to it by text comparison, as with "is.true".
            const bool wanted = filter.operand == QLatin1String("null") ? isNull(cell)
                                                                         : !isNull(cell)
                    && compareWithText(cell, filter.operand) == 0;
            if (!wanted)
                return false;
            continue;
        }
        // For every other operator, a null or absent cell fails the filter, even under neq.
        if (isNull(cell))
            return false;
        if (filter.op == QLatin1String("in")) {
            if (std::none_of(filter.list.begin(), filter.list.end(),
                             [&](const QString &item) { return compareWithText(cell, item) == 0; }))
                return false;
            continue;
        }
        const int c = compareWithText(cell, filter.operand);
        const QString &op = filter.op;
        const bool pass = (op == QLatin1String("eq") && c == 0) || (op == QLatin1String("neq") && c != 0)
            || (op == QLatin1String("gt") && c > 0) || (op == QLatin1String("gte") && c >= 0)
            || (op == QLatin1String("lt") && c < 0) || (op == QLatin1String("lte") && c <= 0);
        if (!pass)
            return false;
    }
    return true;
}

QList<QJsonObject> OfflineQuery::apply(const QList<QJsonObject> &rows, qint64 *total) const
{
    QList<QJsonObject> matching;
    for (const QJsonObject &row : rows) {
        if (matches(row))
            matching.append(row);
    }
    // The stable sort keeps input order among rows that are equal on every key. Under each key,
    // two nulls tie, a single null goes first exactly when nullsFirst is set, and otherwise the
    // comparison decides in the asked direction.
    std::stable_sort(matching.begin(), matching.end(), [this](const QJsonObject &a, const QJsonObject &b) {
        for (const OrderKey &order : m_order) {
            const QJsonValue x = a.value(order.column);
            const QJsonValue y = b.value(order.column);
            if (isNull(x) || isNull(y)) {
                if (isNull(x) == isNull(y))
                    continue;
                return isNull(x) == order.nullsFirst;
            }
            const int c = compareOfflineCells(x, y);
            if (c != 0)
                return order.ascending ? c < 0 : c > 0;
        }
        return false;
    });
    // The total counts every match before the window is cut.
    if (total)
        *total = matching.size();
    // For example, 10 matches with offset 2 and limit 3 give last = min(9, 2+3-1) = 4, so the
    // window holds indices 2 to 4; an offset past the end gives an empty window.
    qint64 last = matching.size() - 1;
    if (m_last)
        last = std::min(last, *m_last);
    if (m_limit)
        last = std::min(last, m_first + *m_limit - 1);
    QList<QJsonObject> window;
    // A negative first index is raised to 0.
    for (qint64 i = std::max<qint64>(m_first, 0); i <= last; ++i)
        window.append(matching.at(i));
    return window;
}

QJsonObject OfflineQuery::pick(const QJsonObject &row) const
{
    if (m_select.isEmpty())
        return row;
    QJsonObject picked;
    for (const QString &column : m_select)
        picked.insert(column, row.value(column).isUndefined() ? QJsonValue() : row.value(column));
    return picked;
}

} // namespace velmo
