/*
 * Puts Power Hour on a PlanningSheet. The sheet holds an intro card with a route note, the
 * situation field, a minutes selector, the plan button and a result column. Almost every change
 * funnels into refresh, which recounts the open tasks from AppState, sets the button and the
 * visibility of the notes, and rebuilds the result rows from m_plan. Two coroutines run apart from
 * the sheet: lookUpOwnKey checks for a stored key when the sheet is shown or activated or the
 * session changes, and runPlan drives one fetchPlan. Both hold only a QPointer and hand their
 * results back through a callback, so nothing is applied once the sheet is gone; m_lookupSerial
 * also discards stale look-ups.
 */
#include "screens/planning/power_hour_view.h"

#include "ai/chat_provider.h"
#include "app_state/state/app_state.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/components/segmented_control.h"
#include "screens/common/components/symbol_view.h"
#include "screens/planning/narrative_button.h"
#include "screens/planning/power_hour_request.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr int fieldMaxLines = 3;

// A step's position, white on an accent disc.
class StepNumber : public QWidget
{
public:
    // The number is fixed at construction; a disc of 20 by 20 fits one- and two-digit positions in
    // the caption font.
    explicit StepNumber(int number) : m_text(QString::number(number))
    {
        setObjectName(u"stepNumber"_s);
        setFixedSize(20, 20);
        applyTextStyle(this, TextStyle::Caption, {QFont::Bold});
    }
    QString text() const { return m_text; }

protected:
    // The ellipse fills the widget's whole rect, and the number is centred in the bold caption
    // font set in the constructor.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandAccent(palette()));
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// The callback runs only while the view still exists, and it receives the serial this look-up was
// started with so that it can be compared against the newest one.
QCoro::Task<> lookUpOwnKey(QPointer<PowerHourView> view, quint64 serial,
                           std::function<void(PowerHourView *, quint64, bool)> apply)
{
    const bool found = co_await ownKeyChatProvider(VelmoSettings::load()) != nullptr;
    if (view)
        apply(view, serial, found);
}

// Every input is held by value in the coroutine, so the request never reads the view after it
// starts; the result is applied only if the view still exists.
QCoro::Task<> runPlan(QPointer<PowerHourView> view, std::optional<QString> token, bool demoAccount,
                      QString situation, int minutes, QList<PowerHourTask> tasks,
                      std::function<void(PowerHourView *, const Result<PowerHourPlan, PowerHourError> &)> apply)
{
    const PowerHourResult result = co_await PowerHourRequest::fetchPlan(std::move(token), std::move(situation),
                                                                        minutes, std::move(tasks), demoAccount);
    if (view)
        apply(view, result);
}

} // namespace

// The default m_minutes of 20 must appear here, because the constructor selects its index directly
// with indexOf.
const QList<int> PowerHourView::minuteChoices{10, 15, 20, 30, 45, 60, 90};

