#pragma once

#include "screens/planning/planning_sheet.h"
#include "screens/planning/status_item.h"

#include <optional>

class QLabel;
class QPlainTextEdit;

namespace velmo {

class AppState;
class NarrativeButton;
class OwnKeyNarrative;
class StatusItemList;

// A question about a person or topic, answered in a few sentences by the
// user's own cloud model from the matching open items alone, which are
// listed under the answer. Without an own key it says what to turn on.
class StatusQueryView : public PlanningSheet
{
    Q_OBJECT

public:
    static const QString systemPrompt;
    static const QString failureText;

    explicit StatusQueryView(AppState &state, QWidget *parent = nullptr);

    QString query() const;
    const std::optional<QString> &answer() const { return m_answer; }
    const QList<StatusItem> &matched() const { return m_matched; }
    const std::optional<QString> &error() const { return m_error; }
    bool isRunning() const;
    OwnKeyNarrative *narrator() const { return m_narrator; }

    // Runs the question in the field, unless it is blank, a question runs,
    // or no own key was found when the sheet was last drawn.
    void ask();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyAnswer(const std::optional<QString> &reply);
    void refresh();
    void fitField();
    void rebuildMatched();

    AppState &m_state;
    std::optional<QString> m_answer;
    QList<StatusItem> m_matched;
    // The items of the question in flight, shown once it is answered.
    QList<StatusItem> m_asking;
    std::optional<QString> m_error;
    OwnKeyNarrative *m_narrator;
    QWidget *m_keyNote;
    QPlainTextEdit *m_field;
    NarrativeButton *m_button;
    QLabel *m_errorLabel;
    QWidget *m_answerCard;
    QLabel *m_answerText;
    QWidget *m_matchedBlock;
    QLabel *m_matchedHeading;
    StatusItemList *m_matchedList;
    // Bumped whenever m_matched changes; the rows are rebuilt only then.
    quint64 m_matchedVersion = 1;
    quint64 m_builtVersion = 0;
};

} // namespace velmo
