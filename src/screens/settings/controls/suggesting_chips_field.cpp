/*
 * Keeps the list in m_values and draws it as chips in a flow layout, with a line edit and a
 * SuggestionList below them in one column. Every change to the list goes through writeValues,
 * which rebuilds the chips, refreshes the suggestions and then emits valuesChanged. Return in the
 * edit and a chosen suggestion both reach addValue. A click on a chip reaches removeValue with the
 * value that chip was built for. Typing only refreshes the suggestions, which are filtered from
 * m_suggestions by the edit's text and the current values.
 */
#include "screens/settings/controls/suggesting_chips_field.h"

#include "foundation/text/unicode_text.h"
#include "screens/common/layout_clearing.h"
#include "screens/settings/controls/chip_button_p.h"
#include "screens/settings/controls/chip_lists_p.h"
#include "screens/settings/controls/suggestion_list_p.h"
#include "screens/settings/controls/velmo_flow_layout.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

SuggestingChipsField::SuggestingChipsField(const QStringList &values, const QStringList &suggestions,
                                           const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_values(values)
    , m_suggestions(suggestions)
    , m_chips(new QWidget(this))
    , m_flow(new VelmoFlowLayout(8, m_chips))
    , m_edit(new QLineEdit(this))
    , m_suggestionList(new SuggestionList(this))
{
    m_chips->setObjectName(u"chipArea"_s);
    m_edit->setObjectName(u"chipsFieldEdit"_s);
    m_edit->setPlaceholderText(placeholder);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_chips);
    column->addWidget(m_edit);
    column->addWidget(m_suggestionList);

    // Reads the edit's text at the moment Return is pressed, so addValue decides what counts as
    // blank or duplicate.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { addValue(m_edit->text()); });
    connect(m_edit, &QLineEdit::textChanged, this, &SuggestingChipsField::refreshSuggestions);
    connect(m_suggestionList, &SuggestionList::chosen, this, &SuggestingChipsField::addValue);
    // Builds the chips for the starting values without going through writeValues, so construction
    // emits no valuesChanged. The suggestion list is not filled here: it first fills when the text
    // changes or setSuggestions runs.
    rebuildChips();
}

void SuggestingChipsField::setValues(const QStringList &values)
{
    // An equal list returns at once, so setting the same values rebuilds nothing and emits
    // nothing.
    if (values == m_values)
        return;
    writeValues(values);
}

void SuggestingChipsField::setSuggestions(const QStringList &suggestions)
{
    m_suggestions = suggestions;
    refreshSuggestions();
}

QString SuggestingChipsField::placeholder() const
{
    return m_edit->placeholderText();
}

void SuggestingChipsField::setPlaceholder(const QString &placeholder)
{
    m_edit->setPlaceholderText(placeholder);
}

void SuggestingChipsField::addValue(const QString &text)
{
    // Trimmed first, so "  tea " is stored as "tea". A value that is already listed is not added
    // again, but the edit is still cleared.
    const QString value = text::trimmedOfSpaces(text);
    if (value.isEmpty())
        return;
    if (!chips::contains(m_values, value))
        writeValues(m_values + QStringList{value});
    m_edit->clear();
}

void SuggestingChipsField::removeValue(const QString &value)
{
    QStringList values = m_values;
    // Works on a copy so writeValues receives the whole new list. When nothing was removed,
    // nothing is written or emitted.
    if (chips::removeAll(values, value))
        writeValues(values);
}

QStringList SuggestingChipsField::filteredSuggestions() const
{
    return chips::matchingSuggestions(m_suggestions, m_edit->text(), {&m_values});
}

void SuggestingChipsField::writeValues(const QStringList &values)
{
    // Stored before the rebuild and the refresh so both read the new list. The signal goes out
    // last, once the control already shows it.
    m_values = values;
    rebuildChips();
    refreshSuggestions();
    emit valuesChanged(m_values);
}

void SuggestingChipsField::rebuildChips()
{
    // The chip may be mid-click: let its signal finish first.
    clearLayoutLater(m_flow);
    for (const QString &value : std::as_const(m_values)) {
        auto *chip = new ChipButton(value, true, true, m_chips);
        chip->setObjectName(u"valueChip"_s);
        // Captures the value, not an index, so the chip still removes the right entry however the
        // list has changed around it.
        connect(chip, &ChipButton::clicked, this, [this, value] { removeValue(value); });
        m_flow->addWidget(chip);
    }
    // Hidden while empty so the chip area takes no room above the edit.
    m_chips->setVisible(!m_values.isEmpty());
}

void SuggestingChipsField::refreshSuggestions()
{
    m_suggestionList->setSuggestions(filteredSuggestions());
}

} // namespace velmo
