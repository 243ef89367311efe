#pragma once

#include <QObject>

namespace velmo {

// Tells its listeners that a calendar store's calendars, events or reminders
// may have changed, whoever changed them: the program's own writes and those
// of other programs alike. Lives on the main thread; changed() is emitted
// there.
class CalendarStoreChanges final : public QObject
{
    Q_OBJECT
public:
    explicit CalendarStoreChanges(QObject *parent = nullptr);

    // Safe from any thread: changed() follows on this object's thread, at
    // once when called there, else from its event loop.
    void announce();

signals:
    void changed();
};

} // namespace velmo
