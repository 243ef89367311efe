/*
 * Builds the product's name mark as one row of two labels: a fixed square holding the badge
 * picture, then the headline-styled, accent-toned name, kept to the left by a trailing stretch.
 */
#include "screens/common/components/velmo_wordmark.h"

#include "screens/common/style/text_styles.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {
constexpr int imageSide = 22;
}

VelmoWordmark::VelmoWordmark(QWidget *parent)
    : QWidget(parent)
    , m_image(new QLabel(this))
    , m_text(new QLabel(tr("Velmo"), this))
{
    setObjectName(u"velmoWordmark"_s);
    m_image->setObjectName(u"velmoWordmarkImage"_s);
    m_text->setObjectName(u"velmoWordmarkText"_s);
    // The label is exactly imageSide square, the same size that renderImage asks the badge pixmap
    // to be.
    m_image->setFixedSize(imageSide, imageSide);
    m_image->setAlignment(Qt::AlignCenter);
    applyTextStyle(m_text, TextStyle::Headline, {QFont::Bold});
    applyAccentTone(m_text);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_image, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addStretch();
    // renderImage runs here, so the badge uses the device pixel ratio the widget reports at
    // construction.
    renderImage();
}

void VelmoWordmark::renderImage()
{
    // Fitted into the square with its aspect ratio kept, sharp on any screen.
    const QIcon badge(u":/velmo/VelmoBadge.svg"_s);
    // The pixmap is made at imageSide logical pixels times the ratio, so on a screen with ratio 2
    // it holds 44 by 44 device pixels.
    m_image->setPixmap(badge.pixmap(QSize(imageSide, imageSide), devicePixelRatioF()));
}

} // namespace velmo
