#pragma once

#include "records/digest/velmo_stock.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

// Current prices and the day's change from the market chart service, which
// answers on two hosts. Stateless; a symbol without a fresh price is left
// out, nothing is logged. Call from the main thread.
class StockService
{
public:
    // One quote per symbol with a fresh price, in the order of tickers
    // (upper-cased and trimmed, blanks dropped). A rate-limited or failing
    // service is asked up to three times, alternating hosts, after waits of
    // 0.4 s and 0.8 s on the current clock.
    static QCoro::Task<QList<VelmoStock>> fetchQuotes(QStringList tickers);

    // The quote in a chart reply: none when the reply does not decode, has no
    // price or a price more than five days older than now.
    static std::optional<VelmoStock> parseQuote(const QByteArray &body, const QString &symbol, const QDateTime &now);
    // The chart path of a symbol, escaped as one path segment; none for a
    // symbol that cannot be one ("." or "..").
    static std::optional<QString> chartPath(const QString &symbol);
};

} // namespace velmo
