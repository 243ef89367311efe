#pragma once

#include "app_state/state/ask_route.h"
#include "shell/shell_actions.h"

#include <QWidget>

class QDialog;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace velmo {

class AppState;
class VelmoBadge;

// The button titles of the route question: the calendar store's, then ours.
std::pair<QString, QString> routeButtonTitles(const QString &categoryName);

// The main window's content: the password screen during recovery, else the
// five tabs bound to the selected tab, with the route question on top.
class MainWindowView : public QWidget
{
    Q_OBJECT
public:
    MainWindowView(AppState &state, ShellActions actions, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    QWidget *recoveryScreen() const { return m_recovery; }
    VelmoBadge *reviewBadge() const { return m_badge; }
    // The open route question, or nullptr.
    QDialog *routeDialog() const { return m_dialog; }
    QPushButton *routeButton(int index) const;

private:
    void follow();
    void followRoute();
    void answer(bool ownLists);

    AppState &m_state;
    ShellActions m_actions;
    QStackedWidget *m_stack;
    QWidget *m_recovery;
    QTabWidget *m_tabs;
    VelmoBadge *m_badge;
    QDialog *m_dialog = nullptr;
    QList<QPushButton *> m_routeButtons;
    std::optional<AskRoute> m_shown;
    bool m_recoveryShown = false;
    // Whether m_recovery has been on screen, and so may hold typed text.
    bool m_recoveryUsed = false;
};

} // namespace velmo
