/*
 * Builds a centred empty-state column: a symbol, a bold title and a secondary description, plus an
 * optional button whose click is re-emitted as actionTriggered. Stretches above and below keep the
 * group vertically centred in whatever height the view gets.
 */
#include "screens/common/components/content_unavailable_view.h"

#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

ContentUnavailableView::ContentUnavailableView(const QString &symbol, const QString &title,
                                               const QString &description, std::optional<QString> actionText,
                                               QWidget *parent)
    : QWidget(parent)
    , m_symbol(new SymbolView(symbol, 0, this))
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(description, this))
{
    setObjectName(u"contentUnavailableView"_s);
    m_symbol->setObjectName(u"contentUnavailableSymbol"_s);
    m_title->setObjectName(u"contentUnavailableTitle"_s);
    m_description->setObjectName(u"contentUnavailableDescription"_s);

    applyTextStyle(m_title, TextStyle::Title2, {QFont::DemiBold});
    // The symbol is sized to twice the title's line height, so this must follow the title's style;
    // it replaces the 0 size given at construction.
    m_symbol->setSymbolSize(2 * QFontMetrics(m_title->font()).height());
    applyTone(m_symbol, TextTone::Secondary);
    applyTone(m_description, TextTone::Secondary);
    for (QLabel *label : {m_title, m_description}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }

    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addWidget(m_description);
    // Without action text no button is made or connected, so actionTriggered is never emitted.
    if (actionText) {
        m_action = new QPushButton(*actionText, this);
        m_action->setObjectName(u"contentUnavailableAction"_s);
        connect(m_action, &QPushButton::clicked, this, &ContentUnavailableView::actionTriggered);
        column->addSpacing(4);
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    column->addStretch();
}

} // namespace velmo
