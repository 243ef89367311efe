/*
 * A capsule label in the bold Caption2 style that shows a count. The tint becomes the capsule
 * fill, and each count change rewrites the text.
 */
#include "screens/common/components/velmo_badge.h"

#include "screens/common/style/text_styles.h"

namespace velmo {

VelmoBadge::VelmoBadge(qint64 count, std::optional<QColor> tint, QWidget *parent)
    : CapsuleLabel(QString(), parent)
{
    setObjectName(QStringLiteral("velmoBadge"));
    applyTextStyle(this, TextStyle::Caption2, {QFont::Bold});
    setFill(tint);
    setCount(count);
}

void VelmoBadge::setCount(qint64 count)
{
    m_count = count;
    // QString::number never groups digits, whatever the locale.
    setText(QString::number(count));
}

} // namespace velmo
