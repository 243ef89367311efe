#pragma once

#include "screens/common/style/text_styles.h"

#include <QWidget>

namespace velmo {

// An outline drawn wholly inside another widget's bounds, over its content,
// following its size. Lets mouse events through.
class StrokedBorderOverlay : public QWidget
{
    Q_OBJECT
public:
    StrokedBorderOverlay(QWidget *target, TextTone tone, qreal lineWidth);

    TextTone tone() const { return m_tone; }
    qreal lineWidth() const { return m_lineWidth; }
    // The rectangle whose outline is stroked, in the target's coordinates.
    QRectF strokeRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_target;
    TextTone m_tone;
    qreal m_lineWidth;
};

// Lays a StrokedBorderOverlay over target and returns it (owned by target).
StrokedBorderOverlay *strokedBorderOverlay(QWidget *target, TextTone tone, qreal lineWidth);

} // namespace velmo
