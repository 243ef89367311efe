#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace velmo {

// A row of exclusive segments, each with a label; exactly one is current
// once the row has any. The row takes the keyboard focus as a whole: Left and
// Right (mirrored right to left) move to the neighbour, Home and End to the
// ends. Each segment is a checkable button to assistive tools, named by its
// label; give the row itself an accessible name (or a label buddy) for what
// it chooses.
class SegmentedControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged USER true)
public:
    explicit SegmentedControl(QWidget *parent = nullptr);
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    // Adds a segment at the end and returns its index; the first one added
    // becomes current.
    int addSegment(const QString &label);
    int count() const;
    QString label(int index) const;
    void setLabel(int index, const QString &label);

    // -1 while the row is empty.
    int currentIndex() const { return m_current; }
    QString currentLabel() const { return label(m_current); }
    // An index out of range changes nothing.
    void setCurrentIndex(int index);

    // The segment's button, for tests and assistive tools.
    QWidget *segment(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Whenever the current segment changes, by code or by the user.
    void currentIndexChanged(int index);
    // Only when the user picked a segment (click or key), even the current one.
    void activated(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void pick(int index);

    QButtonGroup *m_group;
    QHBoxLayout *m_row;
    int m_current = -1;
};

} // namespace velmo
