#pragma once

#include "records/calendar/cal_event.h"

#include <QDialog>

namespace velmo {

// One month-grid entry, read-only: where it comes from, its title, day, time
// and notes. "Done", the corner close button and Escape close it.
class EventDetailView final : public QDialog
{
    Q_OBJECT
public:
    explicit EventDetailView(CalEvent event, QWidget *parent = nullptr);

    const CalEvent &entry() const { return m_event; }

    // "Friday, December 11, 2026", in English whatever the user's language.
    static QString dateText(const QDateTime &day);

private:
    void addField(const QString &name, const QString &label, const QString &value);

    CalEvent m_event;
};

} // namespace velmo
