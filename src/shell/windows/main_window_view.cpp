/*
 * Builds the main window's content: a stack holding the tab widget and the recovery screen, plus
 * the review badge and the route dialog. follow runs on each change of the selected tab, the
 * pending count or the recovery flag. It syncs the stack page, the current tab and the badge from
 * the state, then calls followRoute. followRoute keeps at most one route dialog, builds it once
 * and retitles it for each question, and deletes it when no question is open or recovery starts.
 * Tab indices and MainTab values are cast into each other, so tabLabels must follow the enum's
 * order.
 */
#include "shell/windows/main_window_view.h"

#include "app_state/state/app_state.h"
#include "screens/common/style/symbols.h"
#include "screens/common/components/velmo_badge.h"
#include "shell/windows/main_window_screens.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

std::pair<QString, QString> routeButtonTitles(const QString &categoryName)
{
    // Example: "Calendar" gives ("Calendar", "Velmo Calendar"); "Work" gives ("Reminders", "Velmo
    // Work").
    return {categoryName == u"Calendar" ? u"Calendar"_s : u"Reminders"_s, u"Velmo "_s + categoryName};
}

namespace {

struct TabLabel
{
    MainTab tab;
    QString title;
    QStringView symbol;
};

// Array order sets the tab indices, which the code casts to and from MainTab.
const TabLabel tabLabels[] = {
    {MainTab::home, u"Velmo"_s, u"sun.max"},
    {MainTab::review, u"Review"_s, u"tray.full"},
    {MainTab::tasks, u"Tasks"_s, u"checklist"},
    {MainTab::calendar, u"Calendar"_s, u"calendar"},
    {MainTab::settings, u"Settings"_s, u"gearshape"},
};

} // namespace

MainWindowView::MainWindowView(AppState &state, ShellActions actions, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_actions(std::move(actions))
{
    setMinimumSize(640, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_tabs = new QTabWidget(m_stack);
    m_tabs->setDocumentMode(true);
    for (const TabLabel &label : tabLabels)
        m_tabs->addTab(makeMainScreen(label.tab, m_state, m_tabs), symbolIcon(label.symbol), label.title);
    // The badge starts under the view, not the tab bar; follow moves it onto the review tab once
    // there is at least one pending item.
    m_badge = new VelmoBadge(0, std::nullopt, this);
    m_badge->hide();
    m_recovery = makePasswordResetScreen(m_state, m_stack);
    m_stack->addWidget(m_tabs);
    m_stack->addWidget(m_recovery);

    // Index -1 means no current tab. Writing back only on a difference stops a loop, because the
    // state's change calls follow again.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && MainTab(index) != m_state.selectedMainTab())
            m_state.setSelectedMainTab(MainTab(index));
    });
    connect(&m_state, &AppState::selectedMainTabChanged, this, &MainWindowView::follow);
    connect(&m_state, &AppState::pendingCountChanged, this, &MainWindowView::follow);
    connect(&m_state, &AppState::isPasswordRecoveryChanged, this, &MainWindowView::follow);
    connect(&m_state, &AppState::askRouteChanged, this, &MainWindowView::followRoute);
    // Brings the new view up to date with the state before any signal arrives.
    follow();
    followRoute();
}

QPushButton *MainWindowView::routeButton(int index) const
{
    // nullptr while no dialog exists or for an index outside 0 to 2.
    return m_dialog && index >= 0 && index < m_routeButtons.size() ? m_routeButtons.at(index) : nullptr;
}

