/*
 * Shows the coming days as one card each, plus a card of open waiting-ons, and on request asks an
 * OwnKeyNarrative for a written plan built from the same data. The constructor lays out a hidden
 * button row, a hidden narrative card and the plan block, then draws the loading state. The first
 * show starts gatherWeek through a QPointer-guarded coroutine. gatherWeek awaits the calendar
 * fetch, collects tasks and reminders from the app state, builds m_plan, clears m_loading and
 * redraws. refreshButton runs on each narrator availability or running change and after gathering,
 * and the narrator's finished signal fills the narrative card.
 */
#include "screens/planning/week_plan_view.h"

#include "app_state/state/app_state.h"
#include "app_state/tasks/ui_task.h"
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "foundation/time/clock.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/components/busy_indicator.h"
#include "screens/common/components/capsule_label.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/components/symbol_view.h"
#include "screens/planning/narrative_button.h"
#include "screens/planning/own_key_narrative.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Builds a bare horizontal row with no margins; the alignment is set only when one is given.
QWidget *row(int spacing, Qt::Alignment alignment = {})
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (alignment)
        layout->setAlignment(alignment);
    return widget;
}

QHBoxLayout *rowLayout(QWidget *row)
{
    // The cast holds only for widgets made by row(), whose layout is a QHBoxLayout.
    return static_cast<QHBoxLayout *>(row->layout());
}

// The kind's symbol and colour; none for the accent.
std::pair<QString, std::optional<SystemColor>> kindSymbol(const QString &kind)
{
    if (kind == u"task")
        return {u"checklist"_s, std::nullopt};
    if (kind == u"event")
        return {u"calendar"_s, SystemColor::Purple};
    if (kind == u"commitment")
        return {u"hand.raised"_s, SystemColor::Orange};
    // Anything else, including "waiting", gets an hourglass in the accent tone.
    return {u"hourglass"_s, std::nullopt};
}

SymbolView *symbol(const QString &name, std::optional<SystemColor> colour)
{
    auto *view = new SymbolView(name, 0);
    applyTextStyle(view, TextStyle::Caption);
    // With no colour given, the accent tone is used.
    if (colour)
        applyColorTone(view, *colour);
    else
        applyAccentTone(view);
    return view;
}

QLabel *whoLabel(const std::optional<QString> &who)
{
    // Returns null for a missing or empty name, so callers add the label only when one comes back.
    if (!who || who->isEmpty())
        return nullptr;
    QLabel *label = PlanningSheet::plainLabel(u"\u00B7 "_s + *who, TextStyle::Caption2);
    label->setObjectName(u"entryWho"_s);
    label->setWordWrap(false);
    applyTone(label, TextTone::Secondary);
    return label;
}

// Runs apart from the sheet, which may close while the calendar is read.
QCoro::Task<> gatherApart(QPointer<WeekPlanView> sheet)
{
    // The pointer is checked once before the call; gatherWeek guards itself across its own await.
    if (sheet)
        co_await sheet->gatherWeek();
}

} // namespace

const QString WeekPlanView::systemPrompt =
    u"You are the user's chief of staff writing a short forward-looking plan for the week ahead. Use ONLY the "
    "provided days/items. Call out the shape of the week (which days are heavy, what needs a decision, what's "
    "promised and to whom, who they're still waiting on). Be concrete; no preamble, no markdown headings. "
    "4\u20136 short sentences or bullets."_s;