PowerHourView::PowerHourView(AppState &state, QWidget *parent)
    : PlanningSheet(u"bolt.fill"_s, u"Power Hour"_s, QSize(540, 640), DoneKey::returnKey, parent)
    , m_state(state)
    , m_intro(plainLabel(QString(), TextStyle::Caption))
    , m_routeNote(new QWidget)
    , m_routeNoteText(plainLabel(QString(), TextStyle::Caption))
    , m_field(new QPlainTextEdit)
    , m_minutesControl(new SegmentedControl)
    , m_button(new NarrativeButton(u"bolt.fill"_s, QString(), u"Planning\u2026"_s))
    , m_noTasks(plainLabel(u"No open tasks yet \u2014 Power Hour plans from your real tasks."_s, TextStyle::Caption))
    , m_errorLabel(plainLabel(QString(), TextStyle::Caption))
    , m_result(column(10))
{
    setObjectName(u"powerHourView"_s);

    RoundedPanel *intro = card(accentFill(0.05), 12, 4);
    intro->setObjectName(u"introCard"_s);
    intro->layout()->addWidget(
        plainLabel(u"Best use of the time you've got."_s, TextStyle::Subheadline, {QFont::DemiBold}));
    m_intro->setObjectName(u"introText"_s);
    applyTone(m_intro, TextTone::Secondary);
    intro->layout()->addWidget(m_intro);
    m_routeNote->setObjectName(u"routeNote"_s);
    // The key symbol is aligned to the top and the text takes the remaining width, so a wrapped
    // note stays beside its symbol.
    auto *noteRow = new QHBoxLayout(m_routeNote);
    noteRow->setContentsMargins(0, 2, 0, 0);
    noteRow->setSpacing(4);
    auto *key = new SymbolView(u"key"_s, 0);
    applyTextStyle(key, TextStyle::Caption);
    applyColorTone(key, SystemColor::Orange);
    noteRow->addWidget(key, 0, Qt::AlignTop);
    m_routeNoteText->setObjectName(u"routeNoteText"_s);
    applyColorTone(m_routeNoteText, SystemColor::Orange);
    noteRow->addWidget(m_routeNoteText, 1);
    intro->layout()->addWidget(m_routeNote);
    addBlock(intro);

    QWidget *inputs = column(8);
    QLabel *situationLabel = plainLabel(u"Your situation"_s, TextStyle::Caption);
    applyTone(situationLabel, TextTone::Secondary);
    inputs->layout()->addWidget(situationLabel);
    m_field->setObjectName(u"situationField"_s);
    m_field->setPlaceholderText(u"e.g. In my car waiting for my son / home with the kids / at my computer"_s);
    // Tab moves focus on instead of inserting a tab character into the situation.
    m_field->setTabChangesFocus(true);
    // The height comes from fitToLines, so the scroll bar would only take width from the text.
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inputs->layout()->addWidget(m_field);
    QLabel *timeLabel = plainLabel(u"Time you have"_s, TextStyle::Caption);
    applyTone(timeLabel, TextTone::Secondary);
    inputs->layout()->addWidget(timeLabel);
    m_minutesControl->setObjectName(u"minutesControl"_s);
    m_minutesControl->setAccessibleName(u"Time you have"_s);
    for (int choice : minuteChoices)
        m_minutesControl->addSegment(u"%1 min"_s.arg(choice));
    m_minutesControl->setCurrentIndex(int(minuteChoices.indexOf(m_minutes)));
    auto *controlRow = new QHBoxLayout;
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addWidget(m_minutesControl);
    controlRow->addStretch(1);
    static_cast<QVBoxLayout *>(inputs->layout())->addLayout(controlRow);
    m_button->setObjectName(u"planButton"_s);
    m_button->setProminent();
    // Return in the field breaks the line and never reaches this button.
    m_button->setAutoDefault(false);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(m_button);
    buttonRow->addStretch(1);
    static_cast<QVBoxLayout *>(inputs->layout())->addLayout(buttonRow);
    m_noTasks->setObjectName(u"noTasksText"_s);
    applyTone(m_noTasks, TextTone::Secondary);
    inputs->layout()->addWidget(m_noTasks);
    m_errorLabel->setObjectName(u"errorText"_s);
    applyColorTone(m_errorLabel, SystemColor::Orange);
    inputs->layout()->addWidget(m_errorLabel);
    addBlock(inputs);

    m_result->setObjectName(u"planResult"_s);
    addBlock(m_result);

    connect(m_field, &QPlainTextEdit::textChanged, this, &PowerHourView::fitField);
    // An index outside the list, such as -1 when nothing is selected, is ignored.
    connect(m_minutesControl, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < minuteChoices.size())
            setMinutes(minuteChoices.at(index));
    });
    connect(m_button, &QPushButton::clicked, this, [this] { plan(); });
    // Signing in or out changes both the key look-up and whether the proxy counts as available, so
    // both are run again.
    connect(&m_state, &AppState::sessionChanged, this, [this] {
        refreshAvailability();
        refresh();
    });
    connect(&m_state, &AppState::velmoTasksChanged, this, &PowerHourView::refresh);
    connect(&m_state, &AppState::appleRemindersChanged, this, &PowerHourView::refresh);
    // Both run before any look-up has ended; with m_lookedUp still false, the route note stays
    // hidden.
    fitField();
    refresh();
    m_field->setFocus();
}

