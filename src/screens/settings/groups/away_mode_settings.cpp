/*
 * Builds the Away mode group's rows and keeps them in step with the settings view. Each changed
 * signal from the view runs refresh, which rewrites every control from the stored settings and the
 * shared away state, under signal blockers so those writes don't come back as edits. Edits go the
 * other way through the view's bound setters, except the group-chats switch, which writes straight
 * to the defaults store. Turning away mode on or off, from the switch or the header's Turn off
 * button, goes through startSwitch to the coroutine setAwayMode. When turning on, setAwayMode
 * first runs the automation check on the program pool, and only then saves, syncs the away state,
 * reloads the view and reschedules the scan timer.
 */
#include "screens/settings/groups/away_mode_settings.h"

#include "app_state/state/app_state.h"
#include "away/away_reply_text.h"
#include "away/away_state_store.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "mac/messages/messages_sender.h"
#include "platform/defaults_store.h"
#include "platform/program_pool.h"
#include "platform/script_runner.h"
#include "records/uuid_text.h"
#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_view.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Nothing on this platform can drive the Messages app, so the steps that
// grant automation elsewhere have no counterpart here.
const QString refusalText = u"Velmo can't control Messages, so away mode can't send. Nothing on this computer "
                            u"can drive the Messages app, so away mode stays off."_s;

// Runs setAwayMode as a detached task, so a signal handler can start the coroutine without
// awaiting it. The QPointer is checked when the task starts, so a settings widget already
// destroyed by then is skipped.
void startSwitch(QPointer<AwayModeSettings> settings, bool on)
{
    startDetached(u"settings away switch"_s, [settings, on]() -> QCoro::Task<> {
        if (settings)
            co_await settings->setAwayMode(on);
    });
}

} // namespace

// The controls under m_details are parented to it, so refresh hides the end, message, escalation,
// preview, group chats and log rows together by hiding m_details.
AwayModeSettings::AwayModeSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_switch(new QCheckBox(u"Away mode — auto-reply while I'm away"_s, this))
    , m_details(new QWidget(this))
    , m_ends(new QDateTimeEdit(m_details))
    , m_message(new QPlainTextEdit(m_details))
    , m_escalation(new QLineEdit(m_details))
    , m_preview(SettingsRows::caption({}, m_details))
    , m_groupChats(new QCheckBox(u"Also reply in group chats"_s, m_details))
    , m_logButton(new QPushButton(u"Texts while away…"_s, m_details))
    , m_refusal(SettingsRows::caption({}, this))
{
    setObjectName(u"awayModeSettings"_s);
    m_switch->setObjectName(u"awaySwitch"_s);
    m_details->setObjectName(u"awayDetails"_s);
    m_ends->setObjectName(u"awayEndsPicker"_s);
    m_message->setObjectName(u"awayMessage"_s);
    m_escalation->setObjectName(u"awayEscalation"_s);
    m_preview->setObjectName(u"awayReplyPreview"_s);
    m_groupChats->setObjectName(u"awayGroupChats"_s);
    m_logButton->setObjectName(u"awayLogButton"_s);
    m_refusal->setObjectName(u"awayPermissionMessage"_s);
    applyColorTone(m_refusal, SystemColor::Orange);

    m_ends->setCalendarPopup(true);
    m_ends->setDisplayFormat(u"MMM d, yyyy h:mm AP"_s);
    // Only ends from the moment the rows are built onwards.
    m_ends->setMinimumDateTime(Clock::current().now().toLocalTime());
    m_message->setPlaceholderText(u"Your message"_s);
    // Tab moves focus on to the escalation field instead of inserting a tab character into the
    // message.
    m_message->setTabChangesFocus(true);
    m_escalation->setPlaceholderText(u"If urgent, they should…"_s);
    m_preview->setContentsMargins(0, 2, 0, 2);

    QBoxLayout *details = SettingsRows::column(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(SettingsRows::labelledRow(u"Ends"_s, m_ends, m_details));
    details->addWidget(m_message);
    details->addWidget(m_escalation);
    details->addWidget(m_preview);
    details->addWidget(SettingsRows::caption(
        u"Velmo always adds \"Automatic reply — sent by "_s + productWebAddress()
            + u"\" on its own line. That part can't be removed — without it, someone with something urgent reads "
              u"the reply as personally written and stops chasing you. Say in your own message when you'll "
              u"respond, and give them a way to reach you if it can't wait."_s,
        m_details, TextStyle::Caption2));
    details->addWidget(m_groupChats);
    details->addWidget(SettingsRows::caption(
        u"Everyone in the group sees this reply, including the automatic-reply line. Only groups where every "
        u"participant is in your Contacts will get one — if a single number in the thread isn't a contact, that "
        u"group gets no reply at all."_s,
        m_details, TextStyle::Caption2));
    details->addWidget(LeadingButtonStyle::apply(m_logButton, m_details));
    // Refresh shows exactly one of these two labels, chosen by whether the script runner is
    // available.
    m_sendingGranted = SettingsRows::statusLabel(u"checkmark.circle.fill"_s,
                                                 u"Messages automation granted — replies can send"_s,
                                                 SystemColor::Green, u"awayAutomationGranted"_s, m_details);
    m_sendingUnavailable = SettingsRows::statusLabel(
        u"exclamationmark.triangle.fill"_s, u"Sending isn't available on this computer — away replies can't go out."_s,
        SystemColor::Orange, u"awaySendingUnavailable"_s, m_details);
    details->addWidget(m_sendingGranted);
    details->addWidget(m_sendingUnavailable);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_switch);
    column->addWidget(m_details);
    column->addWidget(m_refusal);
    column->addWidget(SettingsRows::caption(
        u"Replies once to someone in your contacts whose message looks actionable. Never group chats, never "
        u"numbers that aren't in your contacts, never twice to the same person. Your computer must be awake — "
        u"Velmo can't send while it's shut."_s,
        this));

    // The switch doesn't write the setting directly, because turning on must first pass the
    // automation check inside setAwayMode.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { startSwitch(this, on); });
    connect(m_ends, &QDateTimeEdit::dateTimeChanged, this, &AwayModeSettings::setAwayEnds);
    // Every change writes the whole plain text to awayMessage through the view's bound setter. The
    // next connection resizes the field for the same change.
    connect(m_message, &QPlainTextEdit::textChanged, this,
            [this, write = view.bind(&VelmoSettings::awayMessage)] { write(m_message->toPlainText()); });
    connect(m_message, &QPlainTextEdit::textChanged, this, &AwayModeSettings::fitMessageHeight);
    // textEdited fires only on user edits, not on setText, so refresh filling the field never
    // writes it back.
    connect(m_escalation, &QLineEdit::textEdited, this, view.bind(&VelmoSettings::awayEscalation));
    connect(m_groupChats, &QCheckBox::toggled, this, &AwayModeSettings::setAwayGroupChats);
    connect(m_logButton, &QPushButton::clicked, &view, &SettingsView::openAwayLog);
    // Refresh runs once here to fill the controls, and only then does fitMessageHeight size the
    // field for the text refresh put in.
    connect(&view, &SettingsView::changed, this, &AwayModeSettings::refresh);
    refresh();
    fitMessageHeight();
}

