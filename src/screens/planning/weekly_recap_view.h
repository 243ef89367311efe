#pragma once

#include "screens/planning/planning_sheet.h"
#include "screens/planning/weekly_recap.h"

#include <optional>

class QLabel;

namespace velmo {

class NarrativeButton;
class OwnKeyNarrative;

// The past week at a glance from the three ledgers, read once when the sheet
// is made: three counters, what slipped and what was closed; on request, a
// short recap written by the user's own cloud model.
class WeeklyRecapView : public PlanningSheet
{
    Q_OBJECT

public:
    static const QString systemPrompt;

    explicit WeeklyRecapView(QWidget *parent = nullptr);

    const WeeklyRecap &recap() const { return m_recap; }
    const std::optional<QString> &narrative() const { return m_narrative; }
    bool isNarrating() const;
    OwnKeyNarrative *narrator() const { return m_narrator; }

    // The symbol of a recap line's ledger.
    static QString kindSymbol(const QString &kind);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void writeRecap();
    void showNarrative(const std::optional<QString> &narrative);
    void refreshButton();
    QWidget *summaryCard();
    QWidget *group(const QString &title, SystemColor colour, const QList<RecapItem> &items) const;
    QWidget *recapRow(const RecapItem &item, SystemColor tint) const;

    WeeklyRecap m_recap;
    std::optional<QString> m_narrative;
    OwnKeyNarrative *m_narrator;
    QWidget *m_buttonRow = nullptr;
    NarrativeButton *m_button;
    QWidget *m_narrativeCard;
    QLabel *m_narrativeText;
};

} // namespace velmo
