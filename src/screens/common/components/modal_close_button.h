#pragma once

#include <QToolButton>

class QDialog;

namespace velmo {

// The close control of every sheet: a circled cross kept in a corner of the
// dialog (top trailing unless told otherwise) through every resize. A click
// or the Escape key rejects the dialog and does nothing else.
class ModalCloseButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ModalCloseButton(QDialog *dialog, Qt::Alignment alignment = Qt::AlignTop | Qt::AlignTrailing);

    Qt::Alignment alignment() const { return m_alignment; }

    static constexpr int margin = 10;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    int symbolSize() const;

    QDialog *m_dialog;
    Qt::Alignment m_alignment;
};

} // namespace velmo
