/*
 * Lays out an optional symbol and an upper-cased caption title in a row, pushed to the leading
 * edge by a trailing stretch. m_title keeps the title as given, and the label shows an upper-cased
 * copy. The symbol is hidden while there is no system image. Both parts take the accent tone or
 * the secondary tone together, and setAccent reapplies it.
 */
#include "screens/common/components/velmo_section_header.h"

#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

VelmoSectionHeader::VelmoSectionHeader(const QString &title, bool accent, std::optional<QString> systemImage,
                                       QWidget *parent)
    : QWidget(parent)
    , m_accent(accent)
    , m_symbol(new SymbolView(QString(), 0, this))
    , m_titleLabel(new QLabel(this))
{
    setObjectName(u"velmoSectionHeader"_s);
    m_symbol->setObjectName(u"velmoSectionHeaderSymbol"_s);
    m_titleLabel->setObjectName(u"velmoSectionHeaderTitle"_s);
    m_titleLabel->setTextFormat(Qt::PlainText);
    applyTextStyle(m_titleLabel, TextStyle::Caption, {QFont::DemiBold, 0.5});
    // The symbol takes the size of the caption beside it.
    applyTextStyle(m_symbol, TextStyle::Caption);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    row->addStretch();

    setTitle(title);
    setSystemImage(std::move(systemImage));
    updateTone();
}

void VelmoSectionHeader::setTitle(const QString &title)
{
    m_title = title;
    // Only the label's copy is upper-cased; m_title keeps the original case.
    m_titleLabel->setText(title.toUpper());
}

void VelmoSectionHeader::setAccent(bool accent)
{
    m_accent = accent;
    updateTone();
}

void VelmoSectionHeader::setSystemImage(std::optional<QString> systemImage)
{
    m_systemImage = std::move(systemImage);
    m_symbol->setSymbol(m_systemImage.value_or(QString()));
    // An empty image name still shows the view; only a missing value hides it.
    m_symbol->setVisible(m_systemImage.has_value());
}

void VelmoSectionHeader::updateTone()
{
    // The casts give the braced list a single element type, so the loop can run over both parts.
    for (QWidget *part : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_titleLabel)}) {
        if (m_accent)
            applyAccentTone(part);
        else
            applyTone(part, TextTone::Secondary);
    }
}

} // namespace velmo
