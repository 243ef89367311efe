/*
 * Draws an orange rounded card with a warning symbol, the banner text for the current visible
 * degraded reason, and a dismiss cross. refresh() is the only place that rereads
 * visibleDegradedReason(). The constructor, a non-spontaneous show and the queued notifier signal
 * all go through it. The dismiss click only calls dismissDegradedReason() and does not refresh by
 * itself.
 */
#include "screens/review/degraded_filter_banner.h"

#include "screens/common/components/plain_button.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The same radius shapes both the tinted fill and the outline.
constexpr qreal cornerRadius = 10;

} // namespace

DegradedFilterBanner::DegradedFilterBanner(QWidget *parent)
    : QWidget(parent)
    , m_reason(visibleDegradedReason())
    , m_row(new QWidget(this))
    , m_text(new QLabel)
{
    setObjectName(u"degradedFilterBanner"_s);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_row);

    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto *warning = new SymbolView(u"exclamationmark.triangle.fill"_s, 0);
    applyTextStyle(warning, TextStyle::Caption);
    applyColorTone(warning, SystemColor::Orange);
    row->addWidget(warning, 0, Qt::AlignTop);

    m_text->setObjectName(u"degradedFilterText"_s);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    applyTextStyle(m_text, TextStyle::Caption);
    row->addWidget(m_text, 1, Qt::AlignTop);

    auto *dismiss = new PlainButton(0);
    dismiss->setObjectName(u"degradedFilterDismiss"_s);
    dismiss->setAccessibleName(u"Dismiss"_s);
    dismiss->setToolTip(u"Dismiss"_s);
    dismiss->row()->setContentsMargins(4, 4, 4, 4);
    auto *cross = new SymbolView(u"xmark"_s, 0);
    applyTextStyle(cross, TextStyle::Caption, {QFont::Bold});
    applyTone(cross, TextTone::Secondary);
    dismiss->addToRow(cross);
    row->addWidget(dismiss, 0, Qt::AlignTop);
    // The click changes the stored state only; the banner's look changes when refresh() next runs.
    connect(dismiss, &QAbstractButton::clicked, this, [] { dismissDegradedReason(); });

    // The state may change on a scan's thread: the notifier emits there.
    connect(&DegradedFilterNotifier::shared(), &DegradedFilterNotifier::degradedFilterStateChanged, this,
            &DegradedFilterBanner::refresh, Qt::QueuedConnection);
    refresh();
}

void DegradedFilterBanner::refresh()
{
    m_reason = visibleDegradedReason();
    // The texts of the daily limits name the time zone and reset hour of the
    // moment, so they are made afresh each time.
    m_text->setText(m_reason ? bannerText(*m_reason) : QString());
    m_row->setVisible(m_reason.has_value());
    // With no reason the banner collapses to nothing: an Ignored vertical policy plus a zero
    // maximum height, so it takes no room in its parent layout. With a reason, Preferred and an
    // unlimited height bring it back.
    setSizePolicy(QSizePolicy::Preferred, m_reason ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    setMaximumHeight(m_reason ? QWIDGETSIZE_MAX : 0);
    update();
}

void DegradedFilterBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example restoring a minimized window, and
    // skip the reread.
    if (!event->spontaneous())
        refresh();
}

void DegradedFilterBanner::paintEvent(QPaintEvent *)
{
    // With no reason nothing is painted, matching the hidden row.
    if (!m_reason)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor orange = systemColor(SystemColor::Orange, palette());
    QPainterPath shape;
    // Inset by half a pixel so the 1-pixel outline falls inside the widget rather than being
    // clipped at its edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    QColor fill = orange;
    // Fill and outline use the same orange, at 12% and 30% opacity.
    fill.setAlphaF(0.12);
    painter.fillPath(shape, fill);
    QColor stroke = orange;
    stroke.setAlphaF(0.3);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);
}

} // namespace velmo
