#pragma once

#include "app_state/rules/main_tab.h"
#include "extraction/ledgers/delegation.h"
#include "records/digest/velmo_content.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QScrollArea>

#include <functional>
#include <optional>

class QDialog;
class QVBoxLayout;

namespace velmo {

class AppState;

// The first tab of the main window: one scrolling column that greets the
// user, warns about a paused scanner or a filter running on the device, shows
// the weather, today's digest and its custom sections, the planning tools
// and what waits in the queues. It owns only view flags; every card follows
// the application state by its change signals and is rebuilt only when a
// property it reads changes. Each showing starts a reload of the home data.
class MacHomeView : public QScrollArea
{
    Q_OBJECT

public:
    enum class Sheet { velmoPlus, powerHour, delegation, weeklyRecap, weekPlan, statusQuery };

    // What the home screen needs of the state beyond its properties. Until
    // the task list and the scanner join the state these come from the host;
    // empty functions count nothing and do nothing.
    struct Sources
    {
        std::function<int()> tasksDueToday;
        std::function<int()> eventsToday;
        // None before the first scan.
        std::function<std::optional<QString>()> lastScanStatusLine;
        std::function<QCoro::Task<>(bool manual)> scanNow;
        // The loading steps after the digest and the pending count (own tasks
        // and events, calendar items, weather, then the widget snapshot).
        QList<std::function<QCoro::Task<>()>> moreLoads;
        // Makes a planning sheet over parent, which the home screen then
        // presents. Every sheet but Velmo Plus, which the home screen makes
        // itself; none, or no function, opens nothing.
        std::function<QDialog *(Sheet sheet, QWidget *parent)> makeSheet;
    };

    explicit MacHomeView(AppState &state, QWidget *parent = nullptr);

    AppState &state() const { return m_state; }
    void setSources(Sources sources);
    // The sources the state itself provides; the host adds `scanNow`.
    static Sources stateSources(AppState &state);

    bool velmoExpanded() const { return m_velmoExpanded; }
    bool velmoPlusExpanded() const { return m_velmoPlusExpanded; }
    bool showForecast() const { return m_showForecast; }
    bool isSheetShown(Sheet sheet) const;

    // Loads the digest, the pending count and the rest, one after another.
    // A run started by a showing stops between steps once the view hides.
    QCoro::Task<> reloadHomeData(bool boundToShowing = false);

    // Texts and rules of the cards, free of any widget.
    static QString greeting(const QDateTime &localNow, const QString &displayName);
    static QString pausedExplanation(int pendingCount);
    static QString weatherDetailLine(const VelmoWeather &weather);
    static QString weatherSymbolName(const QString &summary);
    static QString collapsedDigestLine(const VelmoContent &content);
    static bool hasExtraDigestContent(const std::optional<VelmoContent> &content);
    static QString countLine(int count, const QString &noun, const QString &tail);
    static QString reviewSubtitle(int pendingCount, bool scanProblem, bool fdaMissing);
    static QList<Delegation> openDelegations(const QList<Delegation> &ledger);
    static int stalledDelegationCount(const QList<Delegation> &open, const QDateTime &now);
    static QString delegationSubtitle(int open, int stalled);

signals:
    // A sheet was presented; the dialog lives until it is closed.
    void sheetOpened(velmo::MacHomeView::Sheet sheet, QDialog *dialog);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *addSlot(QVBoxLayout *column);
    static void fill(QWidget *slot, QWidget *content);
    void rebuildAll();
    void rebuildHeader();
    void rebuildPaused();
    void rebuildWeather();
    void rebuildDigest();
    void rebuildCustomSections();
    void rebuildTools();
    void rebuildQueue();
    // The footer's line: the state's last scan, or "No scan yet.".
    QString scanStatusLine() const;
    void rebuildStatus();
    QWidget *queueRow(const QString &symbol, const QString &title, const QString &subtitle, bool warning, int count,
                      MainTab tab);
    void openSheet(Sheet sheet);
    void startGenerate();
    void startScan(bool manual);
    bool scanProblem() const;

    AppState &m_state;
    Sources m_sources;
    bool m_velmoExpanded = true;
    bool m_velmoPlusExpanded = true;
    bool m_showForecast = false;
    QList<Sheet> m_openSheets;
    // Bumped when the view hides, so a reload of an earlier showing stops.
    int m_showing = 0;
    // Built in this turn of the event loop and not shown yet.
    bool m_columnFresh = false;

    QWidget *m_header = nullptr;
    QWidget *m_banner = nullptr;
    QWidget *m_paused = nullptr;
    QWidget *m_weather = nullptr;
    QWidget *m_digest = nullptr;
    QWidget *m_customSections = nullptr;
    QWidget *m_tools = nullptr;
    QWidget *m_queue = nullptr;
    QWidget *m_status = nullptr;
};

} // namespace velmo
