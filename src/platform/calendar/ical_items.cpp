/*
 * Converts iCalendar text into the store's events and reminders, and writes new and edited items
 * back, using libical for parsing, zones and recurrence. Each date property is first resolved to a
 * TimeValue (date, wall time and zone) and becomes an instant only at the end. That way floating
 * values follow the user's zone and repeats follow their own wall clock. occurrences() collects
 * overrides first, then expands every master's rules inside a window under one budget per call. A
 * ReadContext passed through all readers gathers unknown zones, events without a start, and
 * whether expansion was cut short. Reminder edits are collected as per-property replacements and
 * handed, with the original text, to editComponent instead of re-serialising the parsed tree.
 */
#include "platform/calendar/ical_items.h"

#include "platform/calendar/ical_line_edit.h"

#include <libical/ical.h>

#include <QHash>

#include <algorithm>
#include <limits>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace velmo::ical {

namespace {

// A single RRULE stops after this many iterator steps; the ExpansionBudget below is shared by all
// the rules of a file.
constexpr int maxOccurrenceSteps = 100000; // guards against runaway rules

// What expanding the repeating events of one file may cost: steps through
// rules (many rules, each walked from a start long ago) and occurrences kept
// (an event longer than its repeat interval overlaps the window many times).
struct ExpansionBudget
{
    // Shared by every rule of every event in one occurrences() call; each iterator step spends
    // one, including steps that are skipped.
    int steps = 200000;
    // Spent only on occurrences that are kept, after exclusions and overrides are filtered out.
    int occurrences = 10000;
};

// A date or date-time property value, with the zone it is written in.
struct TimeValue
{
    QDate date;
    QTime time;
    bool isDate = false;
    QTimeZone zone; // invalid: floating
    // A zone only the file defines: date and time above are then UTC, and
    // the value as written is kept, as repeats follow its wall clock.
    icaltimezone *definedZone = nullptr;
    icaltimetype written = icaltime_null_time();