// m_narrator is parented to the sheet; the button row, narrative card and plan block are placed by
// addBlock below.
WeekPlanView::WeekPlanView(AppState &state, QWidget *parent)
    : PlanningSheet(u"calendar"_s, u"Your week"_s, QSize(560, 660), DoneKey::returnKey, parent)
    , m_state(state)
    , m_narrator(new OwnKeyNarrative(systemPrompt, this))
    , m_button(new NarrativeButton(u"sparkles"_s, u"Plan my week"_s, u"Planning\u2026"_s))
    , m_narrativeCard(card(accentFill(0.06), 12, 0))
    , m_narrativeText(plainLabel(QString(), TextStyle::Subheadline))
    , m_planBlock(new QWidget)
{
    setObjectName(u"weekPlanView"_s);
    m_button->setProminent();
    m_buttonRow = row(0);
    rowLayout(m_buttonRow)->addWidget(m_button);
    rowLayout(m_buttonRow)->addStretch(1);
    // The row stays hidden until refreshButton finds the narrator available or running.
    m_buttonRow->hide();
    addBlock(m_buttonRow);

    m_narrativeCard->setObjectName(u"narrativeCard"_s);
    m_narrativeText->setObjectName(u"narrativeText"_s);
    m_narrativeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_narrativeCard->layout()->addWidget(m_narrativeText);
    // The card is shown only once showNarrative receives a text.
    m_narrativeCard->hide();
    addBlock(m_narrativeCard);

    m_planBlock->setObjectName(u"planBlock"_s);
    auto *planColumn = new QVBoxLayout(m_planBlock);
    planColumn->setContentsMargins(0, 0, 0, 0);
    planColumn->setSpacing(14);
    addBlock(m_planBlock);

    connect(m_button, &QPushButton::clicked, this, &WeekPlanView::requestNarrative);
    connect(m_narrator, &OwnKeyNarrative::availabilityChanged, this, &WeekPlanView::refreshButton);
    connect(m_narrator, &OwnKeyNarrative::runningChanged, this, &WeekPlanView::refreshButton);
    connect(m_narrator, &OwnKeyNarrative::finished, this, &WeekPlanView::showNarrative);
    // m_loading starts true, so this draws the loading row, and refreshButton leaves the button
    // disabled until the plan arrives.
    rebuildPlan();
    refreshButton();
}

bool WeekPlanView::isNarrating() const
{
    return m_narrator->isRunning();
}

QString WeekPlanView::entryTimeText(const WeekPlanEntry &entry)
{
    if (!entry.time)
        return QString();
    // The time is read in the clock's zone so that the midnight test matches the day cards. Only
    // tasks drop a midnight time; an event or commitment at 00:00 still shows its time.
    const QTime local = entry.time->toTimeZone(Clock::current().timeZone()).time();
    // Date-only tasks and reminders sit at midnight and show no time.
    if (entry.kind == u"task" && local.hour() == 0 && local.minute() == 0)
        return QString();
    return UITask::reminderTimeLabel(*entry.time);
}

void WeekPlanView::showEvent(QShowEvent *event)
{
    PlanningSheet::showEvent(event);
    // Availability is checked on every show, but the week is gathered only on the first.
    m_narrator->refreshAvailability();
    if (!m_gatherStarted) {
        // The flag is set before starting, so a second show while the fetch is pending starts no
        // second gathering; the returned task is not awaited here.
        m_gatherStarted = true;
        auto task = gatherApart(QPointer<WeekPlanView>(this));
        Q_UNUSED(task);
    }
}

bool WeekPlanView::event(QEvent *event)
{
    // Availability is checked again whenever the window is activated.
    if (event->type() == QEvent::WindowActivate)
        m_narrator->refreshAvailability();
    return PlanningSheet::event(event);
}

