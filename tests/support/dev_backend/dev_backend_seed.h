#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUuid>

namespace velmo::test {

class FakeAuthServer;
class FakeTableStore;

// What the development backend starts with, read from a JSON file:
//
//   {
//     "user": {"email": "ann@example.com", "password": "…", "first_name": "Ann"},
//     "users": {"zip_code": "10001"},
//     "pending_items": [{"source_type": "imessage", "raw_content": "…", "created_at": "@now-2h"}],
//     "velmo_tasks": [{"title": "…", "due_date": "@today"}],
//     "daily_velmos": [{"date": "@today", "content_json": {"date": "@today", …}}]
//   }
//
// "user" is the one account (every other member of it goes to the user's
// metadata). "users" holds extra columns of the user's own users row; every
// other member names a backend table and lists its rows, to which the user's
// id, a generated "id" and "created_at" of now are added unless given.
// Anywhere in the rows, "@now" is the current time as the backend writes
// timestamps and "@today" the local day ("yyyy-MM-dd"); either may carry an
// offset such as "@now-2h" or "@today+1d" (units s, m, h, d).
// "settings", when present, holds members of the program's settings record,
// and "delegations" the entries of the local delegation ledger (each a
// "task", an optional "delegatee" and "delegateeHandle", and its age in whole
// days as "ageDays"): velmo-dev-sign-in stores both for the session, and the
// backend ignores them.
struct DevBackendSeed
{
    QString email;
    QString password;
    QJsonObject metadata;
    QJsonObject usersRow;
    QMap<QString, QList<QJsonObject>> tables;

    // The tables the backend serves, as the program uses them.
    static const QStringList &tableNames();

    // What is wrong with a seed: where (the line and column of text that is
    // no JSON, or the member of the document) and what.
    struct Problem
    {
        QString where;
        QString what;
        bool inText = false;
    };

    static Result<DevBackendSeed, Problem> parse(const QByteArray &text, const QDateTime &now);
    // The error reads "<path>:<line>:<column>: <what>" for text that is no
    // JSON, else "<path>: <member>: <what>".
    static Result<DevBackendSeed, QString> load(const QString &path, const QDateTime &now);

    // The 1-based line and column of a byte offset into UTF-8 text.
    static QPair<int, int> lineAndColumn(const QByteArray &text, qsizetype offset);

    // Defines the tables on store, adds the account and its rows; the user's id.
    QUuid apply(FakeAuthServer &auth, FakeTableStore &store) const;
};

} // namespace velmo::test