QWidget *AwayModeSettings::makeAccessory()
{
    // The header keeps this box; only the button inside comes and goes, so a
    // click never deletes the button it came from.
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    m_turnOff = new QPushButton(u"Turn off"_s, box);
    m_turnOff->setObjectName(u"awayTurnOff"_s);
    m_turnOff->setFlat(true);
    m_turnOff->setCursor(Qt::PointingHandCursor);
    applyColorTone(m_turnOff, SystemColor::Orange);
    row->addWidget(m_turnOff);
    // Turning off takes the same detached path as the switch, with on = false, which skips the
    // automation check.
    connect(m_turnOff, &QPushButton::clicked, this, [this] { startSwitch(this, false); });
    // Each call replaces m_turnOff with a new button, and this refresh gives that button the
    // current away state's visibility.
    refresh();
    return box;
}

QCoro::Task<> AwayModeSettings::setAwayMode(bool on)
{
    // The widget can be destroyed while the check runs on another thread, so after the await no
    // member is touched unless self is still set.
    QPointer<AwayModeSettings> self(this);
    if (on) {
        // While m_checking is set, refresh disables the switch and leaves the user's flip showing
        // until the answer arrives.
        m_checking = true;
        refresh();
        const std::optional<QString> answer = co_await QtConcurrent::run(
            &programPool(), [] { return runAppleScript(QString::fromLatin1(automationCheck)); });
        if (!self)
            co_return;
        m_checking = false;
        // An empty answer means the script couldn't run. The stored settings stay untouched, and
        // because m_checking is already false, the next refresh returns the switch to the away
        // state's actual value.
        if (!answer) {
            m_view.setAwayPermissionMessage(refusalText);
            co_return;
        }
        m_view.setAwayPermissionMessage(std::nullopt);
    }
    // Loads from storage rather than the view's working copy, stamps the window and saves. The
    // saved copy then goes to the away state before the view reloads and the scan timer is
    // rescheduled, so all three see the same values.
    VelmoSettings stored = VelmoSettings::load();
    stored.awayModeEnabled = on;
    beginAwayWindow(stored, on);
    VelmoSettings::save(stored);
    m_view.away().sync(stored);
    m_view.reloadSettings();
    m_view.appState().scheduleScanTimer();
    debugLog(u"Away mode toggled "_s + (on ? u"ON"_s : u"OFF"_s) + u" from the Mac Settings window"_s);
}