QCoro::Task<> WeekPlanView::gatherWeek()
{
    // This guards the sheet across the await below; members are touched only after checking it.
    const QPointer<WeekPlanView> self(this);
    const QTimeZone zone = Clock::current().timeZone();
    const QDate today = Clock::current().now().toTimeZone(zone).date();
    // The service is copied into this frame, so it outlives a closed sheet.
    const EventKitService calendar = m_state.eventKit();
    const QList<EventKitService::AppleCalendarEvent> events =
        co_await calendar.fetchEvents(today.startOfDay(zone), today.addDays(days).startOfDay(zone), true);
    // If the sheet was destroyed during the fetch, nothing more runs.
    if (!self)
        co_return;

    QList<WeekPlan::Event> eventPairs;
    for (const EventKitService::AppleCalendarEvent &event : events)
        eventPairs.append({event.title, event.start});
    QList<WeekPlan::Task> taskPairs;
    // Native tasks come first, then reminders. Both go through UITask to get a title and a due
    // time in the zone.
    for (const VelmoTask &task : m_state.velmoTasks()) {
        const UITask row = UITask::fromVelmoTask(task, zone);
        taskPairs.append({row.title, row.due});
    }
    for (const EventKitService::AppleReminder &reminder : m_state.appleReminders()) {
        const UITask row = UITask::fromReminder(reminder, zone);
        taskPairs.append({row.title, row.due});
    }
    // Commitments and waiting-ons are loaded from their ledgers here, at the same moment as the
    // build.
    m_plan = WeekPlan::build(taskPairs, eventPairs, CommitmentLedger::loadAll(), WaitingOnLedger::loadAll(),
                             Clock::current().now(), days);
    // The flag is cleared before redrawing so that rebuildPlan shows the plan and the button can
    // be enabled.
    m_loading = false;
    rebuildPlan();
    refreshButton();
}

void WeekPlanView::requestNarrative()
{
    // Presses while a narrative is running are ignored.
    if (m_narrator->isRunning())
        return;
    // The plan as it stands now; a later gathering does not change the prompt.
    m_narrator->run(WeekPlan::promptText(m_plan.days, m_plan.openWaiting));
}

void WeekPlanView::showNarrative(const std::optional<QString> &narrative)
{
    // A missing result clears the text and hides the card.
    m_narrative = narrative;
    m_narrativeText->setText(narrative.value_or(QString()));
    m_narrativeCard->setVisible(narrative.has_value());
}

void WeekPlanView::refreshButton()
{
    const bool running = m_narrator->isRunning();
    // A press in flight keeps the button on show until it ends.
    m_buttonRow->setVisible(m_narrator->isAvailable() || running);
    m_button->setBusy(running);
    // The button is enabled only when no narrative is running, the week has been gathered and the
    // plan has something in it.
    m_button->setEnabled(!running && !m_loading && m_plan.hasContent());
}

void WeekPlanView::rebuildPlan()
{
    QLayout *column = m_planBlock->layout();
    // Old rows are removed first, so each call redraws from scratch into one of three states:
    // loading, empty, or the plan.
    clearLayout(column);
    if (m_loading) {
        auto *loading = row(8);
        loading->setObjectName(u"loadingRow"_s);
        rowLayout(loading)->addWidget(busyIndicator());
        QLabel *text = plainLabel(u"Building your week\u2026"_s, TextStyle::Caption);
        applyTone(text, TextTone::Secondary);
        rowLayout(loading)->addWidget(text, 1);
        column->addWidget(loading);
        return;
    }
    if (!m_plan.hasContent()) {
        QLabel *empty = plainLabel(u"Nothing scheduled in the next 7 days. As tasks, events, commitments, and "
                                   "waiting-ons build up, your week fills in here."_s,
                                   TextStyle::Caption);
        empty->setObjectName(u"emptyText"_s);
        applyTone(empty, TextTone::Secondary);
        column->addWidget(empty);
        return;
    }
    // Every day gets a card, including empty ones, which show "Open"; the waiting card comes last.
    for (const WeekPlanDay &day : m_plan.days)
        column->addWidget(dayCard(day));
    if (!m_plan.openWaiting.isEmpty())
        column->addWidget(waitingCard());
}

