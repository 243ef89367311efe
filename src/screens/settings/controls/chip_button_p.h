#pragma once

#include <QAbstractButton>

namespace velmo {

// One chip: its text (and, on removable chips, a cross) on a capsule. A
// selected chip is filled with the brand accent under white text; an
// unselected one with a faint fill under the primary text colour. The whole
// capsule is the button.
class ChipButton : public QAbstractButton
{
    Q_OBJECT
public:
    ChipButton(const QString &text, bool selected, bool showsCross, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool showsCross() const { return m_showsCross; }
    // The capsule's fill and the text colour painted now.
    QColor fillColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int crossSide() const;

    bool m_selected;
    bool m_showsCross;
};

} // namespace velmo
