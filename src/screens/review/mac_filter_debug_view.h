#pragma once

#include "ai/filter_trace.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace velmo {

class AppState;
class ContentUnavailableView;
class OutcomeNotice;

// The filter's recent decisions, one row per judged message segment, oldest
// first, and the button that starts the scan audit export. Reads the filter
// trace each time it is shown and when "Refresh" is pressed; writes nothing.
// The demonstration account reads no Messages database: the sheet says so
// in place of the list, and the export stays off with that reason.
class MacFilterDebugView : public QDialog
{
    Q_OBJECT
public:
    explicit MacFilterDebugView(AppState *appState, QWidget *parent = nullptr);

    // Reloads the last 150 decisions of the trace, oldest first.
    void refresh();
    const QList<FilterTraceEntry> &entries() const { return m_entries; }
    // The entries the list shows: all, or only the surfaced ones.
    QList<FilterTraceEntry> visibleEntries() const;

    static QString auditButtonText(bool auditing);
    // Why the demonstration account has no audit to export.
    static QString demoAuditText();
    // The audit's outcome, under its button.
    OutcomeNotice *auditNotice() const { return m_auditNotice; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool isDemo() const;
    void rebuildList();
    void followAuditing();
    QWidget *makeRow(const FilterTraceEntry &entry);

    QPointer<AppState> m_appState;
    QList<FilterTraceEntry> m_entries;

    QCheckBox *m_surfacedOnly;
    QPushButton *m_refresh;
    QPushButton *m_audit;
    OutcomeNotice *m_auditNotice;
    QLabel *m_auditUnavailable;
    QStackedWidget *m_stack;
    ContentUnavailableView *m_empty;
    ContentUnavailableView *m_demoEmpty;
    QScrollArea *m_scroll;
    QWidget *m_rows = nullptr;
};

} // namespace velmo
