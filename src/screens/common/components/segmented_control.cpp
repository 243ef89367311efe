/*
 * Builds a row of exclusive checkable segments in a button group, where each segment's id is its
 * index and its slot in an equal-stretch layout. Only setCurrentIndex changes m_current and emits
 * currentIndexChanged. pick, reached from clicks and from the arrow, Home and End keys, goes
 * through setCurrentIndex and then always emits activated. The control holds the keyboard focus,
 * never the segments. The control paints the track, the separators and the focus ring, and each
 * segment paints its own pill and label on top.
 */
#include "screens/common/components/segmented_control.h"

#include "screens/common/style/text_styles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// inset is the gap between the track and the segments; it is also subtracted from the pill radius
// so the pill follows the track's curve. padding is the room on each side of a label.
constexpr int inset = 2;
constexpr int padding = 12;
constexpr qreal radius = 6;

QColor mixed(const QColor &base, const QColor &over, qreal amount)
{
    // This is a per-channel linear blend from base toward over, and the result is opaque. For
    // example, mixing 0.2 of black over white gives 0.8 on every channel.
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * amount,
                            base.greenF() + (over.greenF() - base.greenF()) * amount,
                            base.blueF() + (over.blueF() - base.blueF()) * amount);
}

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, and anything below the midpoint counts as a dark theme.
    return palette.color(QPalette::Window).lightness() < 128;
}

// One segment: a checkable button that paints the raised pill when it is
// the current one, and its label.
class Segment final : public QAbstractButton
{
public:
    explicit Segment(const QString &label, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        // The width is the label plus padding on both sides; the height is the font height plus 8.
        return {metrics.horizontalAdvance(text()) + 2 * padding, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &colours = palette();
        if (isChecked()) {
            const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            const QColor window = colours.color(QPalette::Window);
            const QColor text = colours.color(QPalette::WindowText);
            painter.setPen(QPen(mixed(window, text, 0.2), 0.5));
            // In a dark theme the raised pill is a 30% mix toward the text colour; in a light
            // theme it uses the Base colour.
            painter.setBrush(isDark(colours) ? mixed(window, text, 0.3) : colours.color(QPalette::Base));
            painter.drawRoundedRect(pill, radius - inset, radius - inset);
        } else if (isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(mixed(colours.color(QPalette::Window), colours.color(QPalette::WindowText), 0.16));
            painter.drawRoundedRect(QRectF(rect()), radius - inset, radius - inset);
        }
        painter.setPen(isEnabled() ? colours.color(QPalette::WindowText) : toneColor(TextTone::Tertiary, colours));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width() - 2 * inset));
    }
};

} // namespace

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_row(new QHBoxLayout(this))
{
    setObjectName(u"segmentedControl"_s);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row->setContentsMargins(inset, inset, inset, inset);
    m_row->setSpacing(0);
    m_group->setExclusive(true);
    // The id comes from addSegment and equals the index. Focusing the control on a click lets the
    // keys work after a mouse pick.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        setFocus(Qt::MouseFocusReason);
        pick(index);
    });
}

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : SegmentedControl(parent)
{
    for (const QString &label : labels)
        addSegment(label);
}

int SegmentedControl::addSegment(const QString &label)
{
    // The new index is the count before adding, so the third segment added gets index 2.
    const int index = count();
    auto *button = new Segment(label, this);
    button->setObjectName(u"segment%1"_s.arg(index));
    m_group->addButton(button, index);
    // Equal stretch: the segments share the width the row is given.
    m_row->addWidget(button, 1);
    // Only the first segment added, while m_current is still -1, becomes current.
    if (m_current < 0)
        setCurrentIndex(index);
    updateGeometry();
    return index;
}

int SegmentedControl::count() const
{
    return int(m_group->buttons().size());
}

QString SegmentedControl::label(int index) const
{
    const QAbstractButton *button = m_group->button(index);
    // An index out of range gives an empty string, so currentLabel is empty while the row is
    // empty.
    return button ? button->text() : QString();
}

void SegmentedControl::setLabel(int index, const QString &label)
{
    if (QAbstractButton *button = m_group->button(index)) {
        button->setText(label);
        updateGeometry();
    }
}

QWidget *SegmentedControl::segment(int index) const
{
    return m_group->button(index);
}

void SegmentedControl::setCurrentIndex(int index)
{
    // Returning early for an unchanged index means neither the signal nor the accessibility event
    // repeats.
    if (index < 0 || index >= count() || index == m_current)
        return;
    m_current = index;
    m_group->button(index)->setChecked(true);
    update();
#if QT_CONFIG(accessibility)
    // Assistive tools are told that focus moved to the new segment, but only while the control
    // itself holds the focus.
    if (hasFocus()) {
        QAccessibleEvent focus(m_group->button(index), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
#endif
    emit currentIndexChanged(index);
}

void SegmentedControl::pick(int index)
{
    setCurrentIndex(index);
    // A click on the current segment leaves it checked.
    if (QAbstractButton *button = m_group->button(m_current))
        button->setChecked(true);
    // activated follows currentIndexChanged. It is also emitted for the current segment, where
    // setCurrentIndex returned early.
    emit activated(index);
}

QSize SegmentedControl::sizeHint() const
{
    // Every segment as wide as the widest label.
    int widest = 0;
    int height = 0;
    for (const QAbstractButton *button : m_group->buttons()) {
        widest = qMax(widest, button->sizeHint().width());
        height = qMax(height, button->sizeHint().height());
    }
    // An empty row is one text line plus 8 tall, the same as a segment.
    if (height == 0)
        height = fontMetrics().height() + 8;
    // For example, a widest label of 80 over three segments gives 3*80+4 = 244.
    return {widest * count() + 2 * inset, height + 2 * inset};
}

QSize SegmentedControl::minimumSizeHint() const
{
    // The minimum keeps only each segment's padding, so labels elide. For example, two segments
    // give 2*24+4 = 52.
    return {count() * 2 * padding + 2 * inset, sizeHint().height()};
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    if (count() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // In a right-to-left layout, Left moves to the next index.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Left: target = m_current + (mirrored ? 1 : -1); break;
    case Qt::Key_Right: target = m_current + (mirrored ? -1 : 1); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = count() - 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // The ends hold: no wrapping round.
    if (target >= 0 && target < count() && target != m_current)
        pick(target);
    // The key is accepted even at an end, so an arrow there does not travel on to a parent.
    event->accept();
}

void SegmentedControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repainting shows or clears the focus ring.
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const QColor window = colours.color(QPalette::Window);
    const QColor text = colours.color(QPalette::WindowText);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(mixed(window, text, 0.18), 1));
    painter.setBrush(mixed(window, text, isDark(colours) ? 0.1 : 0.07));
    painter.drawRoundedRect(track, radius, radius);

    // Thin separators between two segments neither of which is current.
    painter.setPen(QPen(mixed(window, text, 0.22), 1));
    for (int index = 1; index < count(); ++index) {
        // A separator is skipped beside the current segment, so its pill stands without lines.
        if (index == m_current || index - 1 == m_current)
            continue;
        const QRect left = m_group->button(index - 1)->geometry();
        const QRect right = m_group->button(index)->geometry();
        // Right to left, the later segment lies on the left.
        const qreal x = qMax(left.left(), right.left()) - 0.5;
        // The line spans the middle half of the segment's height.
        const int gap = left.height() / 4;
        painter.drawLine(QPointF(x, left.top() + gap), QPointF(x, left.bottom() - gap));
    }

    if (hasFocus()) {
        // The 2-pixel ring is inset by 1 so that it lies wholly inside the control.
        painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

} // namespace velmo