    // A date-only value starts at midnight, and a floating value (no valid zone) is placed in
    // userZone. The QDateTime constructor is the fallback when wallClockInstant gives no value.
    QDateTime instant(const QTimeZone &userZone) const
    {
        const QTime wallTime = isDate ? QTime(0, 0) : time;
        const QTimeZone where = zone.isValid() ? zone : userZone;
        return wallClockInstant(date, wallTime, where).value_or(QDateTime(date, wallTime, where));
    }
};

QString text(const char *value)
{
    // A null pointer becomes a null QString.
    return value ? QString::fromUtf8(value) : QString();
}

std::optional<QString> optionalText(const char *value)
{
    // Both null and empty text count as absent, so an empty SUMMARY or DESCRIPTION reads as no
    // title or notes.
    if (!value || !*value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

QDateTime fromTimeT(time_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
}

// A TZID the system knows by name, or a Windows zone name (as Exchange and
// Outlook write them) mapped to its zone; invalid otherwise.
QTimeZone systemZone(const char *name)
{
    // The name is tried as a system zone id first; only a name the system does not know goes
    // through the Windows mapping, and an empty mapping means unknown.
    if (const QTimeZone zone{QByteArray(name)}; zone.isValid())
        return zone;
    const QByteArray mapped = QTimeZone::windowsIdToDefaultIanaId(QByteArray(name));
    return mapped.isEmpty() ? QTimeZone() : QTimeZone(mapped);
}

// Resolves the zone of a value: UTC, a zone the system knows, a VTIMEZONE of
// the same object, a Windows zone name, else floating (and the TZID is
// reported). Repeats are expanded on the zone's wall clock, so a weekly 09:00
// stays at 09:00 when the clocks change.
TimeValue resolve(icalproperty *property, icaltimetype value, icalcomponent *calendar, ReadContext &context)
{
    TimeValue result;
    result.date = QDate(value.year, value.month, value.day);
    result.isDate = value.is_date;
    // A date-only value keeps no time or zone, so instant() puts its midnight in the user's zone.
    if (value.is_date)
        return result;
    result.time = QTime(value.hour, value.minute, value.second);
    // A trailing Z makes the value UTC, and any TZID parameter is not consulted.
    if (icaltime_is_utc(value)) {
        result.zone = QTimeZone::utc();
        return result;
    }
    icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    // Neither Z nor TZID: a floating time, left with an invalid zone.
    if (!tzid)
        return result;
    const char *name = icalparameter_get_tzid(tzid);
    // A system zone is preferred over a VTIMEZONE of the same name in the file.
    if (const QTimeZone system{QByteArray(name)}; system.isValid()) {
        result.zone = system;
        return result;
    }
    // calendar may be null, and then zones defined in the file are not looked up.
    if (icaltimezone *defined = calendar ? icalcomponent_get_timezone(calendar, name) : nullptr) {
        // A zone only the object defines: read it as UTC.
        const QDateTime utc = fromTimeT(icaltime_as_timet_with_zone(value, defined));
        result.date = utc.date();
        result.time = utc.time();
        result.zone = QTimeZone::utc();
        result.definedZone = defined;
        // The written value is kept without its zone pointer, so expandRule can start the iterator
        // on this wall time and convert each step through definedZone itself.
        result.written = value;
        result.written.zone = nullptr;
        return result;
    }
    if (const QTimeZone windows = systemZone(name); windows.isValid()) {
        result.zone = windows;
        return result;
    }
    // Nothing matched: the name is collected for the caller to report, and the value stays
    // floating, read in the user's zone.
    context.unknownZones.insert(text(name));
    return result;
}

template<typename Getter>
std::optional<TimeValue> timeOf(icalcomponent *item, icalproperty_kind kind, Getter getter, icalcomponent *calendar,
                                ReadContext &context)
{
    icalproperty *property = icalcomponent_get_first_property(item, kind);
    if (!property)
        return std::nullopt;
    const icaltimetype value = getter(property);
    // A missing, null or invalid value counts as absent, just like a missing property.
    if (icaltime_is_null_time(value) || !icaltime_is_valid_time(value))
        return std::nullopt;
    TimeValue result = resolve(property, value, calendar, context);
    // A date that QDate rejects is also treated as absent.
    if (!result.date.isValid())
        return std::nullopt;
    return result;
}

bool hasProperty(icalcomponent *item, icalproperty_kind kind)
{
    return icalcomponent_get_first_property(item, kind) != nullptr;
}

bool isOverride(icalcomponent *item)
{
    return hasProperty(item, ICAL_RECURRENCEID_PROPERTY);
}

QString uidOf(icalcomponent *item)
{
    icalproperty *uid = icalcomponent_get_first_property(item, ICAL_UID_PROPERTY);
    return uid ? text(icalproperty_get_uid(uid)) : QString();
}

std::optional<CalendarStore::Event> readEvent(icalcomponent *item, icalcomponent *calendar, ReadContext &context)
{
    // Without a usable DTSTART there is no event; readEvents collects the UID of such items.
    const std::optional<TimeValue> start = timeOf(item, ICAL_DTSTART_PROPERTY, icalproperty_get_dtstart, calendar, context);
    if (!start)
        return std::nullopt;
    CalendarStore::Event event;
    event.identifier = uidOf(item);
    event.calendarIdentifier = context.calendarIdentifier;
    icalproperty *summary = icalcomponent_get_first_property(item, ICAL_SUMMARY_PROPERTY);
    event.title = summary ? optionalText(icalproperty_get_summary(summary)) : std::nullopt;
    icalproperty *description = icalcomponent_get_first_property(item, ICAL_DESCRIPTION_PROPERTY);
    event.notes = description ? optionalText(icalproperty_get_description(description)) : std::nullopt;
    // All-day is decided by DTSTART alone: a date-only start makes the event all-day even when
    // DTEND carries a time.
    event.isAllDay = start->isDate;
    event.start = start->instant(context.userZone);
    // Only records whether rules exist; occurrences() does the expansion.
    event.hasRecurrenceRules = hasProperty(item, ICAL_RRULE_PROPERTY);

    // The end comes from DTEND, else from the start plus DURATION in seconds, else one day after a
    // date-only start's midnight, else zero length.
    if (const std::optional<TimeValue> end = timeOf(item, ICAL_DTEND_PROPERTY, icalproperty_get_dtend, calendar, context))
        event.end = end->instant(context.userZone);
    else if (icalproperty *duration = icalcomponent_get_first_property(item, ICAL_DURATION_PROPERTY))
        event.end = event.start.addSecs(icaldurationtype_as_int(icalproperty_get_duration(duration)));
    else
        event.end = start->isDate ? event.start.addDays(1) : event.start;
    // Clamped so that the length later used for overlap checks and expansion is never negative.
    if (event.end < event.start)
        event.end = event.start;
    return event;
}

// Done or cancelled: either way no longer open.
bool statusIsClosed(icalcomponent *item)
{
    icalproperty *status = icalcomponent_get_first_property(item, ICAL_STATUS_PROPERTY);
    if (!status)
        return false;
    const icalproperty_status value = icalproperty_get_status(status);
    // Only these two statuses close an item; any other status leaves it open.
    return value == ICAL_STATUS_COMPLETED || value == ICAL_STATUS_CANCELLED;
}

icaltimetype utcTime(const QDateTime &moment)
{
    // Whole seconds only: any milliseconds of moment are dropped.
    return icaltime_from_timet_with_zone(time_t(moment.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

// Written floating: the user's calendar decides the zone, as with the
// platform's due dates. A due in a zone is written in UTC, as the new file
// defines no zone.
icaltimetype dueValue(const CalendarStore::DueDate &due)
{
    // A due with a time and a zone becomes a UTC instant. When toDateTime gives no value for it,
    // the floating form below is written instead.
    if (due.hour && due.timeZone.isValid()) {
        if (const std::optional<QDateTime> instant = due.toDateTime(due.timeZone))
            return utcTime(*instant);
    }
    // Floating form: without a zone pointer, libical writes neither Z nor TZID. A due without an
    // hour is date-only, and its minute is ignored.
    icaltimetype value = icaltime_null_time();
    value.year = due.date.year();
    value.month = due.date.month();
    value.day = due.date.day();
    if (due.hour) {
        value.is_date = 0;
        value.hour = *due.hour;
        value.minute = due.minute.value_or(0);
    } else {
        value.is_date = 1;
    }
    return value;
}

ComponentPtr newCalendarWith(icalcomponent *item, const QString &uid, const QDateTime &now)
{
    ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Velmo//Velmo//EN"));
    // UID, DTSTAMP and CREATED go on the item, and VERSION and PRODID on the calendar; DTSTAMP and
    // CREATED share the same now.
    icalcomponent_add_property(item, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(item, icalproperty_new_dtstamp(utcTime(now)));
    icalcomponent_add_property(item, icalproperty_new_created(utcTime(now)));
    // The calendar takes ownership of item here, so the caller must not free it.
    icalcomponent_add_component(calendar.get(), item);
    return calendar;
}

QByteArray dateText(QDate date)
{
    return date.toString(u"yyyyMMdd"_s).toLatin1();
}

QByteArray utcText(const QDateTime &moment)
{
    return moment.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1();
}

// A TZID parameter value, quoted where its characters need it.
QByteArray parameterText(const QByteArray &value)
{
    // Quoted when it holds a colon, semicolon or comma, each of which would otherwise end the
    // parameter or its value.
    if (value.contains(':') || value.contains(';') || value.contains(','))
        return '"' + value + '"';
    return value;
}

// The TZID to write a due in this zone with: the one the item's due already
// names when it is this zone, else a VTIMEZONE the file defines for it; none
// when the file has no name for it.
std::optional<QByteArray> zoneName(const QTimeZone &zone, icalcomponent *item, icalcomponent *calendar)
{
    // Reusing the TZID the item already names keeps its spelling, such as a Windows name that maps
    // to the same zone.
    if (icalproperty *due = icalcomponent_get_first_property(item, ICAL_DUE_PROPERTY)) {
        if (icalparameter *tzid = icalproperty_get_first_parameter(due, ICAL_TZID_PARAMETER)) {
            const char *name = icalparameter_get_tzid(tzid);
            if (name && systemZone(name).id() == zone.id())
                return QByteArray(name);
        }
    }
    // Otherwise the zone's id can be written as a TZID only when the file already defines a
    // VTIMEZONE under that id, since the new line adds none.
    if (icalcomponent_get_timezone(calendar, zone.id().constData()))
        return zone.id();
    return std::nullopt;
}

QByteArray dueLine(const CalendarStore::DueDate &due, icalcomponent *item, icalcomponent *calendar)
{
    // A due without an hour is written as a DATE value, with no zone.
    if (!due.hour)
        return "DUE;VALUE=DATE:" + dateText(due.date);
    const QByteArray wall = dateText(due.date) + 'T' + QTime(*due.hour, due.minute.value_or(0)).toString(u"HHmmss"_s).toLatin1();
    const std::optional<QDateTime> instant = due.timeZone.isValid() ? due.toDateTime(due.timeZone) : std::nullopt;
    // No zone, or a wall time the zone cannot place: written floating, so hour 9 and minute 30
    // give a value ending in T093000 without a Z.
    if (!instant)
        return "DUE:" + wall;
    if (const std::optional<QByteArray> name = zoneName(due.timeZone, item, calendar))
        return "DUE;TZID=" + parameterText(*name) + ':' + wall;
    // A zone the file has no name for: the same moment is written in UTC with a trailing Z.
    return "DUE:" + utcText(*instant);
}

// The line moved by whole days, its form kept; none when its value is no date.
std::optional<QByteArray> shiftedDateLine(const QByteArray &line, qint64 days)
{
    const QByteArray value = propertyValue(line);
    // Only the first eight characters are read as yyyyMMdd; when they are no date, nothing is
    // returned and the caller drops the line.
    const QDate date = QDate::fromString(QString::fromLatin1(value.left(8)), u"yyyyMMdd"_s);
    if (!date.isValid())
        return std::nullopt;
    // The name and parameters before the value and anything after the date digits, such as
    // T090000Z, are kept; only the eight date digits change.
    return line.left(line.size() - value.size()) + dateText(date.addDays(days)) + value.mid(8);
}

// A to-do may not be due before it starts: when the new due is earlier than
// DTSTART, the start moves by as many days as the due did, and is dropped
// when that is not enough. None when the start may stay.
std::optional<PropertyEdit> startAfterNewDue(const CalendarStore::DueDate &due, icalcomponent *item, icalcomponent *calendar,
                                             const std::optional<QByteArray> &startLine, ReadContext &context)
{
    const std::optional<TimeValue> start = timeOf(item, ICAL_DTSTART_PROPERTY, icalproperty_get_dtstart, calendar, context);
    const std::optional<QDateTime> newDue = due.toDateTime(context.userZone);
    // Nothing to adjust when there is no start, no raw DTSTART line to rewrite, or the new due
    // cannot be placed in the user's zone.
    if (!start || !startLine || !newDue)
        return std::nullopt;
    const QDateTime startsAt = start->instant(context.userZone);
    if (*newDue >= startsAt)
        return std::nullopt;
    if (const std::optional<TimeValue> oldDue = timeOf(item, ICAL_DUE_PROPERTY, icalproperty_get_due, calendar, context)) {
        // The shift counts calendar days in the user's zone between the old and the new due. A due
        // moved from the 12th to the 9th gives days = -3, and the start is tried three days
        // earlier.
        const QDate from = oldDue->instant(context.userZone).toTimeZone(context.userZone).date();
        const qint64 days = from.daysTo(newDue->toTimeZone(context.userZone).date());
        // The shifted start is used only when the due moved earlier and the shift puts the start
        // at or before the new due; otherwise execution falls through.
        if (days < 0 && startsAt.addDays(days) <= *newDue) {
            if (std::optional<QByteArray> moved = shiftedDateLine(*startLine, days))
                return PropertyEdit{"DTSTART", moved};
        }
    }
    // No old due, a shift that is not enough, or a start value that is no date: DTSTART is
    // removed.
    return PropertyEdit{"DTSTART", std::nullopt};
}

// The revision number one higher, 1 when there is none: sync tools that
// compare items without their time stamps would otherwise take an edit that
// restores what they last saw (a reminder reopened) for no change at all. A
// value that is not a plain number is left as its writer set it.
std::optional<PropertyEdit> nextSequence(const std::optional<QByteArray> &line)
{
    // A missing SEQUENCE is added as 1.
    if (!line)
        return PropertyEdit{"SEQUENCE", "SEQUENCE:1"};
    const QByteArray value = propertyValue(*line);
    // Only plain ASCII digits count; a sign, spaces or any other character leaves SEQUENCE as it
    // is.
    const bool digits = !value.isEmpty() && std::all_of(value.cbegin(), value.cend(), [](char c) {
        return c >= '0' && c <= '9';
    });
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // A value too big for qint64 fails toLongLong, and the maximum itself is left alone, so number
    // + 1 cannot overflow. For example, SEQUENCE:4 becomes SEQUENCE:5.
    if (!digits || !ok || number == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return PropertyEdit{"SEQUENCE", "SEQUENCE:" + QByteArray::number(number + 1)};
}

bool sameMoment(const TimeValue &value, const QDateTime &instant, const QTimeZone &userZone, bool allDay)
{
    // All-day occurrences and date-only EXDATE or RECURRENCE-ID values match by calendar date,
    // seen in the value's zone or in the user's zone when floating. A date-only exclusion
    // therefore removes that day's occurrence whatever its time.
    if (allDay || value.isDate)
        return value.date == instant.toTimeZone(value.zone.isValid() ? value.zone : userZone).date();
    // Otherwise the two instants must be exactly equal.
    return value.instant(userZone) == instant;
}

bool wallTimeBefore(const icaltimetype &a, const icaltimetype &b)
{
    // Compares the fields lexicographically and ignores zone and is_date, which works because both
    // sides lie on the same wall clock.
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second)
        < std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

icaltimetype wallTime(const QDateTime &moment, bool isDate)
{
    // Takes the fields as they read in moment's own zone; callers convert moment to the rule's
    // zone first.
    icaltimetype value = icaltime_null_time();
    value.year = moment.date().year();
    value.month = moment.date().month();
    value.day = moment.date().day();
    value.is_date = isDate;
    if (!isDate) {
        value.hour = moment.time().hour();
        value.minute = moment.time().minute();
        value.second = moment.time().second();
    }
    return value;
}

void expandRule(icalproperty *ruleProperty, const CalendarStore::Event &master,
                const TimeValue &dtstart, const QDateTime &start, const QDateTime &end,
                const QList<TimeValue> &excluded, const QList<TimeValue> &overridden, ReadContext &context,
                ExpansionBudget &budget, QList<CalendarStore::Event> &out)
{
    icalrecurrencetype rule = icalproperty_get_rrule(ruleProperty);
    // Every expanded occurrence keeps the master's length in seconds.
    const qint64 length = master.start.secsTo(master.end);
    icaltimezone *defined = dtstart.definedZone;
    // The wall clock the rule walks: the start's zone, or the user's zone for a floating or
    // date-only start.
    const QTimeZone zone = dtstart.zone.isValid() ? dtstart.zone : context.userZone;
    // The iterator walks the wall clock, so an end given in UTC is moved onto
    // it; compared as it stands, it would drop the last occurrence east of UTC.
    if (!dtstart.isDate && !icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
        const QDateTime until = fromTimeT(icaltime_as_timet(rule.until));
        rule.until = wallTime(until.toTimeZone(zone), false);
        // A zone only the file defines is unknown to QTimeZone, so libical converts the instant,
        // and the zone pointer is cleared so the value is a plain wall time like first.
        if (defined) {
            rule.until = icaltime_from_timet_with_zone(time_t(until.toSecsSinceEpoch()), 0, defined);
            rule.until.zone = nullptr;
        }
    }
    // The iterator starts from the value as written for a file-defined zone. Otherwise it starts
    // from the start's date and time on its own clock, with midnight for a date-only start.
    icaltimetype first = defined ? dtstart.written
                                 : wallTime(dtstart.isDate ? QDateTime(dtstart.date, QTime(0, 0))
                                                           : QDateTime(dtstart.date, dtstart.time),
                                            dtstart.isDate);
    // A rule libical cannot start from yields no iterator and no occurrences.
    icalrecur_iterator *iterator = icalrecur_iterator_new(rule, first);
    if (!iterator)
        return;
    // Occurrences whose wall time lies before this can't reach the window:
    // it is two days (more than any zone offset) before its start.
    const QDateTime jump = start.addSecs(-length).addDays(-2).toTimeZone(zone);
    // The floor is jump's wall time in the rule's zone. For a one-hour event and a window starting
    // at midnight, it is 23:00 three days before the window's date.
    icaltimetype floor = wallTime(jump, dtstart.isDate);
    if (defined) {
        floor = icaltime_from_timet_with_zone(time_t(jump.toSecsSinceEpoch()), 0, defined);
        floor.zone = nullptr;
    }
    // Skip ahead to the window when the rule allows it (a counted rule must
    // be walked from its start).
    if (rule.count == 0 && jump > master.start)
        icalrecur_iterator_set_start(iterator, floor);
    // Each pass spends one step of the shared budget; when the budget is exhausted, the result is
    // flagged as cut short for the caller.
    for (int step = 0; step < maxOccurrenceSteps; ++step, --budget.steps) {
        if (budget.steps == 0 || budget.occurrences == 0) {
            context.repeatsCutShort = true;
            break;
        }
        // A null time means the rule yields no more occurrences.
        const icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next))
            break;
        // Walking a counted rule from a start long ago: skip early
        // occurrences on the wall clock alone, without the zone arithmetic.
        if (wallTimeBefore(next, floor))
            continue;
        // The occurrence copies the start's zone and date-only flag, so instant() reads it on the
        // same clock as DTSTART.
        TimeValue occurrence = dtstart;
        occurrence.date = QDate(next.year, next.month, next.day);
        if (!dtstart.isDate)
            occurrence.time = QTime(next.hour, next.minute, next.second);
        // For a file-defined zone, libical converts the wall time; otherwise the Qt zone does, or
        // the user's zone when floating.
        const QDateTime begin = defined ? fromTimeT(icaltime_as_timet_with_zone(next, defined))
                                        : occurrence.instant(context.userZone);
        // Occurrences arrive in increasing order, so the first one at or past the window's end
        // ends the walk.
        if (begin >= end)
            break;
        const QDateTime finish = begin.addSecs(length);
        // Same overlap rule as for single events. For a window from 10:00 to 12:00, an occurrence
        // from 09:00 to 10:00 is out and one from 09:30 to 10:30 is in; a zero-length occurrence
        // must start inside the window.
        const bool overlaps = length > 0 ? (begin < end && finish > start) : (begin >= start && begin < end);
        if (!overlaps)
            continue;
        const auto matches = [&](const TimeValue &value) {
            return sameMoment(value, begin, context.userZone, master.isAllDay);
        };
        // An EXDATE or a RECURRENCE-ID suppresses the generated occurrence; occurrences() adds the
        // override separately, or not at all when it is cancelled.
        if (std::any_of(excluded.begin(), excluded.end(), matches)
            || std::any_of(overridden.begin(), overridden.end(), matches))
            continue;
        CalendarStore::Event copy = master;
        copy.start = begin;
        copy.end = finish;
        out.append(copy);
        // Counted after filtering, so excluded and overridden occurrences do not use up the
        // occurrence budget.
        --budget.occurrences;
    }
    // Reached on every path after the iterator is created, since the loop only breaks or ends.
    icalrecur_iterator_free(iterator);
}

} // namespace

void ComponentDeleter::operator()(icalcomponent_impl *component) const
{
    icalcomponent_free(component);
}

ComponentPtr parseCalendar(const QByteArray &text)
{
    // Needs NUL-terminated input, which QByteArray's constData provides.
    ComponentPtr component(icalparser_parse_string(text.constData()));
    // Text that parses but has no VCALENDAR at the top, such as a bare VEVENT, is rejected, so
    // callers can rely on the outer component.
    if (component && icalcomponent_isa(component.get()) != ICAL_VCALENDAR_COMPONENT)
        component.reset();
    return component;
}

QByteArray serialize(icalcomponent *calendar)
{
    // The returned buffer belongs to the caller; it is copied into the QByteArray and then
    // released through libical's allocator.
    char *raw = icalcomponent_as_ical_string_r(calendar);
    const QByteArray bytes(raw);
    icalmemory_free_buffer(raw);
    return bytes;
}

QList<CalendarStore::Event> readEvents(icalcomponent *calendar, ReadContext &context)
{
    QList<CalendarStore::Event> events;
    for (icalcomponent *item = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); item;
         item = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // Overrides are not items of their own; their instances appear only through occurrences().
        if (isOverride(item))
            continue;
        // An event without a usable start is skipped, and its UID is collected for the caller to
        // report.
        if (std::optional<CalendarStore::Event> event = readEvent(item, calendar, context))
            events.append(*event);
        else
            context.eventsWithoutStart.append(uidOf(item));
    }
    return events;
}

QList<CalendarStore::Reminder> readReminders(icalcomponent *calendar, ReadContext &context)
{
    QList<CalendarStore::Reminder> reminders;
    for (icalcomponent *item = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT); item;
         item = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT)) {
        if (isOverride(item))
            continue;
        CalendarStore::Reminder reminder;
        reminder.identifier = uidOf(item);
        reminder.calendarIdentifier = context.calendarIdentifier;
        icalproperty *summary = icalcomponent_get_first_property(item, ICAL_SUMMARY_PROPERTY);
        reminder.title = summary ? optionalText(icalproperty_get_summary(summary)) : std::nullopt;
        icalproperty *description = icalcomponent_get_first_property(item, ICAL_DESCRIPTION_PROPERTY);
        reminder.notes = description ? optionalText(icalproperty_get_description(description)) : std::nullopt;
        if (const std::optional<TimeValue> due = timeOf(item, ICAL_DUE_PROPERTY, icalproperty_get_due, calendar, context)) {
            // The due keeps its zone as written, invalid when floating or date-only, and gets hour
            // and minute only when timed; seconds are dropped.
            CalendarStore::DueDate components{due->date, std::nullopt, std::nullopt, due->zone};
            if (!due->isDate) {
                components.hour = due->time.hour();
                components.minute = due->time.minute();
            }
            reminder.due = components;
        }
        const std::optional<TimeValue> completed =
            timeOf(item, ICAL_COMPLETED_PROPERTY, icalproperty_get_completed, calendar, context);
        // Completed when STATUS is COMPLETED or CANCELLED, or when a COMPLETED time is present
        // whatever STATUS says.
        reminder.completed = statusIsClosed(item) || completed.has_value();
        if (completed)
            reminder.completionDate = completed->instant(context.userZone);
        if (icalproperty *priority = icalcomponent_get_first_property(item, ICAL_PRIORITY_PROPERTY))
            reminder.priority = qBound(0, icalproperty_get_priority(priority), 9);
        reminder.hasRecurrenceRules = hasProperty(item, ICAL_RRULE_PROPERTY);
        if (const std::optional<TimeValue> created =
                timeOf(item, ICAL_CREATED_PROPERTY, icalproperty_get_created, calendar, context))
            reminder.creationDate = created->instant(context.userZone);
        reminders.append(reminder);
    }
    return reminders;
}

QList<CalendarStore::Event> occurrences(icalcomponent *calendar, const QDateTime &start, const QDateTime &end,
                                        ReadContext &context)
{
    // Overrides by UID: each replaces the occurrence its RECURRENCE-ID names.
    QHash<QString, QList<TimeValue>> overriddenByUid;
    QList<CalendarStore::Event> out;
    // One budget for the whole file, so many repeating events together cannot exceed it.
    ExpansionBudget budget;
    for (icalcomponent *item = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); item;
         item = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // This first pass handles only overrides, so every RECURRENCE-ID is known before any
        // master is expanded, whatever order the file lists them in.
        if (!isOverride(item))
            continue;
        // Recorded even for a cancelled override, so that occurrence is suppressed instead of
        // being generated from the rule.
        if (const std::optional<TimeValue> id =
                timeOf(item, ICAL_RECURRENCEID_PROPERTY, icalproperty_get_recurrenceid, calendar, context))
            overriddenByUid[uidOf(item)].append(*id);
        icalproperty *status = icalcomponent_get_first_property(item, ICAL_STATUS_PROPERTY);
        if (status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED)
            continue;
        std::optional<CalendarStore::Event> event = readEvent(item, calendar, context);
        // Kept under the same overlap rule as single events, and marked as repeating because it
        // belongs to a series.
        if (event && event->start < end && (event->end > start || (event->end == event->start && event->start >= start))) {
            event->hasRecurrenceRules = true;
            out.append(*event);
        }
    }

    for (icalcomponent *item = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); item;
         item = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        if (isOverride(item))
            continue;
        const std::optional<CalendarStore::Event> master = readEvent(item, calendar, context);
        if (!master)
            continue;
        // A single event is kept when it overlaps the window, or when it has zero length and
        // starts inside it.
        if (!master->hasRecurrenceRules) {
            const bool overlaps = master->end > master->start ? (master->start < end && master->end > start)
                                                              : (master->start >= start && master->start < end);
            if (overlaps)
                out.append(*master);
            continue;
        }
        // Always has a value here, because readEvent above already required a usable DTSTART.
        const std::optional<TimeValue> dtstart =
            timeOf(item, ICAL_DTSTART_PROPERTY, icalproperty_get_dtstart, calendar, context);
        QList<TimeValue> excluded;
        for (icalproperty *exdate = icalcomponent_get_first_property(item, ICAL_EXDATE_PROPERTY); exdate;
             exdate = icalcomponent_get_next_property(item, ICAL_EXDATE_PROPERTY))
            excluded.append(resolve(exdate, icalproperty_get_exdate(exdate), calendar, context));
        // Overrides are matched to their master by UID alone.
        const QList<TimeValue> overridden = overriddenByUid.value(master->identifier);
        QList<CalendarStore::Event> expanded;
        // Each RRULE is expanded on its own, but all of them share the budget, the exclusions and
        // the overrides.
        for (icalproperty *rule = icalcomponent_get_first_property(item, ICAL_RRULE_PROPERTY); rule;
             rule = icalcomponent_get_next_property(item, ICAL_RRULE_PROPERTY))
            expandRule(rule, *master, *dtstart, start, end, excluded, overridden, context, budget, expanded);
        // The rules' union is the set of occurrences: a start two rules both
        // give is one occurrence, not two.
        std::stable_sort(expanded.begin(), expanded.end(),
                         [](const auto &a, const auto &b) { return a.start < b.start; });
        const auto sameStart = [](const auto &a, const auto &b) { return a.start == b.start; };
        // std::unique needs equal starts to be adjacent, which the sort provides. When two rules
        // give the same start, the stable sort keeps the first rule's copy.
        expanded.erase(std::unique(expanded.begin(), expanded.end(), sameStart), expanded.end());
        out.append(expanded);
    }
    // Overrides, single events and expansions are merged by start; entries with equal starts keep
    // the order in which they were added.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    return out;
}

