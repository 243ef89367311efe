#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;

namespace velmo {

class SuggestionList;
class VelmoFlowLayout;

// Edits one list of strings as chips: a chip removes its value when clicked,
// Return in the field adds the typed value, and while typing up to six
// matching suggestions offer one-click completion. Each change of the list
// emits valuesChanged at once; the field's text stays in the control.
class SuggestingChipsField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QStringList values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions WRITE setSuggestions)
    Q_PROPERTY(QString placeholder READ placeholder WRITE setPlaceholder)

public:
    explicit SuggestingChipsField(const QStringList &values = {}, const QStringList &suggestions = {},
                                  const QString &placeholder = {}, QWidget *parent = nullptr);

    QStringList values() const { return m_values; }
    void setValues(const QStringList &values);
    QStringList suggestions() const { return m_suggestions; }
    void setSuggestions(const QStringList &suggestions);
    QString placeholder() const;
    void setPlaceholder(const QString &placeholder);

    // Adds text trimmed of blanks unless it is already there, then clears
    // the field; a blank text changes nothing and keeps the field.
    void addValue(const QString &text);
    // Removes every entry equal to value.
    void removeValue(const QString &value);
    // What the suggestion list offers for the field's text now.
    QStringList filteredSuggestions() const;

    QLineEdit *lineEdit() const { return m_edit; }
    QWidget *chipArea() const { return m_chips; }
    SuggestionList *suggestionList() const { return m_suggestionList; }

signals:
    void valuesChanged(const QStringList &values);

private:
    void writeValues(const QStringList &values);
    void rebuildChips();
    void refreshSuggestions();

    QStringList m_values;
    QStringList m_suggestions;
    QWidget *m_chips;
    VelmoFlowLayout *m_flow;
    QLineEdit *m_edit;
    SuggestionList *m_suggestionList;
};

} // namespace velmo