void MainWindowView::follow()
{
    const bool recovery = m_state.isPasswordRecovery();
    // Each recovery starts on a fresh screen with empty fields. The old one
    // may be inside its own button's click, so it goes later.
    if (recovery && !m_recoveryShown && m_recoveryUsed) {
        QWidget *old = m_recovery;
        m_recovery = makePasswordResetScreen(m_state, m_stack);
        // The new screen joins the stack before the old one leaves, and it is made current just
        // below.
        m_stack->addWidget(m_recovery);
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    m_recoveryUsed = m_recoveryUsed || recovery;
    m_recoveryShown = recovery;
    m_stack->setCurrentWidget(recovery ? m_recovery : static_cast<QWidget *>(m_tabs));
    // The blocker stops setCurrentIndex from feeding currentChanged back into the state.
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(int(m_state.selectedMainTab()));
    // The tab bar sizes the tab for its button, so a count of 0 takes the
    // button away rather than hiding it.
    const int pending = m_state.pendingCount();
    m_badge->setCount(pending);
    QTabBar *bar = m_tabs->tabBar();
    QWidget *shown = bar->tabButton(int(MainTab::review), QTabBar::RightSide);
    // Checking the current button avoids setting the badge again when it is already there.
    if (pending >= 1 && shown != m_badge) {
        bar->setTabButton(int(MainTab::review), QTabBar::RightSide, m_badge);
        m_badge->show();
    } else if (pending < 1 && shown) {
        bar->setTabButton(int(MainTab::review), QTabBar::RightSide, nullptr);
        // The detached badge is kept under the view, so it can be reused when the count rises
        // again.
        m_badge->setParent(this);
        m_badge->hide();
    }
    // Recovery hides the route question, so each recovery change re-evaluates it here.
    followRoute();
}

void MainWindowView::followRoute()
{
    const std::optional<AskRoute> &question = m_state.askRoute();
    // deleteLater, since this can run from inside the dialog's own rejected signal.
    if (!question || m_state.isPasswordRecovery()) {
        if (m_dialog) {
            m_shown.reset();
            m_dialog->deleteLater();
            m_dialog = nullptr;
            m_routeButtons.clear();
        }
        return;
    }
    // The same question, compared with AskRoute's ==, is already on screen: nothing changes.
    if (m_dialog && m_shown == question)
        return;
    // A new question replaces the one on screen.
    if (!m_dialog) {
        m_dialog = new QDialog(this);
        m_dialog->setWindowTitle(u"Where should this go?"_s);
        auto *column = new QVBoxLayout(m_dialog);
        auto *title = new QLabel(u"Where should this go?"_s, m_dialog);
        column->addWidget(title);
        // Three buttons: 0 for the calendar store, 1 for the program's own lists, 2 for Cancel.
        for (int i = 0; i < 3; ++i) {
            auto *button = new QPushButton(m_dialog);
            button->setAutoDefault(false);
            column->addWidget(button);
            m_routeButtons.append(button);
        }
        m_routeButtons.at(2)->setText(u"Cancel"_s);
        // Button 0 answers false and button 1 true, matching the order of routeButtonTitles.
        connect(m_routeButtons.at(0), &QPushButton::clicked, this, [this] { answer(false); });
        connect(m_routeButtons.at(1), &QPushButton::clicked, this, [this] { answer(true); });
        connect(m_routeButtons.at(2), &QPushButton::clicked, m_dialog, &QDialog::reject);
        // Any way of closing without a destination routes nothing.
        connect(m_dialog, &QDialog::rejected, this, [this] { m_state.setAskRoute(std::nullopt); });
    }
    m_shown = question;
    const auto [apple, velmo] = routeButtonTitles(question->category.name);
    m_routeButtons.at(0)->setText(apple);
    m_routeButtons.at(1)->setText(velmo);
    // open() does not block; for a question that replaces the shown one, the same dialog is opened
    // again with new titles.
    m_dialog->open();
}

void MainWindowView::answer(bool ownLists)
{
    // A second click after an answer, or a click with no question shown, does nothing.
    if (!m_shown)
        return;
    // The shown question goes to the answer before closing clears it.
    const AskRoute shown = *m_shown;
    m_shown.reset();
    // The returned task is not awaited; the action itself checks the id again before routing.
    m_actions.answerAskRoute(shown, ownLists);
    // The state's question is cleared only if it is still the one answered, so a newer question
    // stays open.
    if (m_state.askRoute() && m_state.askRoute()->id == shown.id)
        m_state.setAskRoute(std::nullopt);
}

} // namespace velmo