ComponentPtr newEventCalendar(const QString &uid, const CalendarStore::NewEvent &event, const QDateTime &now)
{
    icalcomponent *item = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(item, icalproperty_new_summary(event.title.toUtf8().constData()));
    // Start and end are written in UTC, so the file needs no VTIMEZONE, and a new event is never
    // all-day.
    icalcomponent_add_property(item, icalproperty_new_dtstart(utcTime(event.start)));
    icalcomponent_add_property(item, icalproperty_new_dtend(utcTime(event.end)));
    if (event.notes)
        icalcomponent_add_property(item, icalproperty_new_description(event.notes->toUtf8().constData()));
    return newCalendarWith(item, uid, now);
}

ComponentPtr newReminderCalendar(const QString &uid, const CalendarStore::NewReminder &reminder, const QDateTime &now)
{
    icalcomponent *item = icalcomponent_new(ICAL_VTODO_COMPONENT);
    icalcomponent_add_property(item, icalproperty_new_summary(reminder.title.toUtf8().constData()));
    if (reminder.notes)
        icalcomponent_add_property(item, icalproperty_new_description(reminder.notes->toUtf8().constData()));
    if (reminder.due)
        icalcomponent_add_property(item, icalproperty_new_due(dueValue(*reminder.due)));
    // A new reminder starts open, with an explicit NEEDS-ACTION status.
    icalcomponent_add_property(item, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    return newCalendarWith(item, uid, now);
}

std::optional<QByteArray> editReminder(const QByteArray &text, const QString &uid,
                                       const CalendarStore::ReminderChange &change, const QDateTime &now,
                                       const QTimeZone &userZone)
{
    const ComponentPtr calendar = parseCalendar(text);
    if (!calendar)
        return std::nullopt;
    icalcomponent *item = icalcomponent_get_first_component(calendar.get(), ICAL_VTODO_COMPONENT);
    // The first VTODO with this UID that is not an override; any other items in the file are left
    // alone.
    while (item && (isOverride(item) || uidOf(item) != uid))
        item = icalcomponent_get_next_component(calendar.get(), ICAL_VTODO_COMPONENT);
    // The same item is also looked up in the raw text. Nothing is edited unless both the parsed
    // item and its raw lines are found.
    const std::optional<QList<QByteArray>> lines = componentLines(text, "VTODO", uid);
    if (!item || !lines)
        return std::nullopt;
    // The first raw line with the given property name, exactly as written in the file.
    const auto lineOf = [&](const QByteArray &name) -> std::optional<QByteArray> {
        for (const QByteArray &line : *lines) {
            if (propertyName(line) == name)
                return line;
        }
        return std::nullopt;
    };

    QList<PropertyEdit> edits;
    if (change.completed) {
        // A percentage, where the writer keeps one, follows the status.
        const std::optional<QByteArray> percent = lineOf("PERCENT-COMPLETE");
        // Completing sets STATUS, sets a COMPLETED time of now and raises an existing percentage
        // to 100. Reopening removes COMPLETED and drops a percentage of 100 or more, keeping a
        // partial one.
        if (*change.completed) {
            edits.append(PropertyEdit{"STATUS", "STATUS:COMPLETED"});
            edits.append(PropertyEdit{"COMPLETED", "COMPLETED:" + utcText(now)});
            if (percent)
                edits.append(PropertyEdit{"PERCENT-COMPLETE", "PERCENT-COMPLETE:100"});
        } else {
            edits.append(PropertyEdit{"STATUS", "STATUS:NEEDS-ACTION"});
            edits.append(PropertyEdit{"COMPLETED", std::nullopt});
            if (percent && propertyValue(*percent).trimmed().toInt() >= 100)
                edits.append(PropertyEdit{"PERCENT-COMPLETE", std::nullopt});
        }
    }
    if (change.due) {
        // Only the user's zone is used here; whatever the context collects is discarded after this
        // call.
        ReadContext context{userZone, {}, {}, {}};
        edits.append(PropertyEdit{"DUE", dueLine(*change.due, item, calendar.get())});
        if (std::optional<PropertyEdit> start = startAfterNewDue(*change.due, item, calendar.get(), lineOf("DTSTART"), context))
            edits.append(*start);
    }
    if (change.priority)
        edits.append(PropertyEdit{"PRIORITY", "PRIORITY:" + QByteArray::number(*change.priority)});
    // The revision stamps tell sync tools the item changed.
    edits.append(PropertyEdit{"DTSTAMP", "DTSTAMP:" + utcText(now)});
    edits.append(PropertyEdit{"LAST-MODIFIED", "LAST-MODIFIED:" + utcText(now)});
    // Nothing is returned when SEQUENCE is not a plain number, and that line then stays as
    // written.
    if (std::optional<PropertyEdit> sequence = nextSequence(lineOf("SEQUENCE")))
        edits.append(*sequence);
    // The edits are applied to the original text; the parsed tree above serves only to read
    // values.
    return editComponent(text, "VTODO", uid, edits);
}

} // namespace velmo::ical
