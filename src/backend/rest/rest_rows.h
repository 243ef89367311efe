#pragma once

#include "backend/backend_error.h"
#include "records/record_json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>

#include <exception>

namespace velmo {

// Reading rows out of a REST answer and writing records into a request body.
// A reply that is not a JSON list of rows, or one row that does not decode,
// fails the whole read: no caller ever sees a partial list.
struct RestRows
{
    RestRows() = delete;

    // The JSON array of the answer; throws the decoding error otherwise.
    static QJsonArray array(const QByteArray &body);
    static BackendError decodingError(const QString &detail);
    static BackendError encodingError(const QString &what);

    template<JsonRecord T>
    static QList<T> decode(const QByteArray &body)
    {
        Result<QList<T>, QString> rows = decodeRecordList<T>(array(body), DateCoding::backendTimestamp);
        if (!rows)
            throw decodingError(rows.error());
        return std::move(rows).value();
    }

    // One JSON object, or an array of them; throws when a number is not
    // finite.
    static QByteArray body(const QJsonObject &object);
    static QByteArray body(const QJsonArray &array);
    template<JsonRecord T>
    static QByteArray body(const T &record, const QString &what)
    {
        const std::optional<QJsonObject> object = encodeRecord(record, DateCoding::backendTimestamp);
        if (!object)
            throw encodingError(what);
        return body(*object);
    }

    // An error's sentence, as log lines carry it.
    static QString description(const std::exception &error);
};

} // namespace velmo
