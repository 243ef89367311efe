#pragma once

#include <QDateTime>
#include <QString>

namespace velmo {

// Formats instants in the clock's current time zone with English names
// whatever the user's locale, so stored day keys never change with it.
class DigestDateFormatter
{
public:
    explicit DigestDateFormatter(QString format) : m_format(std::move(format)) {}

    QString string(const QDateTime &date) const;

private:
    QString m_format;
};

// "yyyy-MM-dd": the digest's day key, the scheduler's last run and the
// digest load. Made once, shared by every caller.
const DigestDateFormatter &digestDayKeyFormatter();
// "Monday, March 2, 2026": the digest's display date.
const DigestDateFormatter &digestLongDateFormatter();

} // namespace velmo