QList<PowerHourTask> PowerHourView::openTasks(const AppState &state)
{
    // Own tasks come first, then reminders, both converted in the clock's time zone; the prompt
    // later keeps only the first 40.
    const QTimeZone zone = Clock::current().timeZone();
    QList<UITask> rows;
    for (const VelmoTask &task : state.velmoTasks())
        rows.append(UITask::fromVelmoTask(task, zone));
    for (const EventKitService::AppleReminder &reminder : state.appleReminders())
        rows.append(UITask::fromReminder(reminder, zone));
    return powerHourTasks(rows);
}

QString PowerHourView::situation() const
{
    return m_field->toPlainText();
}

void PowerHourView::setMinutes(int minutes)
{
    const qsizetype index = minuteChoices.indexOf(minutes);
    // Values that are not offered, such as 25, are ignored, leaving the minutes and the control
    // unchanged.
    if (index < 0)
        return;
    m_minutes = minutes;
    m_minutesControl->setCurrentIndex(int(index));
    refresh();
}

bool PowerHourView::managedAvailable() const
{
    // The demonstration account is signed in, yet no proxy answers for it.
    return VelmoSettings::load().filterTier == AIFilterTier::cloudAI && m_state.supabase().currentUserID().has_value()
           && !m_state.isDemoAccount();
}

void PowerHourView::plan()
{
    // These are the same conditions that disable the button, so a direct call cannot start a
    // second request or a request with nothing to plan.
    if (m_running || !isRouteAvailable() || openTasks(m_state).isEmpty())
        return;
    m_running = true;
    // The old plan and error are cleared first, so refresh shows only the busy button while the
    // request runs.
    m_error.reset();
    m_plan.reset();
    refresh();
    // The token, demo flag, situation, minutes and tasks are captured now; later edits to the
    // field do not reach this request.
    auto task = runPlan(QPointer<PowerHourView>(this), m_state.supabase().currentAccessToken(),
                        m_state.isDemoAccount(), situation(), m_minutes, openTasks(m_state),
                        [](PowerHourView *view, const PowerHourResult &result) { view->applyResult(result); });
    // The returned task is not awaited; the coroutine carries on by itself and reports back
    // through the callback.
    Q_UNUSED(task);
}

void PowerHourView::applyResult(const Result<PowerHourPlan, PowerHourError> &result)
{
    // Cleared before the branch, so the button is enabled again after either a plan or an error.
    m_running = false;
    if (result)
        m_plan = result.value();
    else
        m_error = powerHourErrorText(result.error());
    refresh();
}

void PowerHourView::refreshAvailability()
{
    // The keychain may take seconds: the look-up runs off the main thread,
    // and only the newest one counts.
    auto task = lookUpOwnKey(QPointer<PowerHourView>(this), ++m_lookupSerial,
                             [](PowerHourView *view, quint64 serial, bool found) {
                                 if (serial != view->m_lookupSerial)
                                     return;
                                 view->m_ownKey = found;
                                 // Once set, m_lookedUp stays true, and later look-ups only update
                                 // m_ownKey.
                                 view->m_lookedUp = true;
                                 view->refresh();
                             });
    Q_UNUSED(task);
}

void PowerHourView::showEvent(QShowEvent *event)
{
    PlanningSheet::showEvent(event);
    // Showing and activating can each start a look-up; the serial keeps only the newer answer.
    refreshAvailability();
}

bool PowerHourView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        refreshAvailability();
    return PlanningSheet::event(event);
}

