#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmo {

class SettingsView;
struct VelmoSettings;

// The Away mode group's rows: the switch, and while away mode is on the end,
// the message, the urgent line, the exact reply, group chats and the away
// log. Switching on first checks that the Messages app can be driven.
class AwayModeSettings : public QWidget
{
    Q_OBJECT
public:
    // How long an away window lasts unless the user sets an end.
    static constexpr qint64 defaultWindowSeconds = 604800;
    static constexpr auto groupChatsKey = "away.gate.groupChats";
    static constexpr auto automationCheck = "tell application \"Messages\" to count of chats";

    explicit AwayModeSettings(SettingsView &view, QWidget *parent = nullptr);

    // The header's "Turn off" button, shown while away mode is on.
    QWidget *makeAccessory();

    // Switches away mode and keeps the shared away state, the scan timer and
    // the working copy in step. Switching on runs the automation check off
    // the main thread first (the switch waits, disabled) and stops with the
    // refusal when Messages cannot be driven.
    QCoro::Task<> setAwayMode(bool on);
    // Stamps a new away window on turning on: the start, a new id, and an
    // end a week ahead unless one is still in the future.
    static void beginAwayWindow(VelmoSettings &settings, bool on);
    // The end the picker shows: the stored one, else a week ahead (unsaved).
    QDateTime awayEndsDate() const;
    void setAwayEnds(const QDateTime &end);
    static bool awayGroupChats();
    static void setAwayGroupChats(bool on);

    QCheckBox *awaySwitch() const { return m_switch; }
    QWidget *details() const { return m_details; }
    QDateTimeEdit *endsPicker() const { return m_ends; }
    QPlainTextEdit *messageField() const { return m_message; }
    QLineEdit *escalationField() const { return m_escalation; }
    QLabel *preview() const { return m_preview; }
    QCheckBox *groupChatsSwitch() const { return m_groupChats; }
    QPushButton *awayLogButton() const { return m_logButton; }
    QLabel *refusal() const { return m_refusal; }
    QPushButton *turnOffButton() const { return m_turnOff; }

private:
    void refresh();
    void fitMessageHeight();

    SettingsView &m_view;
    QCheckBox *m_switch;
    QWidget *m_details;
    QDateTimeEdit *m_ends;
    QPlainTextEdit *m_message;
    QLineEdit *m_escalation;
    QLabel *m_preview;
    QCheckBox *m_groupChats;
    QPushButton *m_logButton;
    QLabel *m_refusal;
    QWidget *m_sendingGranted = nullptr;
    QWidget *m_sendingUnavailable = nullptr;
    QPushButton *m_turnOff = nullptr;
    bool m_checking = false;
};

} // namespace velmo
