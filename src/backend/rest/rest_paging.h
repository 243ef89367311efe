#pragma once

#include "backend/backend_error.h"
#include "backend/rest/rest_rows.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmo {

// Reads that must return every matching row: pages of 1000 until one comes
// back short, at most 50 of them. A read either returns the complete set or
// throws; it never hands back a prefix.
struct RestPaging
{
    RestPaging() = delete;

    static constexpr qint64 pageSize = 1000;
    // A full page at this offset ends the read with CeilingExceeded.
    static constexpr qint64 lastPageOffset = 49000;

    // A read that reached the ceiling.
    class CeilingExceeded : public BackendError
    {
    public:
        static constexpr auto domain = "RestPaging.CeilingExceeded";

        CeilingExceeded(QString label, qint64 fetched);

        // "pending_items(since)": the table and a qualifier.
        const QString &label() const { return m_label; }
        // Rows collected when the read stopped, the last full page included.
        qint64 fetched() const { return m_fetched; }

    private:
        QString m_label;
        qint64 m_fetched = 0;
    };

    // Fetches the rows first to last (both included) and gives the reply body.
    using PageFetch = std::function<QCoro::Task<QByteArray>(qint64 first, qint64 last)>;

    // Each page's bytes are decoded and let go before the next is asked for.
    template<JsonRecord T>
    static QCoro::Task<QList<T>> readAll(QString label, PageFetch fetchPage)
    {
        QList<T> rows;
        for (qint64 offset = 0;; offset += pageSize) {
            qsizetype pageRows = 0;
            {
                QList<T> page = RestRows::decode<T>(co_await fetchPage(offset, offset + pageSize - 1));
                pageRows = page.size();
                rows.append(std::move(page));
            }
            if (pageRows < pageSize)
                co_return rows;
            if (offset >= lastPageOffset)
                throw CeilingExceeded(label, rows.size());
        }
    }
};

} // namespace velmo