QWidget *WeekPlanView::dayCard(const WeekPlanDay &day) const
{
    RoundedPanel *panel = card(accentFill(0.04), 10, 6);
    panel->setObjectName(u"dayCard"_s);
    // The day's id is kept on the card as a property.
    panel->setProperty("dayId", day.id);

    auto *heading = row(6);
    // Today's label is heavier, set in the accent tone, and followed by a badge.
    QLabel *label = plainLabel(day.label, TextStyle::Subheadline, {day.isToday ? QFont::Black : QFont::Bold});
    label->setObjectName(u"dayLabel"_s);
    label->setWordWrap(false);
    if (day.isToday)
        applyAccentTone(label);
    rowLayout(heading)->addWidget(label);
    if (day.isToday) {
        auto *badge = new CapsuleLabel(u"Today"_s);
        badge->setObjectName(u"todayBadge"_s);
        badge->setInsets(QMargins(6, 1, 6, 1));
        applyTextStyle(badge, TextStyle::Caption2, {QFont::Bold});
        rowLayout(heading)->addWidget(badge);
    }
    rowLayout(heading)->addStretch(1);
    panel->layout()->addWidget(heading);

    if (day.entries.isEmpty()) {
        QLabel *open = plainLabel(u"Open"_s, TextStyle::Caption);
        open->setObjectName(u"openText"_s);
        open->setContentsMargins(4, 0, 0, 0);
        applyTone(open, TextTone::Tertiary);
        panel->layout()->addWidget(open);
    }
    for (const WeekPlanEntry &entry : day.entries)
        panel->layout()->addWidget(entryRow(entry));
    return panel;
}

QWidget *WeekPlanView::entryRow(const WeekPlanEntry &entry) const
{
    // Top alignment keeps the icon and captions level with the first line when the text wraps.
    auto *line = row(8, Qt::AlignTop);
    line->setObjectName(u"entryRow"_s);
    line->setContentsMargins(4, 0, 0, 0);
    const auto [name, colour] = kindSymbol(entry.kind);
    SymbolView *icon = symbol(name, colour);
    icon->setObjectName(u"entrySymbol"_s);
    icon->setFixedWidth(16);
    rowLayout(line)->addWidget(icon, 0, Qt::AlignTop);
    QLabel *text = lineLabel(entry.text, TextStyle::Caption);
    text->setObjectName(u"entryText"_s);
    rowLayout(line)->addWidget(text, 0, Qt::AlignTop);
    if (QLabel *who = whoLabel(entry.who))
        rowLayout(line)->addWidget(who, 0, Qt::AlignTop);
    // The stretch pushes the time label to the right edge.
    rowLayout(line)->addStretch(1);
    const QString time = entryTimeText(entry);
    if (!time.isEmpty()) {
        QLabel *timeLabel = plainLabel(time, TextStyle::Caption2);
        timeLabel->setObjectName(u"entryTime"_s);
        timeLabel->setWordWrap(false);
        applyTone(timeLabel, TextTone::Tertiary);
        rowLayout(line)->addWidget(timeLabel, 0, Qt::AlignTop);
    }
    return line;
}

QWidget *WeekPlanView::waitingCard() const
{
    // This reads the open waiting-ons from m_plan directly. Every row gets an orange hourglass
    // rather than the accent one kindSymbol gives.
    RoundedPanel *panel = card(colorFill(SystemColor::Orange, 0.06), 10, 6);
    panel->setObjectName(u"waitingCard"_s);
    QLabel *title = plainLabel(u"Still waiting on"_s, TextStyle::Subheadline, {QFont::Bold});
    title->setObjectName(u"waitingTitle"_s);
    applyColorTone(title, SystemColor::Orange);
    panel->layout()->addWidget(title);
    for (const WeekPlanEntry &entry : m_plan.openWaiting) {
        auto *line = row(8, Qt::AlignVCenter);
        line->setObjectName(u"waitingRow"_s);
        SymbolView *icon = symbol(u"hourglass"_s, SystemColor::Orange);
        rowLayout(line)->addWidget(icon);
        QLabel *text = lineLabel(entry.text, TextStyle::Caption);
        text->setObjectName(u"entryText"_s);
        rowLayout(line)->addWidget(text);
        if (QLabel *who = whoLabel(entry.who))
            rowLayout(line)->addWidget(who);
        rowLayout(line)->addStretch(1);
        panel->layout()->addWidget(line);
    }
    return panel;
}

} // namespace velmo
