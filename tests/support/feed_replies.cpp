/*
 * Reads canned feed replies by file name from the fixtures' feeds folder; each accessor returns
 * one whole file's bytes, and the test run stops at once when a file cannot be opened.
 */
#include "feed_replies.h"

#include <QFile>

namespace velmo::test {

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QString::fromUtf8(VELMO_TEST_FIXTURES "/feeds/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing feed fixture %s", name);
    return file.readAll();
}

} // namespace

QByteArray forecastCurrentReply()
{
    return fixture("forecast_current.json");
}

QByteArray forecastDailyReply()
{
    return fixture("forecast_daily.json");
}

QByteArray forecastHourlyReply()
{
    return fixture("forecast_hourly.json");
}

QByteArray zipPlaceReply()
{
    return fixture("zip_place.json");
}

} // namespace velmo::test
