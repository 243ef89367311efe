/*
 * Hosts the calendar tab as a stack of three pages: a blank one until the first refresh, the
 * access message, and the month view, shown only with full event access. The month view's
 * callbacks come back here. Shown state reads the stored selection, toggles write it, loads fetch
 * store entries for the enabled calendars, and a reorder triggers refresh. Each non-spontaneous
 * show refreshes and starts a detached load of the own tasks and events, followed by an access
 * request. m_appearance rises on every show and hide, so a load that outlives its appearance
 * stops.
 */
#include "screens/tasks/mac_calendar_view.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "mac/calendar/calendar_preferences.h"
#include "platform/access_steps.h"
#include "platform/calendar/ical_calendar_store.h"
#include "platform/desktop_opener.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/tasks/calendar_entries.h"
#include "screens/tasks/calendar_month_view.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QShowEvent>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velmo {

MacCalendarView::MacCalendarView(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"MacCalendarView"_s);
    m_stack = new QStackedLayout(this);

    m_blank = new QWidget(this);
    m_blank->setObjectName(u"calendarUnchecked"_s);
    m_stack->addWidget(m_blank);

    m_access = new ContentUnavailableView(u"calendar.badge.exclamationmark"_s, u"Calendar access needed"_s,
                                          accessMessage(AuthorizationStatus::NotDetermined),
                                          u"Open the calendars folder"_s, this);
    m_access->setObjectName(u"calendarAccessNeeded"_s);
    connect(m_access, &ContentUnavailableView::actionTriggered, this, &MacCalendarView::openCalendarPrivacySettings);
    m_stack->addWidget(m_access);

    CalendarMonthView::Sources sources;
    // Reads m_calendars, so before the first refresh every id counts as off.
    sources.isOn = [this](const QString &id) { return isCalendarShown(id); };
    // Only writes the stored selection; nothing is refreshed here.
    sources.setOn = [](const QString &id, bool shown) { saveCalendarSelection(id, shown); };
    sources.loadEntries = [this](QDateTime from, QDateTime to) { return fetchEntries(from, to); };
    // Re-reads the calendar inventory and hands it to the month view again.
    sources.onReorder = [this] { refresh(); };
    m_month = new CalendarMonthView(std::move(sources), this);
    m_stack->addWidget(m_month);
    m_stack->setCurrentWidget(m_blank);

    // Fills the month view now, and again on each change of the own events.
    showOwnEvents();
    connect(&m_state, &AppState::velmoEventsChanged, this, &MacCalendarView::showOwnEvents);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
        // A tab not shown reads afresh when it is shown again.
        if (applicationState != Qt::ApplicationActive || !isVisible())
            return;
        // Calendars and access are read again before the month's entries are asked for once more.
        refresh();
        m_month->bumpReload();
    });
    // The store tells of every change to calendars and items, this
    // program's own writes included.
    m_watched = eventKit().changes();
    connect(m_watched, &CalendarStoreChanges::changed, m_month, &CalendarMonthView::bumpReload);
}

MacCalendarView::~MacCalendarView() = default;

EventKitService MacCalendarView::eventKit() const
{
    return m_state.eventKit();
}

void MacCalendarView::showOwnEvents()
{
    QList<CalEvent> events;
    events.reserve(m_state.velmoEvents().size());
    for (const VelmoEvent &event : m_state.velmoEvents())
        events.append(CalEvent::fromVelmoEvent(event));
    m_month->setVelmoEvents(events);
}

void MacCalendarView::refresh()
{
    const EventKitService service = eventKit();
    // Only full event access counts. Limited, denied, restricted and undecided access all show the
    // access page.
    m_calFull = service.store().authorizationStatus(CalendarStore::EntityType::Event) == AuthorizationStatus::FullAccess;
    m_calendars = service.calendarInventory();
    m_month->setCalendars(m_calendars);
    updateAccessText();
    m_stack->setCurrentWidget(*m_calFull ? static_cast<QWidget *>(m_month) : m_access);
}

void MacCalendarView::updateAccessText()
{
    m_access->descriptionLabel()->setText(
        accessMessage(eventKit().store().authorizationStatus(CalendarStore::EntityType::Event)));
}

