/*
 * Builds the launch-at-login rows in one column: a switch, a hidden reason caption, an explanation
 * with an info symbol, a folder button and a fixed caption. The switch passes its new value to the
 * given action. setState redraws everything from a state without calling that action.
 * setDisabledReason holds the switch still and then redraws through setState with the stored
 * state. A small event filter on the switch writes a debug log line when a press lands while the
 * switch is disabled.
 */
#include "screens/settings/groups/launch_at_login_rows.h"

#include "foundation/debug_log.h"
#include "platform/access_steps.h"
#include "platform/autostart_entry.h"
#include "platform/desktop_opener.h"
#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/settings_rows_p.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// A click on the switch while it is held still changes nothing; the debug
// log says that it came and why nothing happened.
class HeldSwitchClicks : public QObject
{
public:
    // The filter is parented to the switch, so it is deleted with it. The reason label is only
    // read, at the moment of a press.
    HeldSwitchClicks(QCheckBox *toggle, QLabel *reason)
        : QObject(toggle)
        , m_reason(reason)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *toggle = static_cast<QCheckBox *>(watched);
        // Only presses on a disabled switch are logged. The reason text is whatever
        // setDisabledReason last set.
        if (event->type() == QEvent::MouseButtonPress && !toggle->isEnabled())
            debugLog(u"Launch at login switch held still: "_s + m_reason->text());
        // Returning false lets every event through, so the filter never changes how the switch
        // behaves.
        return false;
    }

private:
    QLabel *m_reason;
};

} // namespace

LaunchAtLoginRows::LaunchAtLoginRows(UIState state, std::function<void(bool)> set, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_set(std::move(set))
    , m_toggle(new QCheckBox(u"Launch Velmo at login"_s, this))
    , m_disabledReason(SettingsRows::caption({}, this))
    , m_explanation(SettingsRows::statusLabel(u"info.circle"_s, {}, SystemColor::Gray,
                                              u"launchAtLoginExplanation"_s, this))
    , m_explanationText(m_explanation->findChild<QLabel *>(u"launchAtLoginExplanation"_s))
    , m_openLoginItems(new QPushButton(u"Open Autostart Folder →"_s, this))
{
    setObjectName(u"launchAtLoginRows"_s);
    m_toggle->setObjectName(u"launchAtLoginToggle"_s);
    m_disabledReason->setObjectName(u"launchAtLoginDisabledReason"_s);
    m_disabledReason->hide();
    m_openLoginItems->setObjectName(u"openLoginItemsButton"_s);
    // The inner label is found by object name inside the status label. If it is not found, the
    // text steps are skipped and only visibility changes.
    if (m_explanationText)
        m_explanationText->setWordWrap(true);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_toggle);
    column->addWidget(m_disabledReason);
    column->addWidget(m_explanation);
    column->addWidget(LeadingButtonStyle::apply(m_openLoginItems, this));
    column->addWidget(SettingsRows::caption(
        u"Velmo scans only while it's running. Launching at login means a restart — an update, a crash, a power "
        "cut — doesn't quietly stop your scans."_s,
        this));

    m_toggle->installEventFilter(new HeldSwitchClicks(m_toggle, m_disabledReason));
    // Only user clicks reach the action, because setState blocks the switch's signals while it
    // sets the checked state, so redrawing never writes back.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (m_set)
            m_set(on);
    });
    connect(m_openLoginItems, &QPushButton::clicked, this,
            [] { DesktopOpener::instance().openUrl(LoginItemService::openLoginItemsSettings()); });
    // Takes the same path as later updates, so the initial check mark, explanation and button
    // match the given state.
    setState(state);
}

void LaunchAtLoginRows::setDisabledReason(const QString &reason)
{
    // An empty reason enables the switch again; any text holds it still and shows under it.
    m_toggle->setEnabled(reason.isEmpty());
    m_disabledReason->setText(reason);
    m_disabledReason->setVisible(!reason.isEmpty());
    // Runs setState again because it reads "held" from this label's text. The explanation and
    // folder button must be redrawn after that text changes.
    setState(m_state);
}

void LaunchAtLoginRows::setState(UIState state)
{
    m_state = state;
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(state == UIState::on);
    // Here launch at login is an entry in the desktop's autostart folder, so
    // the explanations name that folder instead of a settings pane.
    const QString folder = AccessSteps::displayPath(AutostartEntry::folderPath());
    // A switch held still takes no action from the user: its reason stands in
    // for the explanations, which ask for one.
    const bool held = !m_disabledReason->text().isEmpty();
    QString text;
    // Example: needsApproval with no reason shows the approval text and the folder button, while
    // the same state with a reason shows neither. Any other state, such as on, leaves the text
    // empty and hides the explanation.
    if (!held && state == UIState::needsApproval)
        text = u"Your desktop needs your OK before Velmo can launch at login. Turn on Velmo among the programs it "
               "starts at login (their entries are in %1)."_s.arg(folder);
    else if (!held && state == UIState::unavailable)
        text = u"This computer couldn't register Velmo for launch at login. This usually means its entry in %1 "
               "starts a Velmo that is no longer there — switch launch at login on to point it at this copy."_s.arg(
                   folder);
    if (m_explanationText)
        m_explanationText->setText(text);
    m_explanation->setVisible(!text.isEmpty());
    // The folder button appears only for needsApproval. The unavailable state gets text but no
    // button.
    m_openLoginItems->setVisible(!held && state == UIState::needsApproval);
}

} // namespace velmo
