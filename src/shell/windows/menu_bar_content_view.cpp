/*
 * Builds the status panel of the menu bar popover: a header with wordmark, pending badge and busy
 * indicator, then status lines, the Messages access card and command buttons. refresh pulls every
 * shown value from the state and the menu-bar text helpers. State signals call it only while the
 * panel is visible, and showEvent calls it on each showing. Each showing also starts runOnOpen,
 * which stamps the open, resumes paused scanning and runs three refreshes in order. The refreshes
 * stop once the panel hides or opens again. Open and Settings post through OpenMainCenter.
 */
#include "shell/windows/menu_bar_content_view.h"

#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "foundation/time/clock.h"
#include "mac/power/sleep_watcher.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/components/velmo_badge.h"
#include "screens/common/components/velmo_wordmark.h"
#include "screens/review/scan_blocked_notice.h"
#include "shell/windows/menu_bar_texts.h"
#include "shell/requests/open_main_center.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The orange card that asks for read access to the Messages database.
class AccessCard : public QWidget
{
public:
    explicit AccessCard(QWidget *parent)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *lock = new QLabel(this);
        // The icon is rendered for the card's pixel ratio at construction time.
        lock->setPixmap(tintedSymbol(u"lock.shield.fill", systemColor(SystemColor::Orange, palette()), 16,
                                     devicePixelRatioF()));
        auto *title = new QLabel(u"Velmo needs access to your Messages"_s, this);
        title->setWordWrap(true);
        applyTextStyle(title, TextStyle::Callout, {QFont::Bold});
        row->addWidget(lock);
        row->addWidget(title, 1);
        column->addLayout(row);
        auto *body = new QLabel(u"Velmo reads your Messages on this computer to find action items. It stays on "
                                "your device \u2014 only short excerpts ever sync."_s,
                                this);
        body->setWordWrap(true);
        applyTextStyle(body, TextStyle::Caption);
        applyTone(body, TextTone::Secondary);
        column->addWidget(body);
        auto *grant = new QPushButton(symbolIcon(u"arrow.up.forward.app"), u"Open the Messages folder"_s, this);
        grant->setObjectName(u"grantAccess"_s);
        grant->setDefault(true);
        grant->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button only opens the system settings; the card stays until refresh no longer sees
        // the missing-access issue.
        connect(grant, &QPushButton::clicked, this, [] { ScanBlockedNotice::openFullDiskAccessSettings(); });
        column->addWidget(grant);
    }

protected:
    // Draws only the orange background at 10% opacity with rounded corners; the child widgets draw
    // on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(systemColor(SystemColor::Orange, palette()), 0.1));
        painter.drawRoundedRect(rect(), 10, 10);
    }
};

// Shared flat style for the five command buttons: text beside the icon, raised only on hover.
QToolButton *commandButton(const QString &title, QStringView symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(title);
    button->setIcon(symbolIcon(symbol));
    applyTextStyle(button, TextStyle::Callout, {QFont::Medium});
    return button;
}

QLabel *secondaryLabel(TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    applyTextStyle(label, style);
    applyTone(label, TextTone::Secondary);
    return label;
}

} // namespace

