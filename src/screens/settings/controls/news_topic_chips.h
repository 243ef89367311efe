#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace velmo {

class SuggestionList;
class VelmoFlowLayout;

// Edits the news topics of the morning digest: preset categories as chips
// that switch on and off (a second set after "Show more"), and any other
// topic typed as a custom keyword chip that removes itself when clicked.
// Each change of either list emits its signal at once; the field's text and
// "Show more" stay in the control.
class NewsTopicChips : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList enabledCategories READ enabledCategories WRITE setEnabledCategories NOTIFY
                   enabledCategoriesChanged)
    Q_PROPERTY(QStringList customKeywords READ customKeywords WRITE setCustomKeywords NOTIFY customKeywordsChanged)
    Q_PROPERTY(bool showMore READ showMore WRITE setShowMore)

public:
    // The settings' own lists of presets and suggestions.
    explicit NewsTopicChips(QWidget *parent = nullptr);
    NewsTopicChips(const QStringList &presets, const QStringList &morePresets, const QStringList &suggestions,
                   QWidget *parent = nullptr);

    QStringList presets() const { return m_presets; }
    QStringList morePresets() const { return m_morePresets; }
    QStringList suggestions() const { return m_suggestions; }

    QStringList enabledCategories() const { return m_enabled; }
    void setEnabledCategories(const QStringList &categories);
    QStringList customKeywords() const { return m_keywords; }
    void setCustomKeywords(const QStringList &keywords);

    // Only what is shown: hidden more-presets keep their state.
    bool showMore() const { return m_showMore; }
    void setShowMore(bool showMore);

    // Switches a category off (every copy) or on (at the end).
    void toggleCategory(const QString &category);
    void removeKeyword(const QString &keyword);
    // A preset typed exactly (after trimming blanks) switches that category
    // on; anything else becomes a custom keyword. Either way the field is
    // cleared, unless the text is blank.
    void addTopic(const QString &text);
    QStringList filteredSuggestions() const;

    QWidget *chipArea() const { return m_chips; }
    QLineEdit *lineEdit() const { return m_edit; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *showMoreButton() const { return m_more; }
    SuggestionList *suggestionList() const { return m_suggestionList; }

signals:
    void enabledCategoriesChanged(const QStringList &categories);
    void customKeywordsChanged(const QStringList &keywords);

private:
    void writeEnabled(const QStringList &categories);
    void writeKeywords(const QStringList &keywords);
    void rebuildChips();
    void refreshField();

    QStringList m_presets;
    QStringList m_morePresets;
    QStringList m_suggestions;
    QStringList m_enabled;
    QStringList m_keywords;
    bool m_showMore = false;
    QWidget *m_chips;
    VelmoFlowLayout *m_flow;
    QPushButton *m_more;
    QLineEdit *m_edit;
    QPushButton *m_add;
    SuggestionList *m_suggestionList;
};

} // namespace velmo