QCoro::Task<> MacCalendarView::loadOnAppear()
{
    // The appearance number is taken before the await. If the tab was hidden or shown again, or
    // was destroyed, in the meantime, the access request is skipped: taken as 3, a hide makes it
    // 4, and the coroutine returns.
    const QPointer<MacCalendarView> self(this);
    const int appearance = m_appearance;
    co_await m_state.loadOwnTasksAndEvents();
    if (!self || self->m_appearance != appearance)
        co_return;
    co_await requestAccessIfNeeded();
}

QCoro::Task<> MacCalendarView::requestAccessIfNeeded()
{
    CalendarStore &store = eventKit().store();
    // Asks only while access is undecided; a decided status is left for the access page to
    // explain.
    if (store.authorizationStatus(CalendarStore::EntityType::Event) != AuthorizationStatus::NotDetermined)
        co_return;
    // Granted, refused or failed: what follows shows whatever came of it.
    store.requestFullAccess(CalendarStore::EntityType::Event);
    // The request is not awaited, and refresh reads whatever status it left.
    refresh();
}

void MacCalendarView::openCalendarPrivacySettings()
{
    // Access here is the calendars folder's permissions: its parent is
    // where a person changes them.
    const auto *ical = dynamic_cast<const IcalCalendarStore *>(&eventKit().store());
    // Falls back to the default root when the store is not an IcalCalendarStore.
    const QString root = ical ? ical->root() : IcalCalendarStore::defaultRoot();
    // absolutePath gives the root's parent folder, so a root ending in Calendars opens the folder
    // that holds it.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(root).absolutePath());
    if (folder.isValid())
        DesktopOpener::instance().openUrl(folder);
}

bool MacCalendarView::isCalendarShown(const QString &id) const
{
    for (const EventKitService::CalInfo &info : m_calendars) {
        if (info.id == id)
            return loadCalendarSelection().value(id, info.defaultOn);
    }
    return false;
}

QCoro::Task<QList<CalEvent>> MacCalendarView::fetchEntries(QDateTime from, QDateTime to)
{
    // The enabled sets and the service are taken before the await, from the calendars known when
    // the call starts.
    const QSet<QString> eventCalendars = enabledEventCalendarIDs(m_calendars);
    const QSet<QString> reminderLists = enabledReminderListIDs(m_calendars);
    const EventKitService service = eventKit();
    const QList<EventKitService::AppleCalendarEvent> found =
        co_await service.calendarEntries(from, to, eventCalendars, reminderLists, true);
    QList<CalEvent> entries;
    entries.reserve(found.size());
    // Each store event becomes the month view's entry type, in the order the store gave.
    for (const EventKitService::AppleCalendarEvent &event : found)
        entries.append(fromAppleEvent(event));
    co_return entries;
}

QString MacCalendarView::accessMessage(AuthorizationStatus status)
{
    QString first;
    switch (status) {
    case AuthorizationStatus::NotDetermined:
        first = u"To let Velmo access your calendar, "_s + AccessSteps::calendars() + u"."_s;
        break;
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied:
        first = u"Calendar access is off — Velmo can't show your events. Turn it on: "_s + AccessSteps::calendars()
              + u"."_s;
        break;
    case AuthorizationStatus::FullAccess:
        first = u"Velmo needs full Calendar access to show your events."_s;
        break;
    // Every status not listed above gets the limited-access text.
    default:
        first = u"Velmo has limited calendar access, so some events are hidden. Grant full access: "_s
              + AccessSteps::calendars() + u"."_s;
        break;
    }
    // The second paragraph is the same for every status and names the default calendars folder.
    return first + u"\n\nVelmo reads your calendars from %1 and writes its events there: keep that folder "
                   u"readable and writable by your user."_s.arg(AccessSteps::displayPath(IcalCalendarStore::defaultRoot()));
}

void MacCalendarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows that come from the window system, such as restoring a minimised window, do not count
    // as a new appearance.
    if (event->spontaneous())
        return;
    ++m_appearance;
    refresh();
    // The QPointer guard keeps the detached task from calling into a destroyed view.
    startDetached(u"calendar tab appearance"_s, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->loadOnAppear();
    });
}

void MacCalendarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Raising the number here makes a load begun by the last show stop at its next check.
    if (!event->spontaneous())
        ++m_appearance;
}

} // namespace velmo