void AwayModeSettings::beginAwayWindow(VelmoSettings &settings, bool on)
{
    // Turning off leaves the start, the window id and the end as they were.
    if (!on)
        return;
    const QDateTime now = Clock::current().now();
    settings.awayStartedAt = now;
    // A new window every time, even when the end stays.
    settings.awayWindowID = uuidText(QUuid::createUuid());
    // For example, with no stored end or one already past, the end becomes now plus
    // defaultWindowSeconds. An end still in the future is kept.
    if (!settings.awayEndsAt || *settings.awayEndsAt <= now)
        settings.awayEndsAt = now.addSecs(defaultWindowSeconds);
}

QDateTime AwayModeSettings::awayEndsDate() const
{
    // The fallback is computed afresh on each call and never stored, so until the user picks an
    // end, the one shown moves with the clock.
    return m_view.settings().awayEndsAt.value_or(Clock::current().now().addSecs(defaultWindowSeconds));
}

void AwayModeSettings::setAwayEnds(const QDateTime &end)
{
    // Besides writing awayEndsAt, the bound setter reloads the saved settings into the away state
    // so that the new end takes effect. The QPointer skips that sync if the away store is gone.
    const auto write = m_view.bind(&VelmoSettings::awayEndsAt, [away = QPointer<AwayStateStore>(&m_view.away())] {
        if (away)
            away->sync(VelmoSettings::load());
    });
    write(std::optional<QDateTime>(end));
}

bool AwayModeSettings::awayGroupChats()
{
    // Group chats live in the defaults store under groupChatsKey, not in VelmoSettings, so they
    // bypass the view's bound setters.
    return DefaultsStore::standard().value(QLatin1String(groupChatsKey)).toBool();
}

void AwayModeSettings::setAwayGroupChats(bool on)
{
    DefaultsStore::standard().setValue(QLatin1String(groupChatsKey), on);
}

void AwayModeSettings::refresh()
{
    const VelmoSettings &s = m_view.settings();
    // Reads the shared away state rather than the working copy's awayModeEnabled.
    const bool on = m_view.away().isOn();
    {
        // The blocker stops setChecked from emitting toggled, which would start another switch
        // task.
        const QSignalBlocker blockSwitch(m_switch);
        // While the check runs the switch keeps the user's flip.
        if (!m_checking)
            m_switch->setChecked(on);
    }
    m_switch->setEnabled(!m_checking);
    m_details->setVisible(on);
    // Away mode may be on from the phone even where nothing can send.
    const bool canSend = ScriptRunner::instance().isAvailable();
    m_sendingGranted->setVisible(canSend);
    m_sendingUnavailable->setVisible(!canSend);
    // m_turnOff stays null until makeAccessory has run.
    if (m_turnOff)
        m_turnOff->setVisible(on);
    {
        const QSignalBlocker blockEnds(m_ends);
        const QSignalBlocker blockMessage(m_message);
        const QSignalBlocker blockGroupChats(m_groupChats);
        const QDateTime end = awayEndsDate();
        // The value is compared before it is set, so an unchanged end leaves the picker alone, and
        // the blockers stop dateTimeChanged from writing the end back.
        if (m_ends->dateTime() != end)
            m_ends->setDateTime(end.toLocalTime());
        // Replacing equal text would move the cursor of someone typing.
        if (m_message->toPlainText() != s.awayMessage)
            m_message->setPlainText(s.awayMessage);
        if (m_escalation->text() != s.awayEscalation)
            m_escalation->setText(s.awayEscalation);
        m_groupChats->setChecked(awayGroupChats());
    }
    // Shows the exact reply that AwayMode::replyText builds from the stored message and escalation
    // line.
    m_preview->setText(AwayMode::replyText(s.awayMessage, s.awayEscalation));
    const std::optional<QString> refusal = m_view.awayPermissionMessage();
    // Hidden, with empty text, when the view holds no refusal.
    m_refusal->setVisible(refusal.has_value());
    m_refusal->setText(refusal.value_or(QString()));
}

void AwayModeSettings::fitMessageHeight()
{
    // Grows with the text from two lines to four.
    const int lines = std::clamp(int(m_message->document()->size().height()), 2, 4);
    const QMargins margins = m_message->contentsMargins();
    // Height is the line count times the line spacing, plus the document margin on both sides, the
    // contents margins and the frame on both sides, so exactly that many lines show.
    const int height = lines * m_message->fontMetrics().lineSpacing() + int(m_message->document()->documentMargin() * 2)
        + margins.top() + margins.bottom() + m_message->frameWidth() * 2;
    m_message->setFixedHeight(height);
}

} // namespace velmo
