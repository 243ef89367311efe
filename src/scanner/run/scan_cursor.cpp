/*
 * Keeps the per-source scan cursor and the consecutive-hold count as integers in the standard
 * defaults store; both read 0 when nothing is stored.
 */
#include "scanner/run/scan_cursor.h"

#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

QString cursorKey(const QString &sourceType)
{
    return u"scanner.cursor.rowid."_s + sourceType;
}

qint64 loadCursor(const QString &sourceType)
{
    return integerDefault(cursorKey(sourceType), 0);
}

void saveCursor(qint64 rowID, const QString &sourceType)
{
    DefaultsStore::standard().setValue(cursorKey(sourceType), rowID);
}

int bumpDegradedHold()
{
    const QString key = QString::fromLatin1(degradedHoldKey);
    // A stored 2 becomes 3, which is written back and returned.
    const int count = int(integerDefault(key, 0)) + 1;
    DefaultsStore::standard().setValue(key, count);
    return count;
}

} // namespace velmo
