/*
 * Reads a JSON seed into a user, an optional users row and rows for a fixed set of known tables,
 * replacing "@now"/"@today" placeholders with times relative to a given moment. parse reports the
 * first problem it meets with its place, either line:column for bad JSON or a member path such as
 * "commitments[2].due". load wraps parse with file reading and turns a problem into one message.
 * apply then creates the user in the fake auth server and defines and fills the tables in the fake
 * store, completing each row with generated columns.
 */
#include "dev_backend_seed.h"

#include "fake_auth_server.h"
#include "fake_table_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// uniqueColumns and defaults go to defineTable. defaults also seed every row that apply adds.
struct TableShape
{
    QString name;
    QStringList uniqueColumns;
    QJsonObject defaults;
};

// The tables a seed may fill, also defined in this order by apply even when the seed leaves them
// empty; "users" is handled separately.
const QList<TableShape> &tableShapes()
{
    static const QList<TableShape> shapes{
        {u"pending_items"_s, {u"user_id"_s, u"source_type"_s, u"source_id"_s}, {{u"status"_s, u"pending"_s}}},
        {u"review_outcomes"_s, {}, {}},
        {u"velmo_tasks"_s, {}, {{u"completed"_s, false}}},
        {u"velmo_events"_s, {}, {}},
        {u"daily_velmos"_s, {u"user_id"_s, u"date"_s}, {{u"push_sent_at"_s, QJsonValue::Null}}},
        {u"commitments"_s, {u"user_id"_s, u"source_guid"_s}, {}},
        {u"waiting_on"_s, {u"user_id"_s, u"source_guid"_s}, {}},
        {u"scan_logs"_s, {}, {}},
        {u"scan_usage"_s, {}, {}},
        {u"error_logs"_s, {}, {}},
        {u"away_candidates"_s, {u"user_id"_s, u"source_id"_s}, {}},
        {u"away_replies"_s, {}, {}},
        {u"away_send_requests"_s, {}, {}},
    };
    return shapes;
}

// "@now", "@today", either with an offset such as "-2h" or "+1d".
const QRegularExpression &placeholderPattern()
{
    // The offset has a sign, one to six digits and a unit among s, m, h and d, as in "@now-90m";
    // with no offset the moment itself is used.
    static const QRegularExpression pattern(u"^@(now|today)(?:([+-]\\d{1,6})([smhd]))?$"_s);
    return pattern;
}

// Only the first bad placeholder is kept: once where is set, the loops in expand stop, and parse
// reports it.
struct Expander
{
    QDateTime now;
    // The first placeholder that is no time, and why.
    QString where;
    QString what;

    QJsonValue expand(const QJsonValue &value, const QString &where)
    {
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end() && this->where.isEmpty(); ++it)
                it.value() = expand(it.value(), where + u'.' + it.key());
            return object;
        }
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            for (qsizetype i = 0; i < array.size() && this->where.isEmpty(); ++i)
                array[i] = expand(array.at(i), where + u'[' + QString::number(i) + u']');
            return array;
        }
        const QString text = value.toString();
        // Strings that merely start with "@now" or "@today" but fail the pattern, such as
        // "@nowhere" or "@now+2", become errors; all other values pass unchanged.
        if (!value.isString() || !(text.startsWith(u"@now") || text.startsWith(u"@today")))
            return value;
        const QRegularExpressionMatch match = placeholderPattern().match(text);
        if (!match.hasMatch()) {
            this->where = where;
            what = u"\""_s + text + u"\" is no time: write @now or @today, optionally with an offset such as -2h or +1d"_s;
            return value;
        }
        const qint64 amount = match.captured(2).isEmpty() ? 0 : match.captured(2).toLongLong();
        const QChar unit = match.captured(3).isEmpty() ? u's' : match.captured(3).front();
        // Example: "@now-90m" gives amount -90 and unit m, so -5400 seconds are added to now.
        const qint64 seconds = amount * (unit == u'd' ? 86400 : unit == u'h' ? 3600 : unit == u'm' ? 60 : 1);
        const QDateTime moment = now.addSecs(seconds);
        // "@today" yields the local calendar date of the shifted moment, so "@today+1d" is
        // tomorrow's date as yyyy-MM-dd; "@now" yields a backend timestamp.
        if (match.captured(1) == u"today")
            return moment.toLocalTime().date().toString(u"yyyy-MM-dd"_s);
        return FakeTableStore::backendTimestamp(moment);
    }
};

} // namespace

const QStringList &DevBackendSeed::tableNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const TableShape &shape : tableShapes())
            list.append(shape.name);
        return list;
    }();
    return names;
}

QPair<int, int> DevBackendSeed::lineAndColumn(const QByteArray &text, qsizetype offset)
{
    // The clamp keeps an offset of -1 (an error at the very first byte) or one past the end inside
    // the text.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    const QByteArray before = text.left(offset);
    const int line = int(before.count('\n')) + 1;
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    // Columns count characters, not bytes.
    const int column = int(QString::fromUtf8(before.mid(lineStart)).size()) + 1;
    return {line, column};
}

