/*
 * Shows the filter trace as a scrollable list of decisions, with a surfaced-only filter, a refresh
 * button and a 24-hour scan audit export. refresh() rereads the trace and rebuildList() renders
 * it, while a stacked widget switches between a demo notice, an empty state and the list. The
 * audit button's text and enabled state follow AppState's auditing flag and demo mode. The
 * export's outcome is read from AppState's auth message once the export task finishes. Every show
 * of the dialog rereads the trace.
 */
#include "screens/review/mac_filter_debug_view.h"

#include "app_state/state/app_state.h"
#include "foundation/time/clock.h"
#include "screens/common/components/capsule_label.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// A positive maxLines caps the height at that many line spacings plus 2 pixels, and 0 leaves it
// unbounded. Example: 3 lines at a 15-pixel spacing cap it at 47.
QLabel *styledLabel(const QString &text, TextStyle style, std::optional<TextTone> tone, int maxLines = 0,
                    QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    applyTextStyle(label, style);
    if (tone)
        applyTone(label, *tone);
    if (maxLines > 0)
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * maxLines + 2);
    return label;
}

QString decisionTime(const QDateTime &at)
{
    // The time is shown in the clock's time zone, not the timestamp's own.
    const QDateTime local = at.toTimeZone(Clock::current().timeZone());
    const QLocale locale;
    // The date uses a fixed pattern with locale month names; the time uses the locale's short
    // format.
    return locale.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s
           + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

MacFilterDebugView::MacFilterDebugView(AppState *appState, QWidget *parent)
    : QDialog(parent)
    , m_appState(appState)
{
    setObjectName(u"filterDebugView"_s);
    resize(560, 560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->addWidget(styledLabel(u"Filter Debug"_s, TextStyle::Headline, std::nullopt));
    header->addStretch();
    m_surfacedOnly = new QCheckBox(u"Surfaced only"_s, this);
    m_surfacedOnly->setObjectName(u"surfacedOnly"_s);
    applyTextStyle(m_surfacedOnly, TextStyle::Subheadline);
    header->addWidget(m_surfacedOnly);
    m_refresh = new QPushButton(u"Refresh"_s, this);
    m_refresh->setObjectName(u"refresh"_s);
    header->addWidget(m_refresh);
    // Room for the close button in the top trailing corner.
    header->addSpacing(28);
    layout->addLayout(header);

    auto *auditRow = new QHBoxLayout;
    auditRow->setContentsMargins(12, 0, 12, 8);
    auditRow->setSpacing(8);
    // The text starts in its idle form; followAuditing() sets the real text and enabled state at
    // the end of the constructor.
    m_audit = new QPushButton(symbolIcon(u"tablecells"), auditButtonText(false), this);
    m_audit->setObjectName(u"exportAudit"_s);
    m_audit->setToolTip(
        u"Re-evaluate every iMessage in the last 24h and export one row per message with Velmo's verdict + reason "
        "(flagged AND skipped). Measurement only — no Supabase writes, no routing change."_s);
    auditRow->addWidget(m_audit);
    auditRow->addStretch();
    layout->addLayout(auditRow);
    m_auditNotice = new OutcomeNotice(this);
    m_auditNotice->setObjectName(u"auditNotice"_s);
    m_auditNotice->setContentsMargins(12, 0, 12, 8);
    layout->addWidget(m_auditNotice);
    // followAuditing() shows this line only in the demo, where the audit button is disabled.
    m_auditUnavailable = styledLabel(demoAuditText(), TextStyle::Caption, TextTone::Secondary, 0, this);
    m_auditUnavailable->setObjectName(u"auditUnavailable"_s);
    m_auditUnavailable->setContentsMargins(12, 0, 12, 8);
    layout->addWidget(m_auditUnavailable);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    applyTone(divider, TextTone::Quaternary);
    layout->addWidget(divider);

    // Three pages: the empty state, the demo notice and the scrolling list; rebuildList() picks
    // one.
    m_stack = new QStackedWidget(this);
    m_empty = new ContentUnavailableView(u"doc.text.magnifyingglass"_s, u"No filter activity yet"_s,
                                         u"Run a scan — every decision (surfaced or filtered) shows here."_s);
    m_empty->setObjectName(u"emptyState"_s);
    m_stack->addWidget(m_empty);
    m_demoEmpty = new ContentUnavailableView(u"doc.text.magnifyingglass"_s, u"No filter activity in the demo"_s,
                                             u"The demo reads no Messages database: its scans load made-up items, "
                                             "so the filter decides nothing."_s);
    m_demoEmpty->setObjectName(u"demoState"_s);
    m_stack->addWidget(m_demoEmpty);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"decisions"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    new ModalCloseButton(this);

    // Toggling the filter only rebuilds from the entries already read; it does not reread the
    // trace.
    connect(m_surfacedOnly, &QCheckBox::toggled, this, &MacFilterDebugView::rebuildList);
    connect(m_refresh, &QPushButton::clicked, this, &MacFilterDebugView::refresh);
    connect(m_audit, &QPushButton::clicked, this, [this] {
        if (!m_appState)
            return;
        // Cleared first, so an audit that says nothing (a cancelled panel)
        // shows nothing, and one worded as the last still shows.
        m_appState->setAuthMessage(std::nullopt);
        m_auditNotice->showOutcome(std::nullopt, false);
        // The lambda runs when the export task completes, then reads whatever message the export
        // left in AppState.
        QCoro::connect(m_appState->exportScanAudit(), this, [this] {
            if (!m_appState)
                return;
            const std::optional<QString> outcome = m_appState->authMessage();
            // The Contacts sentence saved the file but asks for a change.
            m_auditNotice->showOutcome(outcome, !(outcome && outcome->startsWith(u"Scan audit: "_s)));
        });
    });
    if (m_appState) {
        connect(m_appState, &AppState::isAuditingChanged, this, &MacFilterDebugView::followAuditing);
        // Later changes to the auth message keep the notice current between exports.
        connect(m_appState, &AppState::authMessageChanged, m_auditNotice,
                [this] { m_auditNotice->follow(m_appState->authMessage()); });
        // A new session can switch demo mode on or off, so both the audit row and the list are
        // redone.
        connect(m_appState, &AppState::sessionChanged, this, [this] {
            followAuditing();
            rebuildList();
        });
    }
    followAuditing();
    // Before the first show m_entries is empty, so this shows the empty state, or the demo notice
    // in the demo.
    rebuildList();
}

QString MacFilterDebugView::auditButtonText(bool auditing)
{
    return auditing ? u"Building audit…"_s : u"Export 24h scan audit (.xlsx)"_s;
}

QString MacFilterDebugView::demoAuditText()
{
    return u"The demo reads no Messages database, so there is nothing to audit."_s;
}

bool MacFilterDebugView::isDemo() const
{
    return m_appState && m_appState->isDemonstration();
}

void MacFilterDebugView::refresh()
{
    // The trace reads newest first; the list shows the oldest at the top.
    m_entries = FilterTrace::readAll(FilterTrace::viewLimit);
    // After the reverse, the newest decision is at the bottom of the list.
    std::reverse(m_entries.begin(), m_entries.end());
    rebuildList();
}

QList<FilterTraceEntry> MacFilterDebugView::visibleEntries() const
{
    // With the box unchecked, all entries are returned as read.
    if (!m_surfacedOnly->isChecked())
        return m_entries;
    QList<FilterTraceEntry> surfaced;
    std::copy_if(m_entries.cbegin(), m_entries.cend(), std::back_inserter(surfaced),
                 [](const FilterTraceEntry &entry) { return entry.surfaced; });
    return surfaced;
}

void MacFilterDebugView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refresh();
}

void MacFilterDebugView::followAuditing()
{
    // Without an app state this is neither auditing nor demo, so the button stays enabled but its
    // click returns at once.
    const bool auditing = m_appState && m_appState->isAuditing();
    const bool demo = isDemo();
    m_audit->setText(auditButtonText(auditing));
    m_audit->setEnabled(!auditing && !demo);
    m_auditUnavailable->setVisible(demo);
}

void MacFilterDebugView::rebuildList()
{
    // A demo scan judges nothing: any trace here is not the demonstration's.
    if (isDemo()) {
        m_stack->setCurrentWidget(m_demoEmpty);
        return;
    }
    // The empty test looks at all entries, so with surfaced-only on and no surfaced entries, the
    // list page shows with no rows.
    if (m_entries.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // A new container is built on every rebuild; setWidget below replaces the old one.
    m_rows = new QWidget;
    m_rows->setObjectName(u"decisionRows"_s);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(12, 0, 12, 0);
    rows->setSpacing(0);
    for (const FilterTraceEntry &entry : visibleEntries())
        rows->addWidget(makeRow(entry));
    rows->addStretch();
    m_scroll->setWidget(m_rows); // deletes the previous rows
    m_stack->setCurrentWidget(m_scroll);
}

QWidget *MacFilterDebugView::makeRow(const FilterTraceEntry &entry)
{
    auto *row = new QWidget;
    row->setObjectName(u"decisionRow"_s);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    // A green check for surfaced, a secondary-toned cross for filtered.
    auto *mark = new SymbolView(entry.surfaced ? u"checkmark.circle.fill"_s : u"xmark.circle.fill"_s, 0, row);
    if (entry.surfaced)
        applyColorTone(mark, SystemColor::Green);
    else
        applyTone(mark, TextTone::Secondary);
    top->addWidget(mark, 0, Qt::AlignVCenter);
    auto *title = new QLabel(entry.title.isEmpty() ? u"(no title)"_s : entry.title, row);
    title->setObjectName(u"title"_s);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    applyTextStyle(title, TextStyle::Subheadline, {.weight = QFont::Medium});
    top->addWidget(title, 1);
    // Two decimals in a monospace font keep scores the same width from row to row.
    auto *score = styledLabel(QString::asprintf("%.2f", entry.score), TextStyle::Caption, TextTone::Secondary);
    score->setObjectName(u"score"_s);
    score->setWordWrap(false);
    QFont mono = score->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(u"monospace"_s);
    score->setFont(mono);
    top->addWidget(score);
    if (entry.actionType) {
        auto *type = styledLabel(*entry.actionType, TextStyle::Caption2, TextTone::Secondary);
        type->setObjectName(u"actionType"_s);
        type->setWordWrap(false);
        top->addWidget(type);
    }
    // The segment badge shows only for an index of 1 or more.
    if (entry.segIndex && *entry.segIndex >= 1) {
        auto *badge = new CapsuleLabel(u"seg "_s + QString::number(*entry.segIndex), row);
        badge->setObjectName(u"segment"_s);
        applyTextStyle(badge, TextStyle::Caption2);
        badge->setInsets({4, 1, 4, 1});
        badge->setFill(toneColor(TextTone::Quaternary, palette()));
        badge->setTextColor(toneColor(TextTone::Secondary, palette()));
        top->addWidget(badge);
    }
    column->addLayout(top);

    // A missing sender reads "unknown"; the input is capped at three lines.
    auto *input = styledLabel(u"INPUT (from "_s + entry.sender.value_or(u"unknown"_s) + u"): "_s + entry.text,
                              TextStyle::Caption, TextTone::Secondary, 3, row);
    input->setObjectName(u"input"_s);
    column->addWidget(input);
    // Context parts are joined with a middle dot and capped at two lines; an empty context adds no
    // line.
    if (!entry.context.isEmpty()) {
        auto *context = styledLabel(u"CONTEXT: "_s + entry.context.join(u" · "_s), TextStyle::Caption2,
                                    TextTone::Tertiary, 2, row);
        context->setObjectName(u"context"_s);
        column->addWidget(context);
    }
    auto *decision = styledLabel(u"DECISION: "_s + (entry.surfaced ? u"surfaced"_s : u"filtered"_s) + u" — "_s
                                     + entry.reason,
                                 TextStyle::Caption2, std::nullopt, 0, row);
    decision->setObjectName(u"decision"_s);
    // The decision line is green when surfaced and orange when filtered, matching the mark at the
    // top.
    applyColorTone(decision, entry.surfaced ? SystemColor::Green : SystemColor::Orange);
    column->addWidget(decision);
    auto *time = styledLabel(decisionTime(entry.at), TextStyle::Caption2, TextTone::Tertiary, 0, row);
    time->setObjectName(u"time"_s);
    column->addWidget(time);
    return row;
}

} // namespace velmo
