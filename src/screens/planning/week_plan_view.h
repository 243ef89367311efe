#pragma once

#include "screens/planning/planning_sheet.h"
#include "screens/planning/week_plan.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;

namespace velmo {

class AppState;
class NarrativeButton;
class OwnKeyNarrative;

// The next seven days, today first, one card per day with its dated tasks
// and reminders, calendar events and due commitments, then the waiting-ons
// still unanswered; on request, a short written plan of the week from the
// user's own cloud model. It changes nothing; the narrative's usage is
// booked. The week is gathered when the sheet first shows.
class WeekPlanView : public PlanningSheet
{
    Q_OBJECT

public:
    static constexpr int days = 7;
    static const QString systemPrompt;

    explicit WeekPlanView(AppState &state, QWidget *parent = nullptr);

    const WeekPlan &plan() const { return m_plan; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &narrative() const { return m_narrative; }
    bool isNarrating() const;
    OwnKeyNarrative *narrator() const { return m_narrator; }

    // "9:05 AM" in the clock's zone, or nothing for a task at 00:00.
    static QString entryTimeText(const WeekPlanEntry &entry);

    // Gathers the week again and shows it.
    QCoro::Task<> gatherWeek();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void requestNarrative();
    void showNarrative(const std::optional<QString> &narrative);
    void refreshButton();
    void rebuildPlan();
    QWidget *dayCard(const WeekPlanDay &day) const;
    QWidget *entryRow(const WeekPlanEntry &entry) const;
    QWidget *waitingCard() const;

    AppState &m_state;
    WeekPlan m_plan;
    bool m_loading = true;
    bool m_gatherStarted = false;
    std::optional<QString> m_narrative;
    OwnKeyNarrative *m_narrator;
    QWidget *m_buttonRow = nullptr;
    NarrativeButton *m_button;
    QWidget *m_narrativeCard;
    QLabel *m_narrativeText;
    QWidget *m_planBlock;
};

} // namespace velmo
