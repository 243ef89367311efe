#pragma once

#include "mac/login_item_service.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmo {

// The launch-at-login switch, why it matters, and what to do when the desktop
// did not take the registration. Shows the state it is given and hands the
// switch's new value to its action; opening the autostart folder is its one
// side effect. The switch can be held still, with the reason under it.
class LaunchAtLoginRows : public QWidget
{
    Q_OBJECT
public:
    using UIState = LoginItemService::UIState;

    LaunchAtLoginRows(UIState state, std::function<void(bool)> set, QWidget *parent = nullptr);

    void setState(UIState state);
    UIState state() const { return m_state; }
    // Disables the switch and shows reason under it in place of the
    // explanation and the folder button; an empty reason enables it again.
    void setDisabledReason(const QString &reason);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *disabledReason() const { return m_disabledReason; }
    // The explanation for needsApproval and unavailable; hidden otherwise
    // and while the switch is held still.
    QWidget *explanation() const { return m_explanation; }
    QLabel *explanationText() const { return m_explanationText; }
    QPushButton *openLoginItemsButton() const { return m_openLoginItems; }

private:
    UIState m_state;
    std::function<void(bool)> m_set;
    QCheckBox *m_toggle;
    QLabel *m_disabledReason;
    QWidget *m_explanation;
    QLabel *m_explanationText;
    QPushButton *m_openLoginItems;
};

} // namespace velmo
