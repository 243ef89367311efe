#pragma once

#include <QAbstractButton>

class QHBoxLayout;

namespace velmo {

// A button without chrome whose label is whatever its row holds: the whole
// rectangle takes clicks. Children are laid out by row() and let the mouse
// through to the button.
class PlainButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PlainButton(int spacing = 6, QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }
    // Adds widget to the row, transparent for the mouse.
    void addToRow(QWidget *widget, int stretch = 0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
};

} // namespace velmo
