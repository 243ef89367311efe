#pragma once

#include <QWidget>

namespace velmo {

// The header row of a settings group: the whole rectangle takes the focus
// and a click, and a click, Space, Enter or Return activates it.
class SettingsGroupHeader : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsGroupHeader(QWidget *parent = nullptr);

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace velmo
