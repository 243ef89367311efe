#pragma once

#include "screens/common/components/capsule_label.h"

namespace velmo {

// A count in a tinted capsule. The count shows in plain digits, never grouped
// or shortened, and the badge shows for zero too: a screen that wants no
// badge leaves it out.
class VelmoBadge : public CapsuleLabel
{
    Q_OBJECT
public:
    // Without a tint the badge follows the brand accent.
    explicit VelmoBadge(qint64 count, std::optional<QColor> tint = std::nullopt, QWidget *parent = nullptr);

    qint64 count() const { return m_count; }
    void setCount(qint64 count);
    std::optional<QColor> tint() const { return fill(); }
    void setTint(std::optional<QColor> tint) { setFill(tint); }

private:
    qint64 m_count = 0;
};

} // namespace velmo
