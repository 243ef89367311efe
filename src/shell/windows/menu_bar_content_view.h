#pragma once

#include "shell/shell_actions.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace velmo {

class AppState;
class VelmoBadge;

// The tray popover's content: counts, the stalled-scan notice, the Full Disk
// Access card and five commands, in one 260 px column. Follows the state
// live; keeps nothing of its own.
class MenuBarContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fixedWidth = 260;

    MenuBarContentView(AppState &state, ShellActions actions, QWidget *parent = nullptr);

    QLabel *statusLabel() const { return m_status; }
    QLabel *sleepNoticeLabel() const { return m_sleepNotice; }
    QLabel *plateLabel() const { return m_plate; }
    VelmoBadge *badge() const { return m_badge; }
    QProgressBar *progress() const { return m_progress; }
    QWidget *accessCard() const { return m_accessCard; }
    QToolButton *openButton() const { return m_open; }
    QToolButton *scanButton() const { return m_scan; }
    QToolButton *settingsButton() const { return m_settings; }
    QToolButton *updatesButton() const { return m_updates; }
    QToolButton *quitButton() const { return m_quit; }

    // Re-reads the state, the settings and the sleep record.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> runOnOpen();
    QCoro::Task<> runScan();

    AppState &m_state;
    ShellActions m_actions;
    VelmoBadge *m_badge;
    QProgressBar *m_progress;
    QLabel *m_status;
    QLabel *m_sleepNotice;
    QLabel *m_plate;
    QWidget *m_accessCard;
    QToolButton *m_open;
    QToolButton *m_scan;
    QToolButton *m_settings;
    QToolButton *m_updates;
    QToolButton *m_quit;
    // Counts openings, so a closed popover's steps stop at their next wait.
    quint64 m_opening = 0;
};

} // namespace velmo
