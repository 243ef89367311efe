#include "screens/settings/text_size/font_scale_root.h"

#include "platform/text_sizes.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/text_size/font_scale.h"

#include <QApplication>
#include <QChildEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace velmo {

namespace {

// Marks a font the root gave, as against one a widget chose for itself.
constexpr auto scaledProperty = "velmoScaledFont";

} // namespace

FontScaleRoot::FontScaleRoot(QWidget *content, FontScale &scale, QList<qreal> sizes, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_scale(scale)
    , m_sizes(std::move(sizes))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content);
    connect(&m_scale, &FontScale::stepChanged, this, &FontScaleRoot::apply);
    // The signal is marked for replacement by QEvent::ApplicationFontChange,
    // but under the application's style sheet that event reaches no widget
    // here; the signal is still emitted on every change.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(qApp, &QGuiApplication::fontChanged, this, &FontScaleRoot::apply);
    QT_WARNING_POP
    apply();
}

FontScaleRoot::FontScaleRoot(QWidget *content, QWidget *parent)
    : FontScaleRoot(content, FontScale::shared(), TextSizes::desktop(), parent)
{
}

qreal FontScaleRoot::shiftedSize(qreal size, int offset, const QList<qreal> &sizes)
{
    const qsizetype index = sizes.indexOf(size);
    if (index < 0)
        return size;
    const qsizetype shifted = std::clamp<qsizetype>(index + offset, 0, sizes.size() - 1);
    return sizes.at(shifted);
}

void FontScaleRoot::apply()
{
    const int offset = FontScale::offset(m_scale.storedStep());
    const std::optional<qreal> system = TextSizes::nearest(QApplication::font(), m_sizes);
    m_size.reset();
    if (offset != 0 && system)
        m_size = shiftedSize(*system, offset, m_sizes);
    spread(m_content);
}

// Under the application's style sheet Qt hands a parent's font down only
// through the sheet's own font rules, and ours has none; so the root hands
// its size to every widget inside itself, now and as widgets are added.
// Widgets with a text style follow their parent already; widgets that chose
// a font of their own keep it. Sheets opened from inside are windows of
// their own and inherit nothing, so they are handed the size too; a root
// nested inside keeps its own.
void FontScaleRoot::spread(QWidget *widget)
{
    if (widget != m_content && qobject_cast<FontScaleRoot *>(widget))
        return;
    const bool ownFont = widget->testAttribute(Qt::WA_SetFont) && !widget->property(scaledProperty).toBool();
    if (!ownFont && !hasTextStyle(widget)) {
        // Only the size; an empty font inherits again.
        QFont font;
        if (m_size)
            font.setPointSizeF(*m_size);
        widget->setProperty(scaledProperty, true);
        widget->setFont(font);
    }
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
    for (QObject *child : widget->children()) {
        if (child->isWidgetType())
            spread(static_cast<QWidget *>(child));
    }
}

bool FontScaleRoot::eventFilter(QObject *watched, QEvent *event)
{
    // A child polished for the first time is whole; one moved in from
    // elsewhere was polished before.
    if (event->type() == QEvent::ChildPolished
        || (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType()
            && static_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())
                   ->testAttribute(Qt::WA_WState_Polished))) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            spread(static_cast<QWidget *>(child));
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velmo