MenuBarContentView::MenuBarContentView(AppState &state, ShellActions actions, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_actions(std::move(actions))
{
    setFixedWidth(fixedWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->addWidget(new VelmoWordmark(this));
    header->addStretch(1);
    m_badge = new VelmoBadge(0, brandAccent(palette()), this);
    header->addWidget(m_badge);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator with no value.
    m_progress->setRange(0, 0);
    m_progress->setFixedWidth(32);
    m_progress->setTextVisible(false);
    header->addWidget(m_progress);
    column->addLayout(header);

    auto *block = new QVBoxLayout;
    block->setSpacing(3);
    m_status = secondaryLabel(TextStyle::Caption, this);
    m_sleepNotice = secondaryLabel(TextStyle::Caption2, this);
    m_sleepNotice->setWordWrap(true);
    m_plate = secondaryLabel(TextStyle::Caption, this);
    block->addWidget(m_status);
    block->addWidget(m_sleepNotice);
    block->addWidget(m_plate);
    column->addLayout(block);

    m_accessCard = new AccessCard(this);
    column->addWidget(m_accessCard);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_open = commandButton(u"Open Velmo"_s, u"macwindow", this);
    m_scan = commandButton(u"Scan now"_s, u"arrow.clockwise", this);
    m_settings = commandButton(u"Settings"_s, u"gearshape", this);
    m_updates = commandButton(u"Check for Updates\u2026"_s, u"arrow.triangle.2.circlepath", this);
    // Hidden when no updater action exists; the click handler checks again before calling.
    if (!m_actions.checkForUpdates)
        m_updates->hide();
    m_quit = commandButton(u"Quit Velmo"_s, u"power", this);
    m_quit->setShortcut(QKeySequence::Quit);
    for (QToolButton *button : {m_open, m_scan, m_settings, m_updates, m_quit})
        column->addWidget(button);

    // post() without a tab opens the main window as it is; the Settings button posts "settings".
    connect(m_open, &QToolButton::clicked, this, [] { OpenMainCenter::shared().post(); });
    connect(m_scan, &QToolButton::clicked, this, [this] { runScan(); });
    connect(m_settings, &QToolButton::clicked, this, [] { OpenMainCenter::shared().post(u"settings"_s); });
    connect(m_updates, &QToolButton::clicked, this, [this] {
        if (m_actions.checkForUpdates)
            m_actions.checkForUpdates();
    });
    // Queued, so quit runs after the click handler returns.
    connect(m_quit, &QToolButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    // Each of these seven state signals triggers the same refresh.
    for (auto signal : {&AppState::pendingCountChanged, &AppState::isScanningChanged, &AppState::scanProgressChanged,
                        &AppState::lastScanAtChanged, &AppState::needsFDAChanged, &AppState::velmoTasksChanged,
                        &AppState::appleRemindersChanged})
        connect(&m_state, signal, this, [this] {
            // A hidden popover catches up when it shows again.
            if (isVisible())
                refresh();
        });
    refresh();
}

void MenuBarContentView::refresh()
{
    const int pending = m_state.pendingCount();
    m_badge->setCount(pending);
    // The badge hides at 0 pending items.
    m_badge->setVisible(pending >= 1);
    const bool scanning = m_state.isScanning();
    m_progress->setVisible(scanning);

    m_status->setText(menuBarStatusLine(m_state.lastScanAt(), pending));
    // The settings are loaded anew on each refresh; the sleep check is passed as a function for
    // the helper to call.
    const std::optional<QString> notice = menuBarSleepNotice(VelmoSettings::load().scanCadence, m_state.lastScanAt(),
                                                             Clock::current().now(), &SleepWatcher::sleptRecently);
    m_sleepNotice->setText(notice.value_or(QString()));
    m_sleepNotice->setVisible(notice.has_value());
    m_plate->setText(menuBarPlateLine(m_actions.todayTaskRows()));

    const std::optional<MacReadiness::Issue> issue = m_state.topReadinessIssue();
    // The card shows only when the top issue is missing disk access; no issue, or any other top
    // issue, hides it.
    m_accessCard->setVisible(issue && issue->kind() == MacReadiness::Issue::Kind::fdaMissing);

    if (scanning) {
        const std::optional<QString> progress = m_state.scanProgress();
        // Example: progress "3/10" reads "Scanning… (3/10)".
        m_scan->setText(progress ? u"Scanning\u2026 ("_s + *progress + u")"_s : u"Scanning\u2026"_s);
    } else {
        m_scan->setText(u"Scan now"_s);
    }
    // Set only on a change: every fresh icon renders (and caches) anew.
    if (m_scan->isEnabled() == scanning || m_scan->icon().isNull())
        m_scan->setIcon(symbolIcon(scanning ? u"arrow.triangle.2.circlepath" : u"arrow.clockwise"));
    m_scan->setEnabled(!scanning);
}

void MenuBarContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    // Logs the lines that refresh has just set.
    debugLog(u"Status panel: "_s + m_status->text() + u" · "_s + m_plate->text());
    // The task is not awaited: showEvent returns once runOnOpen first suspends.
    runOnOpen();
}

QCoro::Task<> MenuBarContentView::runOnOpen()
{
    // Each showing gets a higher number, so a run from an earlier showing sees the change and
    // stops.
    const quint64 opening = ++m_opening;
    QPointer<MenuBarContentView> self(this);
    // Still this opening, and the popover still shows it.
    auto current = [self, opening] { return self && self->m_opening == opening && self->isVisible(); };
    // The actions are copied into the coroutine frame, so the steps stay valid if the view is
    // deleted during an await.
    ShellActions actions = m_actions;
    // The open is stamped even if the popover closes right away.
    actions.stampLastUserOpen(Clock::current().now());
    // The resume is awaited before the refreshes and is not checked against current.
    if (m_state.scanPaused())
        co_await actions.resumeScanningIfPaused(u"mac_open"_s);
    // The check comes before each step, so a step already awaiting finishes even if the panel
    // hides meanwhile.
    for (auto step : {actions.refreshPendingCount, actions.loadOwnTasksAndEvents, actions.refreshAppleItems}) {
        if (!current())
            co_return;
        co_await step();
    }
}

QCoro::Task<> MenuBarContentView::runScan()
{
    // A click during a scan does nothing; refresh also disables the button then.
    if (m_state.isScanning())
        co_return;
    // A copy, so scanNow stays valid if the view is destroyed during the await.
    ShellActions actions = m_actions;
    co_await actions.scanNow();
}

} // namespace velmo
