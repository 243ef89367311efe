/*
 * announce compares the calling thread with the notice's own and queues changed() when they
 * differ, rather than emitting it across threads.
 */
#include "platform/calendar/calendar_store_changes.h"

#include <QThread>

namespace velmo {

CalendarStoreChanges::CalendarStoreChanges(QObject *parent)
    : QObject(parent)
{
}

void CalendarStoreChanges::announce()
{
    if (thread() == QThread::currentThread())
        emit changed();
    else
        QMetaObject::invokeMethod(this, &CalendarStoreChanges::changed, Qt::QueuedConnection);
}

} // namespace velmo
