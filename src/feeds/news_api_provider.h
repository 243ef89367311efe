#pragma once

#include "records/digest/velmo_news_item.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace velmo {

// Article search on the News API with the user's own key. The key travels in
// the "apiKey" query item, as the service asks, so nothing here logs or
// reports a request address. Call from the main thread.
struct NewsAPIProvider
{
    QString key;

    // At most pageSize English articles of the last two UTC days matching
    // query ("top headlines" when empty), newest first as the service orders
    // them. Every failure gives the empty list. The key is read before the
    // request goes out, so the provider need not outlive the call.
    QCoro::Task<QList<VelmoNewsItem>> fetchNewsAPI(QString query, int pageSize) const;
};

} // namespace velmo
