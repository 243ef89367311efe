/*
 * Keeps two lists, the enabled preset categories and the custom keywords, and rebuilds the whole
 * chip area from them after every change. Category chip clicks go through toggleCategory, keyword
 * chip clicks through removeKeyword, and typed or chosen text through addTopic. Each of these ends
 * in writeEnabled or writeKeywords, which store the list, rebuild the chips, refresh the entry
 * field and then emit. The public setters reach the same writers only when the new list differs
 * from the stored one.
 */
#include "screens/settings/controls/news_topic_chips.h"

#include "foundation/settings/velmo_settings.h"
#include "foundation/text/unicode_text.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/controls/chip_button_p.h"
#include "screens/settings/controls/chip_lists_p.h"
#include "screens/settings/controls/suggestion_list_p.h"
#include "screens/settings/controls/velmo_flow_layout.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

// Takes its three lists from VelmoSettings; the enabled categories and keywords start empty until
// a setter fills them.
NewsTopicChips::NewsTopicChips(QWidget *parent)
    : NewsTopicChips(VelmoSettings::newsPresets(), VelmoSettings::moreNewsPresets(),
                     VelmoSettings::newsTopicSuggestions(), parent)
{
}

NewsTopicChips::NewsTopicChips(const QStringList &presets, const QStringList &morePresets,
                               const QStringList &suggestions, QWidget *parent)
    : QWidget(parent)
    , m_presets(presets)
    , m_morePresets(morePresets)
    , m_suggestions(suggestions)
    , m_chips(new QWidget(this))
    , m_flow(new VelmoFlowLayout(8, m_chips))
    , m_more(new QPushButton(this))
    , m_edit(new QLineEdit(this))
    , m_add(new QPushButton(u"Add"_s, this))
    , m_suggestionList(new SuggestionList(this))
{
    m_chips->setObjectName(u"chipArea"_s);
    m_more->setObjectName(u"showMoreButton"_s);
    m_edit->setObjectName(u"topicEdit"_s);
    m_add->setObjectName(u"addTopicButton"_s);

    m_more->setFlat(true);
    m_more->setCursor(Qt::PointingHandCursor);
    m_more->setStyleSheet(u"QPushButton { border: none; padding: 0; background: transparent; }"_s);
    applyTextStyle(m_more, TextStyle::Caption, {QFont::DemiBold});
    applyAccentTone(m_more);
    // The toggle has nothing to reveal without a second preset set, so it shows only when
    // m_morePresets has entries.
    m_more->setVisible(!m_morePresets.isEmpty());
    m_edit->setPlaceholderText(u"Add topic…"_s);

    auto *moreRow = new QHBoxLayout;
    moreRow->setContentsMargins(0, 0, 0, 0);
    moreRow->addWidget(m_more);
    moreRow->addStretch();

    auto *entry = new QHBoxLayout;
    entry->setContentsMargins(0, 0, 0, 0);
    entry->addWidget(m_edit, 1);
    entry->addWidget(m_add);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_chips);
    column->addLayout(moreRow);
    column->addLayout(entry);
    column->addWidget(m_suggestionList);

    connect(m_more, &QPushButton::clicked, this, [this] { setShowMore(!m_showMore); });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { addTopic(m_edit->text()); });
    connect(m_add, &QPushButton::clicked, this, [this] { addTopic(m_edit->text()); });
    connect(m_edit, &QLineEdit::textChanged, this, &NewsTopicChips::refreshField);
    // A chosen suggestion takes the same path as typed text, so it too becomes a preset category
    // or a keyword.
    connect(m_suggestionList, &SuggestionList::chosen, this, &NewsTopicChips::addTopic);
    // Builds the first chips and sets the Add button and the suggestions for the empty field.
    rebuildChips();
    refreshField();
}

void NewsTopicChips::setEnabledCategories(const QStringList &categories)
{
    // Compares with exact list equality, so only a real change rebuilds and emits; setting the
    // same list again is silent.
    if (categories != m_enabled)
        writeEnabled(categories);
}

void NewsTopicChips::setCustomKeywords(const QStringList &keywords)
{
    if (keywords != m_keywords)
        writeKeywords(keywords);
}

void NewsTopicChips::setShowMore(bool showMore)
{
    if (showMore == m_showMore)
        return;
    m_showMore = showMore;
    rebuildChips();
}