void PowerHourView::refresh()
{
    // Re-read from the state on every refresh, so the count in the text and the enabled state of
    // the button stay in step.
    const qsizetype count = openTasks(m_state).size();
    const bool available = isRouteAvailable();
    // Example: a count of 1 reads "1 open task", while 0 or 3 read "0 open tasks" or "3 open
    // tasks".
    m_intro->setText(u"Tell Velmo your situation and how long you have \u2014 it picks the right things to do right "
                     "now from your %1 open task%2."_s.arg(count)
                         .arg(count == 1 ? QString() : u"s"_s));
    m_routeNoteText->setText(
        powerHourNoRouteText(VelmoSettings::load().filterTier == AIFilterTier::cloudAI, m_state.isDemoAccount()));
    // While the first look-up is still running, m_ownKey is false, so this gate keeps the note
    // from claiming that no route exists.
    m_routeNote->setVisible(m_lookedUp && !available);
    m_button->setIdleText(u"Plan my %1 minutes"_s.arg(m_minutes));
    m_button->setBusy(m_running);
    m_button->setEnabled(available && !m_running && count > 0);
    m_noTasks->setVisible(count == 0);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // The rows are rebuilt on every refresh, even when only the minutes changed.
    rebuildResult();
}

void PowerHourView::fitField()
{
    // One to three lines tall, scrolling past that.
    fitToLines(m_field, fieldMaxLines);
}

void PowerHourView::rebuildResult()
{
    QLayout *rows = m_result->layout();
    // The old rows are cleared first, so repeated refreshes never stack one plan on another.
    clearLayout(rows);
    m_result->setVisible(m_plan.has_value());
    if (!m_plan)
        return;
    if (m_plan->note) {
        QLabel *note = plainLabel(*m_plan->note, TextStyle::Subheadline, {QFont::DemiBold});
        note->setObjectName(u"planNote"_s);
        applyAccentTone(note);
        rows->addWidget(note);
    }
    // An empty plan still shows its note above this line.
    if (m_plan->items.isEmpty()) {
        QLabel *empty = plainLabel(u"Nothing fit this situation and time."_s, TextStyle::Caption);
        empty->setObjectName(u"emptyPlan"_s);
        applyTone(empty, TextTone::Secondary);
        rows->addWidget(empty);
    }
    int position = 0;
    for (const PowerHourItem &item : m_plan->items) {
        // position counts the rows drawn, and drawing stops at maxShownSteps, which is 200.
        if (position == maxShownSteps)
            break;
        RoundedPanel *row = card(accentFill(0.05), 10, 0);
        row->setObjectName(u"planRow"_s);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new StepNumber(++position), 0, Qt::AlignTop);
        QWidget *texts = column(2);
        QLabel *title = plainLabel(item.title, TextStyle::Subheadline, {QFont::DemiBold});
        title->setObjectName(u"stepTitle"_s);
        texts->layout()->addWidget(title);
        if (!item.why.isEmpty()) {
            QLabel *why = plainLabel(item.why, TextStyle::Caption);
            why->setObjectName(u"stepWhy"_s);
            applyTone(why, TextTone::Secondary);
            texts->layout()->addWidget(why);
        }
        line->addWidget(texts, 1, Qt::AlignTop);
        if (item.minutes) {
            // lineLabel keeps the minutes to its one-line width beside the wrapping title and
            // reason.
            QLabel *minutes = lineLabel(u"%1m"_s.arg(*item.minutes), TextStyle::Caption2);
            minutes->setObjectName(u"stepMinutes"_s);
            applyTone(minutes, TextTone::Tertiary);
            line->addWidget(minutes, 0, Qt::AlignTop);
        }
        static_cast<QVBoxLayout *>(row->layout())->addLayout(line);
        rows->addWidget(row);
    }
    // Example: 203 steps draw 200 rows and then "3 more steps not shown."; with 200 or fewer
    // steps, left is 0 and no line is added.
    if (const qsizetype left = m_plan->items.size() - position; left > 0) {
        QLabel *more = plainLabel(u"%1 more step%2 not shown."_s.arg(QLocale().toString(left))
                                      .arg(left == 1 ? QString() : u"s"_s),
                                  TextStyle::Caption);
        more->setObjectName(u"stepsLeftOut"_s);
        applyTone(more, TextTone::Secondary);
        rows->addWidget(more);
    }
}

} // namespace velmo
