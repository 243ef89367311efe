#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace velmo {

// A plain rounded background under a column of content. The fill comes from
// a function of the palette, asked at paint time, so a palette switch or a
// changed state needs only a repaint.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    using Fill = std::function<QColor(const QPalette &)>;

    RoundedPanel(Fill fill, qreal radius, int padding, int spacing, QWidget *parent = nullptr);

    void setFill(Fill fill);
    // A 1-pixel outline in the faintest text tone along the same shape.
    void setOutlined(bool outlined);
    // A 1-pixel outline in a colour of the palette, asked at paint time.
    void setOutline(Fill outline);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fill m_fill;
    qreal m_radius;
    bool m_outlined = false;
    Fill m_outline;
};

// The brand accent at an opacity, as panels use it.
RoundedPanel::Fill accentFill(qreal opacity);

} // namespace velmo
