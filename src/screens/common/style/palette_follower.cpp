/*
 * Re-runs a callback on palette changes through an event filter object that is parented to the
 * widget it watches, so the filter is destroyed with that widget.
 */
#include "screens/common/style/palette_follower.h"

#include <QEvent>
#include <QWidget>

namespace velmo {

namespace {

class PaletteFollower final : public QObject
{
public:
    PaletteFollower(QWidget *widget, std::function<void()> apply)
        : QObject(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget's own palette change and an application-wide one both run apply, and the
        // event always goes on unfiltered.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
            m_apply();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_apply;
};

} // namespace

void followPalette(QWidget *widget, std::function<void()> apply)
{
    // Runs once now, because no palette event arrives for the palette that is already in place.
    apply();
    new PaletteFollower(widget, std::move(apply));
}

} // namespace velmo
