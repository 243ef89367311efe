#include "digest/digest_date_formatters.h"

#include "foundation/time/clock.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace velmo {

QString DigestDateFormatter::string(const QDateTime &date) const
{
    // The zone is read at each call so a changed device zone applies at once.
    return QLocale::c().toString(date.toTimeZone(Clock::current().timeZone()), m_format);
}

const DigestDateFormatter &digestDayKeyFormatter()
{
    static const DigestDateFormatter formatter(u"yyyy-MM-dd"_s);
    return formatter;
}

const DigestDateFormatter &digestLongDateFormatter()
{
    static const DigestDateFormatter formatter(u"dddd, MMMM d, yyyy"_s);
    return formatter;
}

} // namespace velmo