void NewsTopicChips::toggleCategory(const QString &category)
{
    QStringList categories = m_enabled;
    // Every copy of the category goes, and only when none was there is it appended. Example:
    // {"Tech", "Sports", "Tech"} toggling "Tech" gives {"Sports"}, and toggling again gives
    // {"Sports", "Tech"}.
    if (!chips::removeAll(categories, category))
        categories.append(category);
    writeEnabled(categories);
}

void NewsTopicChips::removeKeyword(const QString &keyword)
{
    QStringList keywords = m_keywords;
    // Nothing is written or emitted when the keyword was not in the list.
    if (chips::removeAll(keywords, keyword))
        writeKeywords(keywords);
}

void NewsTopicChips::addTopic(const QString &text)
{
    const QString topic = text::trimmedOfSpaces(text);
    if (topic.isEmpty())
        return;
    // Matching a preset is case-sensitive: "tech" is a keyword of its own.
    qsizetype preset = chips::indexOf(m_presets, topic);
    // Chosen before the second lookup: when the first list misses, a match can only come from
    // m_morePresets.
    const QStringList &presets = preset >= 0 ? m_presets : m_morePresets;
    if (preset < 0)
        preset = chips::indexOf(m_morePresets, topic);
    if (preset >= 0) {
        if (!chips::contains(m_enabled, topic))
            writeEnabled(m_enabled + QStringList{presets.at(preset)});
    } else if (!chips::contains(m_keywords, topic)) {
        writeKeywords(m_keywords + QStringList{topic});
    }
    // Also cleared when the topic was already on; clearing fires textChanged, which refreshes the
    // field.
    m_edit->clear();
}

QStringList NewsTopicChips::filteredSuggestions() const
{
    // Hides suggestions that are already enabled, already keywords, or equal to a preset, and
    // shows at most six.
    return chips::matchingSuggestions(m_suggestions, m_edit->text(),
                                      {&m_enabled, &m_keywords, &m_presets, &m_morePresets});
}

void NewsTopicChips::writeEnabled(const QStringList &categories)
{
    m_enabled = categories;
    rebuildChips();
    refreshField();
    // Emitted last, so a listener sees the rebuilt chips and can read the new list back.
    emit enabledCategoriesChanged(m_enabled);
}

void NewsTopicChips::writeKeywords(const QStringList &keywords)
{
    m_keywords = keywords;
    rebuildChips();
    refreshField();
    emit customKeywordsChanged(m_keywords);
}

void NewsTopicChips::rebuildChips()
{
    // The chip may be mid-click: let its signal finish first.
    clearLayoutLater(m_flow);
    const auto addCategory = [this](const QString &category) {
        // The chip's on state comes from m_enabled. The category is captured by value, so the slot
        // still works after this chip is cleared on the next rebuild.
        auto *chip = new ChipButton(category, chips::contains(m_enabled, category), false, m_chips);
        chip->setObjectName(u"categoryChip"_s);
        connect(chip, &ChipButton::clicked, this, [this, category] { toggleCategory(category); });
        m_flow->addWidget(chip);
    };
    for (const QString &category : std::as_const(m_presets))
        addCategory(category);
    // While collapsed, enabled more-presets get no chip but stay in m_enabled. An enabled category
    // found in neither preset list never gets a chip.
    if (m_showMore) {
        for (const QString &category : std::as_const(m_morePresets))
            addCategory(category);
    }
    for (const QString &keyword : std::as_const(m_keywords)) {
        // Keyword chips pass true where category chips pass their enabled state.
        auto *chip = new ChipButton(keyword, true, true, m_chips);
        chip->setObjectName(u"keywordChip"_s);
        connect(chip, &ChipButton::clicked, this, [this, keyword] { removeKeyword(keyword); });
        m_flow->addWidget(chip);
    }
    m_more->setText(m_showMore ? u"Show less"_s : u"Show more"_s);
}

void NewsTopicChips::refreshField()
{
    // Add is enabled only when something is left after trimming blanks, which matches what
    // addTopic accepts.
    m_add->setEnabled(!text::trimmedOfSpaces(m_edit->text()).isEmpty());
    m_suggestionList->setSuggestions(filteredSuggestions());
}

} // namespace velmo
