#pragma once

#include "screens/planning/planning_sheet.h"
#include "screens/planning/power_hour_plan.h"

#include <optional>

class QLabel;
class QPlainTextEdit;

namespace velmo {

class AppState;
class NarrativeButton;
class SegmentedControl;

// "Power Hour": a situation and the minutes at hand give a numbered plan of
// the user's real open tasks, chosen by the own cloud model or the model
// proxy. A request outlives the sheet; its outcome then reaches no one.
class PowerHourView : public PlanningSheet
{
    Q_OBJECT

public:
    static const QList<int> minuteChoices;
    // The most steps the sheet draws: a reply can hold any number of them,
    // and each is a row of widgets. The rest are counted in one line.
    static constexpr int maxShownSteps = 200;

    explicit PowerHourView(AppState &state, QWidget *parent = nullptr);

    // The tasks a plan is chosen from, read afresh from the state.
    static QList<PowerHourTask> openTasks(const AppState &state);

    QString situation() const;
    int minutes() const { return m_minutes; }
    void setMinutes(int minutes);
    const std::optional<PowerHourPlan> &currentPlan() const { return m_plan; }
    const std::optional<QString> &error() const { return m_error; }
    bool isRunning() const { return m_running; }
    // Whether the last look-up found a route; false before it ends.
    bool isRouteAvailable() const { return m_ownKey || managedAvailable(); }
    bool hasLookedUp() const { return m_lookedUp; }

    // The plan button's action: one request at a time.
    void plan();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool managedAvailable() const;
    void refreshAvailability();
    void applyResult(const Result<PowerHourPlan, PowerHourError> &result);
    void refresh();
    void fitField();
    void rebuildResult();

    AppState &m_state;
    int m_minutes = 20;
    std::optional<PowerHourPlan> m_plan;
    bool m_running = false;
    std::optional<QString> m_error;
    bool m_ownKey = false;
    bool m_lookedUp = false;
    quint64 m_lookupSerial = 0;

    QLabel *m_intro;
    QWidget *m_routeNote;
    QLabel *m_routeNoteText;
    QPlainTextEdit *m_field;
    SegmentedControl *m_minutesControl;
    NarrativeButton *m_button;
    QLabel *m_noTasks;
    QLabel *m_errorLabel;
    QWidget *m_result;
};

} // namespace velmo
