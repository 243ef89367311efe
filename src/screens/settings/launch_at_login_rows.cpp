/*
 * Shows the launch-at-login checkbox, an explanation line and a button that opens the system's
 * Login Items settings, all drawn from one UIState. The checkbox only reports the user's choice
 * through the set callback. Everything it displays comes from setState, which the constructor
 * calls first and which redraws every part from the given state.
 */
#include "screens/settings/launch_at_login_rows.h"

#include "platform/desktop_opener.h"
#include "screens/settings/settings_rows_p.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

// m_explanationText is looked up by object name inside the widget that statusLabel builds. It may
// be null, so every use below checks it first.
LaunchAtLoginRows::LaunchAtLoginRows(UIState state, std::function<void(bool)> set, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_set(std::move(set))
    , m_toggle(new QCheckBox(u"Launch Velmo at login"_s, this))
    , m_explanation(SettingsRows::statusLabel(u"info.circle"_s, {}, SystemColor::Gray,
                                              u"launchAtLoginExplanation"_s, this))
    , m_explanationText(m_explanation->findChild<QLabel *>(u"launchAtLoginExplanation"_s))
    , m_openLoginItems(new QPushButton(u"Open Login Items →"_s, this))
{
    setObjectName(u"launchAtLoginRows"_s);
    m_toggle->setObjectName(u"launchAtLoginToggle"_s);
    m_openLoginItems->setObjectName(u"openLoginItemsButton"_s);
    if (m_explanationText)
        m_explanationText->setWordWrap(true);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_toggle);
    column->addWidget(m_explanation);
    column->addWidget(m_openLoginItems, 0, Qt::AlignLeading);
    column->addWidget(SettingsRows::caption(
        u"Velmo scans only while it's running. Launching at login means a restart — an update, a crash, a power "
        "cut — doesn't quietly stop your scans."_s,
        this));

    // With an empty m_set callback, ticking the box changes only the checkbox itself.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (m_set)
            m_set(on);
    });
    connect(m_openLoginItems, &QPushButton::clicked, this,
            [] { DesktopOpener::instance().openUrl(LoginItemService::openLoginItemsSettings()); });
    setState(state);
}

void LaunchAtLoginRows::setState(UIState state)
{
    m_state = state;
    // The checkbox is blocked so that showing a state does not call m_set.
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(state == UIState::on);
    // The text stays empty for any state other than needsApproval and unavailable, which hides the
    // explanation. The Open Login Items button shows only for needsApproval.
    QString text;
    if (state == UIState::needsApproval)
        text = u"macOS needs your OK before Velmo can launch at login. Open System Settings → General → Login Items "
               "& Extensions and turn on Velmo."_s;
    else if (state == UIState::unavailable)
        text = u"macOS couldn't register Velmo for launch at login. This usually means Velmo is running from "
               "somewhere other than your Applications folder — move Velmo to Applications and try again."_s;
    if (m_explanationText)
        m_explanationText->setText(text);
    m_explanation->setVisible(!text.isEmpty());
    m_openLoginItems->setVisible(state == UIState::needsApproval);
}

} // namespace velmo