Result<DevBackendSeed, DevBackendSeed::Problem> DevBackendSeed::parse(const QByteArray &text, const QDateTime &now)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The offset lies just past the character the parser stopped at.
        const auto [line, column] = lineAndColumn(text, parseError.offset - 1);
        // true marks where as a line:column in the text, which load formats without a space after
        // the path.
        return Problem{u"%1:%2"_s.arg(line).arg(column), parseError.errorString(), true};
    }
    if (!document.isObject())
        return Problem{u"the seed"_s, u"one JSON object is required"_s};

    DevBackendSeed seed;
    Expander expander{now, {}, {}};
    const QJsonObject root = document.object();
    if (!root.value(u"user"_s).isObject())
        return Problem{u"user"_s, u"an object with \"email\" and \"password\" is required"_s};
    QJsonObject user = root.value(u"user"_s).toObject();
    for (const QString &key : {u"email"_s, u"password"_s}) {
        if (!user.value(key).isString() || user.value(key).toString().isEmpty())
            return Problem{u"user."_s + key, u"a non-empty text is required"_s};
    }
    // Email and password are taken out, so every other member of "user" becomes the user's
    // metadata.
    seed.email = user.take(u"email"_s).toString();
    seed.password = user.take(u"password"_s).toString();
    seed.metadata = user;

    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString &name = it.key();
        if (name == u"user")
            continue;
        // settings and delegations are only checked for shape; nothing from them is kept in the
        // seed.
        if (name == u"settings" || name == u"delegations") {
            if (name == u"settings" ? !it.value().isObject() : !it.value().isArray())
                return Problem{name, name == u"settings" ? u"an object of settings members is required"_s
                                                         : u"a list of ledger entries is required"_s};
            continue;
        }
        if (name == u"users") {
            if (!it.value().isObject())
                return Problem{name, u"an object of columns is required"_s};
            seed.usersRow = expander.expand(it.value(), name).toObject();
        } else if (!tableNames().contains(name)) {
            return Problem{name, u"no such table (known: user, users, "_s + tableNames().join(u", "_s) + u')'};
        } else if (!it.value().isArray()) {
            return Problem{name, u"a list of rows is required"_s};
        } else {
            const QJsonArray rows = it.value().toArray();
            // operator[] creates the entry even for an empty list.
            QList<QJsonObject> &target = seed.tables[name];
            for (qsizetype i = 0; i < rows.size() && expander.where.isEmpty(); ++i) {
                const QString where = name + u'[' + QString::number(i) + u']';
                if (!rows.at(i).isObject())
                    return Problem{where, u"a row must be an object"_s};
                target.append(expander.expand(rows.at(i), where).toObject());
            }
        }
        // Checked after each top-level member, so an expansion error stops parsing before the next
        // table.
        if (!expander.where.isEmpty())
            return Problem{expander.where, expander.what};
    }
    return seed;
}

Result<DevBackendSeed, QString> DevBackendSeed::load(const QString &path, const QDateTime &now)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path + u": "_s + file.errorString();
    Result<DevBackendSeed, Problem> seed = parse(file.readAll(), now);
    if (!seed) {
        const Problem &problem = seed.error();
        // Example results: "seed.json:3:7: <parser message>" for bad JSON, or "seed.json:
        // velmo_tasks[0].due: ..." for a bad value.
        return path + (problem.inText ? u":"_s : u": "_s) + problem.where + u": "_s + problem.what;
    }
    return std::move(seed).value();
}

QUuid DevBackendSeed::apply(FakeAuthServer &auth, FakeTableStore &store) const
{
    // Turned off before the user is added.
    auth.setConfirmationRequired(false);
    const QUuid user = auth.addUser(email, password);
    auth.setUserMetadata(user, metadata);
    // The upper-case id form is what every seeded row's user_id and the users row's id receive.
    const QString userId = user.toString(QUuid::WithoutBraces).toUpper();
    // Real current time, not the now used for placeholders; every seeded row shares it as
    // created_at.
    const QString now = FakeTableStore::backendTimestamp(QDateTime::currentDateTimeUtc());

    store.defineTable(u"users"_s, {u"id"_s});
    store.setOwnerColumn(u"users"_s, u"id"_s);
    QJsonObject ownRow = usersRow;
    ownRow.insert(u"id"_s, userId);
    store.addRows(u"users"_s, {ownRow});

    for (const TableShape &shape : tableShapes()) {
        store.defineTable(shape.name, shape.uniqueColumns, shape.defaults);
        QList<QJsonObject> rows;
        // Members are layered: table defaults first, then a fresh id, user_id, created_at (and
        // generated_at for daily_velmos), then the row's own members, which overwrite any of
        // these; a row with "id": "x" keeps "x".
        for (QJsonObject row : tables.value(shape.name)) {
            QJsonObject filled = shape.defaults;
            filled.insert(u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
            filled.insert(u"user_id"_s, userId);
            filled.insert(u"created_at"_s, now);
            if (shape.name == u"daily_velmos")
                filled.insert(u"generated_at"_s, now);
            for (auto it = row.begin(); it != row.end(); ++it)
                filled.insert(it.key(), it.value());
            rows.append(filled);
        }
        // A table with no seeded rows is still defined, just left empty.
        if (!rows.isEmpty())
            store.addRows(shape.name, rows);
    }
    // The sender bars the scanner asks for: none set yet.
    store.defineFunction(u"my_sender_bars"_s, [](const QUuid &, const QJsonObject &) { return QJsonArray(); });
    // auth is captured by reference, so the auth server must outlive any call the store makes to
    // this function; it removes the calling user.
    store.defineFunction(u"delete_user"_s, [&auth](const QUuid &caller, const QJsonObject &) {
        auth.removeUser(caller);
        return QJsonValue();
    });
    return user;
}

} // namespace velmo::test
