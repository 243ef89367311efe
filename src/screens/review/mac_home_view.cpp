/*
 * Builds the Home column: a scroll area of stacked slots (header, degraded-filter banner, paused
 * banner, weather, digest, Velmo Plus sections, planning tools, queue summary and scan status),
 * each refilled wholesale by its own rebuild method through fill. AppState signals are wired so a
 * card is rebuilt only when a value it reads changes. Counts, the scan status line, extra loads,
 * scan starts and most sheets come from a Sources set of callbacks; stateSources makes one bound
 * to the state through a QPointer. Each non-spontaneous showing rebuilds the cards and runs
 * reloadHomeData, which awaits its load steps one at a time and stops once the view is gone or
 * hidden again. Static helpers turn counts, weather and delegations into the cards' texts.
 */
#include "screens/review/mac_home_view.h"

#include "app_state/rules/home_texts.h"
#include "app_state/state/app_state.h"
#include "extraction/ledgers/stall_rule.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "mac/mac_readiness.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/components/busy_indicator.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/components/plain_button.h"
#include "screens/common/components/rounded_panel.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/components/velmo_badge.h"
#include "screens/common/components/velmo_card.h"
#include "screens/common/components/velmo_section_header.h"
#include "screens/common/components/velmo_wordmark.h"
#include "screens/review/degraded_filter_banner.h"
#include "screens/review/logging_p.h"
#include "screens/review/velmo_plus_view.h"
#include "screens/review/velmo_view.h"
#include "screens/review/weather_forecast_section.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Upper bound, in pixels, for the expanded digest and Velmo Plus viewers, so an expanded card
// stays inside the scroll column instead of stretching it without limit.
constexpr int viewerMaxHeight = 640;

// Plain text format keeps names, locations and digest lines from being read as rich text markup;
// word wrap lets long lines fit the column's width.
QLabel *styled(const QString &text, TextStyle style, TextEmphasis emphasis = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    applyTextStyle(label, style, emphasis);
    return label;
}

// The symbol takes the same text style as the labels beside it, so both match in size and weight.
SymbolView *symbol(const QString &name, TextStyle style, TextEmphasis emphasis = {})
{
    auto *view = new SymbolView(name, 0);
    applyTextStyle(view, style, emphasis);
    return view;
}

// A zero-margin vertical container that the cards stack their contents in; the alignment is
// applied only when one is given, leaving the layout's default otherwise.
QWidget *column(int spacing, Qt::Alignment alignment = {})
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (alignment)
        layout->setAlignment(alignment);
    return widget;
}

// A flat horizontal rule in the quaternary tone, used between rows of the tools and queue cards
// and above the expanded forecast.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName(u"divider"_s);
    applyTone(line, TextTone::Quaternary);
    return line;
}

// True only for a present list with at least one item; an absent list and an empty list both count
// as nothing to show.
template<typename T>
bool nonEmpty(const std::optional<T> &list)
{
    return list && !list->isEmpty();
}

// Used both as the dialog's window title and in the log line when no sheet can be made; a value
// outside the listed cases falls through to an empty string.
QString sheetTitle(MacHomeView::Sheet sheet)
{
    switch (sheet) {
    case MacHomeView::Sheet::velmoPlus: return u"Velmo Plus"_s;
    case MacHomeView::Sheet::powerHour: return u"Power Hour"_s;
    case MacHomeView::Sheet::delegation: return u"Delegated"_s;
    case MacHomeView::Sheet::weeklyRecap: return u"Weekly recap"_s;
    case MacHomeView::Sheet::weekPlan: return u"Your week"_s;
    case MacHomeView::Sheet::statusQuery: return u"Status"_s;
    }
    return {};
}

} // namespace

MacHomeView::MacHomeView(AppState &state, QWidget *parent)
    : QScrollArea(parent)
    , m_state(state)
{
    setObjectName(u"macHomeView"_s);
    setWindowTitle(u"Home"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The slots are added in display order and each one keeps its place in the column; rebuilds
    // only swap what a slot holds, so cards never reorder.
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    m_header = addSlot(layout);
    m_banner = addSlot(layout);
    // The degraded-filter banner is placed once here; no rebuild method refills this slot.
    fill(m_banner, new DegradedFilterBanner);
    m_paused = addSlot(layout);
    m_weather = addSlot(layout);
    m_digest = addSlot(layout);
    m_customSections = addSlot(layout);
    m_tools = addSlot(layout);
    m_queue = addSlot(layout);
    m_status = addSlot(layout);
    // The trailing stretch keeps the cards packed at the top when they are shorter than the
    // viewport.
    layout->addStretch();
    setWidget(body);

    // Each card follows only what it reads: a scan publishes many progress
    // lines, and none of them is read here.
    AppState *s = &m_state;
    // A session change touches the greeting, the generate button's enabled state, the tools card
    // and the scan button's enabled state, so all four are rebuilt.
    connect(s, &AppState::sessionChanged, this, [this] {
        rebuildHeader();
        rebuildDigest();
        rebuildTools();
        rebuildQueue();
    });
    connect(s, &AppState::scanPausedChanged, this, &MacHomeView::rebuildPaused);
    // The pending count appears both in the paused banner's explanation and in the review row of
    // the queue card.
    connect(s, &AppState::pendingCountChanged, this, [this] {
        rebuildPaused();
        rebuildQueue();
    });
    // The weather card reads the weather itself and the coordinates it hands to the forecast
    // section, so any of the three rebuilds it.
    for (auto signal : {&AppState::homeWeatherChanged, &AppState::weatherLatChanged, &AppState::weatherLonChanged})
        connect(s, signal, this, &MacHomeView::rebuildWeather);
    connect(s, &AppState::currentVelmoChanged, this, [this] {
        rebuildDigest();
        rebuildCustomSections();
    });
    connect(s, &AppState::velmoBusyChanged, this, &MacHomeView::rebuildDigest);
    // The queue card reads the scanning flag, the scan problem (Full Disk Access or last error)
    // and the task and event counts the sources derive from the state's own and Apple items.
    for (auto signal : {&AppState::isScanningChanged, &AppState::needsFDAChanged, &AppState::lastScanErrorChanged,
                        &AppState::velmoTasksChanged, &AppState::velmoEventsChanged, &AppState::appleRemindersChanged,
                        &AppState::appleEventsChanged})
        connect(s, signal, this, &MacHomeView::rebuildQueue);
    for (auto signal : {&AppState::isScanningChanged, &AppState::lastScanAtChanged, &AppState::lastScanErrorChanged,
                        &AppState::lastScanSummaryChanged, &AppState::lastScanFoundChanged,
                        &AppState::lastScanHadErrorsChanged})
        connect(s, signal, this, &MacHomeView::rebuildStatus);

    // At this point m_sources is still empty, so the queue shows zero counts and the status reads
    // "No scan yet." until setSources rebuilds those two cards.
    rebuildAll();
    // Fresh until the event loop turns: a showing before then, as the main
    // window opens, finds nothing to read afresh.
    m_columnFresh = true;
    // The queued call runs only after control returns to the event loop; a showEvent that arrives
    // before then finds the flag set and skips a second full rebuild of cards that were just
    // built.
    QMetaObject::invokeMethod(this, [this] { m_columnFresh = false; }, Qt::QueuedConnection);
}

namespace {

// The QPointer is taken by value, so it lives in the coroutine frame; if the state is gone before
// the step runs, the task finishes at once without calling the member load.
QCoro::Task<> runStateLoad(QPointer<AppState> state, QCoro::Task<> (AppState::*load)())
{
    if (state)
        co_await (state.data()->*load)();
}

// The snapshot save is synchronous; the co_return makes this a coroutine so it fits the list of
// awaited steps after the loads.
QCoro::Task<> saveSnapshot(QPointer<AppState> state)
{
    if (state)
        state->saveWidgetSnapshot();
    co_return;
}

} // namespace

// Each callback holds its own QPointer copy and falls back to 0 or an empty optional once the
// state is destroyed, so the view can outlive the state without dangling calls. scanNow and
// makeSheet are left unset in the set made here.
MacHomeView::Sources MacHomeView::stateSources(AppState &state)
{
    const QPointer<AppState> guarded(&state);
    Sources sources;
    sources.tasksDueToday = [guarded] { return guarded ? int(guarded->todayTaskRows().size()) : 0; };
    sources.eventsToday = [guarded] { return guarded ? guarded->todayEventCount() : 0; };
    sources.lastScanStatusLine = [guarded] {
        return guarded ? guarded->lastScanStatusLine() : std::optional<QString>();
    };
    // Each step is a plain function returning the state's own task, so no
    // coroutine frame refers to a lambda that may be gone when it resumes.
    sources.moreLoads = {
        [guarded] { return runStateLoad(guarded, &AppState::loadOwnTasksAndEvents); },
        [guarded] { return runStateLoad(guarded, &AppState::refreshAppleItems); },
        [guarded] { return runStateLoad(guarded, &AppState::refreshHomeWeather); },
        [guarded] { return saveSnapshot(guarded); },
    };
    return sources;
}

// Only the queue and status cards read the sources' counts and status line, so only they are
// rebuilt; scanNow and makeSheet are read when a button is pressed.
void MacHomeView::setSources(Sources sources)
{
    m_sources = std::move(sources);
    rebuildQueue();
    rebuildStatus();
}

// A sheet is in m_openSheets from openSheet until its dialog finishes; each finish removes a
// single occurrence.
bool MacHomeView::isSheetShown(Sheet sheet) const
{
    return m_openSheets.contains(sheet);
}

// Each slot is an empty zero-margin container whose own layout holds at most the one card that
// fill puts there.
QWidget *MacHomeView::addSlot(QVBoxLayout *column)
{
    auto *slot = new QWidget;
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(slot);
    return slot;
}

// Replaces whatever the slot holds with content; a null content leaves the slot empty and hidden.
void MacHomeView::fill(QWidget *slot, QWidget *content)
{
    // Deleted later: the press that asked for the rebuild may come from
    // inside it.
    QLayout *layout = slot->layout();
    clearLayoutLater(layout);
    // An absent card takes no space.
    slot->setVisible(content != nullptr);
    if (content) {
        layout->addWidget(content);
        // Shown now, not on the next turn of the event loop.
        content->show();
    }
}

void MacHomeView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Spontaneous shows come from the window system, such as a window being restored, and do not
    // count as the user opening Home, so they neither rebuild nor reload.
    if (event->spontaneous())
        return;
    // The settings and the clock are read afresh at each showing but the
    // first one in the turn the column was made.
    if (!m_columnFresh)
        rebuildAll();
    // Cleared here as well, so a second showing within the same event-loop turn does rebuild.
    m_columnFresh = false;
    // What the column opens with, for the trail: the lines the tray panel
    // and the tasks tab must agree with.
    const int tasks = m_sources.tasksDueToday ? m_sources.tasksDueToday() : 0;
    debugLog(u"Home: "_s + countLine(tasks, u" task"_s, u" due today"_s) + u" · "_s + scanStatusLine());
    // Bound to this showing: a later hide bumps m_showing, and the reload stops before its next
    // step instead of loading for a view no longer shown.
    reloadHomeData(true);
}

// m_showing works as a generation number; only non-spontaneous hides advance it, matching the
// shows that showEvent acts on.
void MacHomeView::hideEvent(QHideEvent *event)
{
    QScrollArea::hideEvent(event);
    if (!event->spontaneous())
        ++m_showing;
}

// Runs the steps strictly one after another: the latest digest, the pending count, then the
// sources' extra loads in their order. The stop check runs before each step, never during one, so
// a step already awaited always completes.
QCoro::Task<> MacHomeView::reloadHomeData(bool boundToShowing)
{
    QPointer<MacHomeView> self(this);
    const int showing = m_showing;
    // Captured by reference, but self, showing and boundToShowing live in the coroutine frame, so
    // the references hold across suspensions; self is checked first because the view may be
    // deleted while a step is awaited. Example: a reload starts with m_showing at 3 and the view
    // is hidden during the digest load; m_showing becomes 4 and the loop returns before refreshing
    // the pending count.
    const auto stopped = [&] { return !self || (boundToShowing && self->m_showing != showing); };
    AppState *state = &m_state;
    QList<std::function<QCoro::Task<>()>> steps{[state] { return state->loadLatestDigest(); },
                                                [state] { return state->refreshPendingCount(); }};
    // With stateSources these run after the two core loads: own tasks and events, Apple items,
    // home weather, then the snapshot save.
    steps += m_sources.moreLoads;
    for (const auto &step : steps) {
        if (stopped())
            co_return;
        co_await step();
    }
}

void MacHomeView::rebuildAll()
{
    // Same order as the slots in the column; each rebuild fills only its own slot, so the order
    // does not change the result.
    rebuildHeader();
    rebuildPaused();
    rebuildWeather();
    rebuildDigest();
    rebuildCustomSections();
    rebuildTools();
    rebuildQueue();
    rebuildStatus();
}

// ---- header, banners, weather ---------------------------------------------

void MacHomeView::rebuildHeader()
{
    QWidget *header = column(8);
    header->setObjectName(u"homeHeader"_s);
    auto *top = new QHBoxLayout;
    top->addWidget(new VelmoWordmark);
    top->addStretch();
    auto *refresh = new QToolButton;
    refresh->setObjectName(u"homeRefresh"_s);
    refresh->setAutoRaise(true);
    refresh->setIcon(symbolIcon(u"arrow.clockwise"_s));
    refresh->setToolTip(u"Refresh"_s);
    refresh->setAccessibleName(u"Refresh"_s);
    // The refresh button runs the same load sequence as a showing, through the call's other form.
    connect(refresh, &QToolButton::clicked, this, [this] { reloadHomeData(); });
    top->addWidget(refresh);
    qobject_cast<QVBoxLayout *>(header->layout())->addLayout(top);

    QWidget *texts = column(2);
    // The clock is read when the header is built, which is why showEvent rebuilds: a column left
    // open from morning greets correctly when shown again in the evening.
    QLabel *hello = styled(greeting(Clock::current().localNow(), m_state.userDisplayName()), TextStyle::Title,
                           {QFont::Bold});
    hello->setObjectName(u"homeGreeting"_s);
    applyAccentTone(hello);
    texts->layout()->addWidget(hello);
    QLabel *date = styled(todayHeaderText(), TextStyle::Subheadline);
    applyTone(date, TextTone::Secondary);
    texts->layout()->addWidget(date);
    header->layout()->addWidget(texts);
    fill(m_header, header);
}

void MacHomeView::rebuildPaused()
{
    if (!m_state.scanPaused()) {
        fill(m_paused, nullptr);
        return;
    }
    // The panel's colour is derived from the palette it is given: the system orange at 12%
    // opacity, which keeps the warning tint readable on light and dark palettes.
    auto *panel = new RoundedPanel(
        [](const QPalette &palette) { return withOpacity(systemColor(SystemColor::Orange, palette), 0.12); }, 12, 12, 8);
    panel->setObjectName(u"pausedBanner"_s);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    SymbolView *icon = symbol(u"desktopcomputer.trianglebadge.exclamationmark"_s, TextStyle::Callout);
    applyColorTone(icon, SystemColor::Orange);
    title->addWidget(icon);
    title->addWidget(styled(u"Scanning paused"_s, TextStyle::Callout, {QFont::Bold}));
    title->addStretch();
    qobject_cast<QVBoxLayout *>(panel->layout())->addLayout(title);
    // The explanation repeats the pending count, which is why pendingCountChanged rebuilds this
    // banner too.
    QLabel *text = styled(pausedExplanation(m_state.pendingCount()), TextStyle::Caption);
    text->setObjectName(u"pausedExplanation"_s);
    applyTone(text, TextTone::Secondary);
    panel->layout()->addWidget(text);
    // The doubled ampersand shows as a single "&"; one alone would mark a keyboard mnemonic.
    auto *resume = new QPushButton(u"Resume && scan now"_s);
    resume->setObjectName(u"resumeScan"_s);
    resume->setDefault(true);
    applyTextStyle(resume, TextStyle::Caption);
    // The resume button asks for a manual scan, unlike the queue card's "Scan now", which passes
    // false.
    connect(resume, &QPushButton::clicked, this, [this] { startScan(true); });
    panel->layout()->addWidget(resume);
    panel->layout()->setAlignment(resume, Qt::AlignLeft);
    fill(m_paused, panel);
}

void MacHomeView::rebuildWeather()
{
    const std::optional<VelmoWeather> &weather = m_state.homeWeather();
    // Settings are loaded fresh on every rebuild, so turning weather off takes effect at the next
    // rebuild, such as the next showing; with no weather loaded the card is hidden rather than
    // shown empty.
    if (!VelmoSettings::load().showWeather || !weather) {
        fill(m_weather, nullptr);
        return;
    }
    QWidget *content = column(0);
    auto *button = new PlainButton(14);
    button->setObjectName(u"weatherButton"_s);
    auto *icon = new SymbolView(weatherSymbolName(weather->summary), 28);
    icon->setObjectName(u"weatherSymbol"_s);
    applyAccentTone(icon);
    button->addToRow(icon);
    QWidget *texts = column(2);
    QLabel *place = styled(weather->location, TextStyle::Subheadline, {QFont::DemiBold});
    texts->layout()->addWidget(place);
    QLabel *detail = styled(weatherDetailLine(*weather), TextStyle::Subheadline);
    detail->setObjectName(u"weatherDetail"_s);
    applyTone(detail, TextTone::Secondary);
    texts->layout()->addWidget(detail);
    button->addToRow(texts, 1);
    // The current temperature is optional; without it the row shows only the icon, texts and
    // chevron.
    if (weather->currentF) {
        auto *now = new QLabel(u"%1°"_s.arg(*weather->currentF));
        now->setObjectName(u"weatherNow"_s);
        QFont big = now->font();
        big.setPointSizeF(24);
        big.setWeight(QFont::Light);
        now->setFont(big);
        button->addToRow(now);
    }
    SymbolView *chevron = symbol(m_showForecast ? u"chevron.up"_s : u"chevron.down"_s, TextStyle::Caption, {QFont::Bold});
    applyTone(chevron, TextTone::Tertiary);
    button->addToRow(chevron);
    // Queued so the rebuild, which replaces this very button, runs after the click has finished
    // being delivered; the flag flips first so the rebuilt card shows the new chevron.
    connect(button, &QAbstractButton::clicked, this, [this] {
        m_showForecast = !m_showForecast;
        rebuildWeather();
    }, Qt::QueuedConnection);
    content->layout()->addWidget(button);
    if (m_showForecast) {
        QFrame *line = divider();
        content->layout()->addItem(new QSpacerItem(0, 10));
        content->layout()->addWidget(line);
        content->layout()->addItem(new QSpacerItem(0, 10));
        // The forecast section is created only while expanded, with the coordinates current at
        // rebuild time.
        auto *forecast = new WeatherForecastSection(m_state.weatherLat(), m_state.weatherLon());
        content->layout()->addWidget(forecast);
    }
    auto *card = new VelmoCard(content, false, 16);
    card->setObjectName(u"weatherCard"_s);
    fill(m_weather, card);
}

// ---- digest and custom sections --------------------------------------------

void MacHomeView::rebuildDigest()
{
    const std::optional<VelmoContent> &digest = m_state.currentVelmo();
    const bool busy = m_state.velmoBusy();
    QWidget *content = column(10);

    auto *header = new PlainButton(6);
    header->setObjectName(u"digestHeader"_s);
    header->addToRow(new VelmoSectionHeader(u"Morning Velmo"_s, true, u"sun.max.fill"_s));
    header->row()->addStretch();
    if (busy)
        header->addToRow(busyIndicator());
    SymbolView *chevron = symbol(m_velmoExpanded ? u"chevron.up"_s : u"chevron.down"_s, TextStyle::Caption, {QFont::Bold});
    applyTone(chevron, TextTone::Secondary);
    header->addToRow(chevron);
    connect(header, &QAbstractButton::clicked, this, [this] {
        m_velmoExpanded = !m_velmoExpanded;
        rebuildDigest();
    }, Qt::QueuedConnection);
    content->layout()->addWidget(header);

    // Without a digest the card offers generation; the button is enabled only with a session and
    // while no generation is running.
    if (!digest) {
        QLabel *prompt = styled(u"No velmo yet — generate your morning velmo."_s, TextStyle::Subheadline);
        applyTone(prompt, TextTone::Secondary);
        content->layout()->addWidget(prompt);
        auto *generate = new QPushButton(symbolIcon(u"sun.max"_s), busy ? u"Generating…"_s : u"Generate velmo"_s);
        generate->setObjectName(u"generateVelmo"_s);
        generate->setEnabled(!busy && m_state.session());
        connect(generate, &QPushButton::clicked, this, &MacHomeView::startGenerate);
        content->layout()->addWidget(generate);
        content->layout()->setAlignment(generate, Qt::AlignLeft);
    } else {
        if (m_velmoExpanded) {
            // The core mode shows the main digest; the Velmo Plus card shows the same content in
            // plus mode.
            auto *viewer = new VelmoView(*digest, false, false, VelmoView::Mode::core);
            viewer->setMaximumHeight(viewerMaxHeight);
            content->layout()->addWidget(viewer);
        } else {
            QLabel *line = styled(collapsedDigestLine(*digest), TextStyle::Subheadline);
            line->setObjectName(u"collapsedDigestLine"_s);
            applyTone(line, TextTone::Secondary);
            // The collapsed line is capped at two lines of the current font, so longer text is cut
            // off instead of growing the card.
            line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2);
            content->layout()->addWidget(line);
        }
        auto *regenerate = new QToolButton;
        regenerate->setObjectName(u"regenerateVelmo"_s);
        regenerate->setAutoRaise(true);
        regenerate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        regenerate->setIcon(symbolIcon(u"arrow.clockwise"_s));
        regenerate->setText(u"Regenerate"_s);
        applyTextStyle(regenerate, TextStyle::Caption);
        applyAccentTone(regenerate);
        // Signed out it stays enabled: the state refuses and logs.
        regenerate->setEnabled(!busy);
        connect(regenerate, &QToolButton::clicked, this, &MacHomeView::startGenerate);
        content->layout()->addWidget(regenerate);
        content->layout()->setAlignment(regenerate, Qt::AlignRight);
    }
    // The digest card is rebuilt on currentVelmoChanged and velmoBusyChanged, so the busy
    // indicator and the button texts follow the state.
    auto *card = new VelmoCard(content, true, 16);
    card->setObjectName(u"digestCard"_s);
    fill(m_digest, card);
}

void MacHomeView::rebuildCustomSections()
{
    const VelmoSettings settings = VelmoSettings::load();
    // Shown only with the premium preview on and a digest that has extra sections; both are
    // rechecked on every rebuild.
    if (!settings.premiumPreviewEnabled || !hasExtraDigestContent(m_state.currentVelmo())) {
        fill(m_customSections, nullptr);
        return;
    }
    QWidget *content = column(10);
    auto *header = new QHBoxLayout;
    auto *toggle = new PlainButton(6);
    toggle->setObjectName(u"customSectionsHeader"_s);
    toggle->addToRow(new VelmoSectionHeader(u"Velmo Plus"_s, true, u"sparkles"_s));
    toggle->row()->addStretch();
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        m_velmoPlusExpanded = !m_velmoPlusExpanded;
        rebuildCustomSections();
    }, Qt::QueuedConnection);
    header->addWidget(toggle, 1);
    auto *manage = new QToolButton;
    manage->setObjectName(u"manageCustomSections"_s);
    manage->setAutoRaise(true);
    manage->setText(u"Manage"_s);
    applyTextStyle(manage, TextStyle::Caption);
    applyAccentTone(manage);
    // The Velmo Plus sheet is made by openSheet itself, so Manage works even when the sources
    // provide no makeSheet.
    connect(manage, &QToolButton::clicked, this, [this] { openSheet(Sheet::velmoPlus); });
    header->addWidget(manage);
    // A plain image: clicking it does nothing.
    SymbolView *chevron = symbol(m_velmoPlusExpanded ? u"chevron.up"_s : u"chevron.down"_s, TextStyle::Caption,
                                 {QFont::Bold});
    applyTone(chevron, TextTone::Secondary);
    header->addWidget(chevron);
    qobject_cast<QVBoxLayout *>(content->layout())->addLayout(header);
    if (m_velmoPlusExpanded) {
        // currentVelmo is present here, since hasExtraDigestContent returns false for an absent
        // digest and the card returned early in that case.
        auto *viewer = new VelmoView(*m_state.currentVelmo(), false, false, VelmoView::Mode::plus);
        viewer->setMaximumHeight(viewerMaxHeight);
        content->layout()->addWidget(viewer);
    }
    auto *card = new VelmoCard(content, true, 16);
    card->setObjectName(u"customSectionsCard"_s);
    fill(m_customSections, card);
}

void MacHomeView::startGenerate()
{
    // Works through the state; the digest card learns of progress through velmoBusyChanged and
    // currentVelmoChanged.
    m_state.generateVelmoNow();
}

// ---- planning tools ---------------------------------------------------------

void MacHomeView::rebuildTools()
{
    const VelmoSettings settings = VelmoSettings::load();
    // The tools card needs both the premium preview setting and the state's chief-of-staff flag;
    // without either the slot stays empty.
    if (!settings.premiumPreviewEnabled || !m_state.chiefOfStaffEnabled()) {
        fill(m_tools, nullptr);
        return;
    }
    // An unreadable ledger loads as empty.
    const QList<Delegation> open = openDelegations(Delegation::loadAll());
    // Stalled counts only open delegations, so a finished one never shows as stalled however old
    // it is.
    const int stalled = stalledDelegationCount(open, Clock::current().now());

    QWidget *content = column(10);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    SymbolView *icon = symbol(u"person.badge.clock"_s, TextStyle::Subheadline);
    applyAccentTone(icon);
    title->addWidget(icon);
    QLabel *text = styled(u"Chief of staff"_s, TextStyle::Subheadline, {QFont::Bold});
    applyAccentTone(text);
    title->addWidget(text);
    title->addStretch();
    qobject_cast<QVBoxLayout *>(content->layout())->addLayout(title);

    struct Row
    {
        QString symbol;
        QString title;
        QString subtitle;
        Sheet sheet;
    };
    // The row order here is the order shown; only the delegation subtitle is computed, the rest
    // are fixed texts.
    const Row rows[] = {
        {u"bolt.fill"_s, u"Power Hour"_s, u"Got 20 minutes? Get a context-fit plan from your tasks"_s, Sheet::powerHour},
        {u"person.2.badge.gearshape"_s, u"Delegated"_s, delegationSubtitle(int(open.size()), stalled), Sheet::delegation},
        {u"calendar.badge.clock"_s, u"Weekly recap"_s, u"What you caught, closed, and what slipped this week"_s,
         Sheet::weeklyRecap},
        {u"calendar"_s, u"Your week"_s, u"A forward look — tasks, events, commitments & waiting-ons"_s, Sheet::weekPlan},
        {u"questionmark.bubble"_s, u"Status"_s, u"“Where do things stand with …?” — ask about a person or job"_s,
         Sheet::statusQuery},
    };
    bool first = true;
    for (const Row &row : rows) {
        if (!first)
            content->layout()->addWidget(divider());
        first = false;
        auto *button = new PlainButton(14);
        button->setObjectName(u"toolRow"_s);
        button->setAccessibleName(row.title);
        SymbolView *rowIcon = symbol(row.symbol, TextStyle::Title3);
        rowIcon->setFixedWidth(26);
        applyAccentTone(rowIcon);
        button->addToRow(rowIcon);
        QWidget *texts = column(2);
        texts->layout()->addWidget(styled(row.title, TextStyle::Subheadline, {QFont::DemiBold}));
        QLabel *subtitle = styled(row.subtitle, TextStyle::Caption);
        subtitle->setObjectName(u"toolSubtitle"_s);
        // The delegation subtitle turns orange when at least one open delegation is stalled,
        // drawing attention before the sheet is opened.
        if (row.sheet == Sheet::delegation && stalled > 0)
            applyColorTone(subtitle, SystemColor::Orange);
        else
            applyTone(subtitle, TextTone::Secondary);
        texts->layout()->addWidget(subtitle);
        button->addToRow(texts, 1);
        // The badge shows the number of open delegations and is omitted when there are none.
        if (row.sheet == Sheet::delegation && !open.isEmpty()) {
            auto *badge = new VelmoBadge(open.size());
            badge->setObjectName(u"delegationBadge"_s);
            button->addToRow(badge);
        }
        SymbolView *chevron = symbol(u"chevron.right"_s, TextStyle::Caption, {QFont::Bold});
        applyTone(chevron, TextTone::Tertiary);
        button->addToRow(chevron);
        // The sheet is captured by value, since row is a loop variable that does not outlive the
        // loop.
        connect(button, &QAbstractButton::clicked, this, [this, sheet = row.sheet] { openSheet(sheet); });
        content->layout()->addWidget(button);
    }
    auto *card = new VelmoCard(content, false, 16);
    card->setObjectName(u"toolsCard"_s);
    fill(m_tools, card);
}

void MacHomeView::openSheet(Sheet sheet)
{
    QDialog *dialog = nullptr;
    if (sheet == Sheet::velmoPlus) {
        const std::optional<VelmoContent> &digest = m_state.currentVelmo();
        // With no digest the Velmo Plus sheet gets an empty list instead of failing.
        dialog = new VelmoPlusView(digest ? digest->onYourPlate : QStringList{}, this);
    } else if (m_sources.makeSheet) {
        dialog = m_sources.makeSheet(sheet, this);
    }
    if (!dialog) {
        // Every row has its sheet: a host that cannot make one is a mistake
        // of the program, not something to show.
        qCCritical(lcScreensReview).noquote() << "no sheet made for" << sheetTitle(sheet);
        return;
    }
    dialog->setWindowTitle(sheetTitle(sheet));
    // The dialog deletes itself when closed, so the view keeps no pointer to it; the finished
    // connection is the only cleanup.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    new ModalCloseButton(dialog);
    // Recorded before the dialog opens so isSheetShown is already true for listeners of
    // sheetOpened.
    m_openSheets.append(sheet);
    connect(dialog, &QDialog::finished, this, [this, sheet] {
        m_openSheets.removeOne(sheet);
        // The delegation list may have changed the ledger.
        rebuildTools();
    });
    dialog->open();
    // Emitted after open, so a listener receives a dialog that is already shown and modal.
    emit sheetOpened(sheet, dialog);
}

// ---- queue summary and scan status ------------------------------------------

bool MacHomeView::scanProblem() const
{
    // A scan problem is either missing Full Disk Access or a recorded last-scan error; the review
    // row's subtitle and warning colour depend on it.
    return m_state.needsFDA() || m_state.lastScanError().has_value();
}

QWidget *MacHomeView::queueRow(const QString &symbolName, const QString &title, const QString &subtitle, bool warning,
                               int count, MainTab tab)
{
    auto *button = new PlainButton(14);
    button->setObjectName(u"queueRow"_s);
    button->setAccessibleName(title);
    // Vertical margins give each row a taller click target than its text alone.
    button->row()->setContentsMargins(0, 10, 0, 10);
    SymbolView *icon = symbol(symbolName, TextStyle::Title3);
    icon->setFixedWidth(28);
    applyAccentTone(icon);
    button->addToRow(icon);
    QWidget *texts = column(2);
    texts->layout()->addWidget(styled(title, TextStyle::Subheadline, {QFont::DemiBold}));
    QLabel *sub = styled(subtitle, TextStyle::Caption);
    sub->setObjectName(u"queueSubtitle"_s);
    if (warning)
        applyColorTone(sub, SystemColor::Orange);
    else
        applyTone(sub, TextTone::Secondary);
    texts->layout()->addWidget(sub);
    button->addToRow(texts, 1);
    // A zero count shows no badge, so an empty row reads as plain text with its chevron.
    if (count > 0)
        button->addToRow(new VelmoBadge(count));
    SymbolView *chevron = symbol(u"chevron.right"_s, TextStyle::Caption, {QFont::Bold});
    applyTone(chevron, TextTone::Tertiary);
    button->addToRow(chevron);
    // Clicking records the tab first and then asks the state to switch, so the switch acts on the
    // tab just set.
    connect(button, &QAbstractButton::clicked, this, [this, tab] {
        m_state.setSelectedMainTab(tab);
        m_state.selectTab();
    });
    return button;
}

void MacHomeView::rebuildQueue()
{
    // Without sources the counts read as zero, as on the first build before setSources.
    const int tasks = m_sources.tasksDueToday ? m_sources.tasksDueToday() : 0;
    const int events = m_sources.eventsToday ? m_sources.eventsToday() : 0;
    const int pending = m_state.pendingCount();
    const bool problem = scanProblem();
    // Full Disk Access is asked for separately from scanProblem, so the review subtitle can tell a
    // missing permission apart from a failed scan.
    const bool fdaMissing = m_state.readinessIssues().contains(MacReadiness::Issue::fdaMissing());

    QWidget *content = column(0);
    content->layout()->addWidget(queueRow(u"checklist"_s, countLine(tasks, u" task"_s, u" due today"_s),
                                          u"Velmoed + Reminders"_s, false, tasks, MainTab::tasks));
    content->layout()->addWidget(divider());
    content->layout()->addWidget(queueRow(u"calendar"_s, countLine(events, u" event"_s, u" today"_s),
                                          u"Velmoed + Calendar"_s, false, events, MainTab::calendar));
    content->layout()->addWidget(divider());
    content->layout()->addWidget(queueRow(u"tray.full.fill"_s, countLine(pending, u" item"_s, u" to review"_s),
                                          reviewSubtitle(pending, problem, fdaMissing), pending == 0 && problem,
                                          pending, MainTab::review));
    content->layout()->addWidget(divider());

    const bool scanning = m_state.isScanning();
    auto *scan = new PlainButton(8);
    scan->setObjectName(u"scanNow"_s);
    scan->row()->setContentsMargins(0, 10, 0, 10);
    if (scanning) {
        scan->addToRow(busyIndicator());
    } else {
        SymbolView *icon = symbol(u"arrow.clockwise"_s, TextStyle::Subheadline, {QFont::DemiBold});
        applyAccentTone(icon);
        scan->addToRow(icon);
    }
    QLabel *label = styled(scanning ? u"Scanning…"_s : u"Scan now"_s, TextStyle::Subheadline, {QFont::DemiBold});
    label->setWordWrap(false);
    applyAccentTone(label);
    scan->addToRow(label);
    scan->row()->addStretch();
    scan->setAccessibleName(label->text());
    // Disabled while a scan runs and when signed out; the label switches to "Scanning…" and the
    // icon to a busy indicator in the same rebuild.
    scan->setEnabled(!scanning && m_state.session());
    // Not a manual request: no cooldown, and nothing while scanning is paused.
    connect(scan, &QAbstractButton::clicked, this, [this] { startScan(false); });
    content->layout()->addWidget(scan);

    auto *card = new VelmoCard(content, false, 16);
    card->setObjectName(u"queueCard"_s);
    fill(m_queue, card);
}

QString MacHomeView::scanStatusLine() const
{
    const std::optional<QString> line =
        m_sources.lastScanStatusLine ? m_sources.lastScanStatusLine() : std::optional<QString>();
    // Both a missing source and a source with no line yet fall back to "No scan yet."
    return line.value_or(u"No scan yet."_s);
}

void MacHomeView::rebuildStatus()
{
    QLabel *status = styled(scanStatusLine(), TextStyle::Caption);
    status->setObjectName(u"scanStatus"_s);
    // Centered under the queue card with a small top margin; the whole label is replaced on every
    // rebuild.
    status->setAlignment(Qt::AlignHCenter);
    status->setContentsMargins(0, 4, 0, 0);
    applyTone(status, TextTone::Secondary);
    fill(m_status, status);
}

void MacHomeView::startScan(bool manual)
{
    // Without an attached scanner the request is logged and dropped, so both the resume and scan
    // buttons do nothing visible.
    if (!m_sources.scanNow) {
        qCInfo(lcScreensReview) << "no scanner attached; scan request dropped";
        return;
    }
    m_sources.scanNow(manual);
}

// ---- texts ------------------------------------------------------------------

QString MacHomeView::greeting(const QDateTime &localNow, const QString &displayName)
{
    // Hours before 12 are morning, 12 to 17 afternoon, 18 and later evening. Example: 17:59 gives
    // "Good afternoon", 18:00 "Good evening".
    const int hour = localNow.time().hour();
    QString text = hour < 12 ? u"Good morning"_s : hour < 18 ? u"Good afternoon"_s : u"Good evening"_s;
    // An empty display name leaves the greeting without a trailing comma.
    if (!displayName.isEmpty())
        text += u", "_s + displayName;
    return text;
}

QString MacHomeView::countLine(int count, const QString &noun, const QString &tail)
{
    // Adds "s" for every count but 1. Example: 1 with " task" and " due today" gives "1 task due
    // today"; 0 gives "0 tasks due today".
    return QString::number(count) + noun + (count == 1 ? QString() : u"s"_s) + tail;
}

QString MacHomeView::pausedExplanation(int pendingCount)
{
    // Example: 2 pending gives "… — 2 items waiting. It resumes automatically …".
    return u"Velmo paused scanning after a few quiet days — "_s + countLine(pendingCount, u" item"_s, u" waiting."_s)
           + u" It resumes automatically when you're back, or resume now."_s;
}

QString MacHomeView::weatherDetailLine(const VelmoWeather &weather)
{
    QStringList parts{weather.summary};
    // High and low appear only when both are known; a 0% or missing precipitation chance is left
    // out. Example: "Sunny" with high 70, low 55 and 0% gives "Sunny · H70° L55°".
    if (weather.highF && weather.lowF)
        parts.append(u"H%1° L%2°"_s.arg(*weather.highF).arg(*weather.lowF));
    if (weather.precipChance && *weather.precipChance > 0)
        parts.append(u"%1% precip"_s.arg(*weather.precipChance));
    return parts.join(u" · "_s);
}

QString MacHomeView::weatherSymbolName(const QString &summary)
{
    struct Rule
    {
        QStringList words;
        QString symbol;
    };
    // Rules are tried in this order and the first word found anywhere in the summary wins, so the
    // order matters. Example: "Thunderstorms with rain" matches "rain" before "storm" and gets the
    // rain symbol; "Partly cloudy" matches "cloud".
    static const Rule rules[] = {
        {{u"rain"_s, u"shower"_s, u"drizzle"_s}, u"cloud.rain.fill"_s},
        {{u"snow"_s}, u"cloud.snow.fill"_s},
        {{u"storm"_s, u"thunder"_s}, u"cloud.bolt.rain.fill"_s},
        {{u"cloud"_s, u"overcast"_s}, u"cloud.fill"_s},
        {{u"fog"_s, u"haze"_s}, u"cloud.fog.fill"_s},
        {{u"clear"_s, u"sun"_s}, u"sun.max.fill"_s},
    };
    // Matching is case-insensitive and by substring, so "Sunny" matches "sun" and "Showers"
    // matches "shower".
    const QString lower = summary.toLower();
    for (const Rule &rule : rules) {
        for (const QString &word : rule.words) {
            if (lower.contains(word))
                return rule.symbol;
        }
    }
    // A summary matching none of the rules, including an empty one, gets the mixed cloud-and-sun
    // symbol.
    return u"cloud.sun.fill"_s;
}

QString MacHomeView::collapsedDigestLine(const VelmoContent &content)
{
    // A digest with no news gets a generic ready line instead of a count.
    if (content.news.isEmpty())
        return u"Your velmo is ready."_s;
    return QString::number(content.news.size()) + u" headlines"_s;
}

bool MacHomeView::hasExtraDigestContent(const std::optional<VelmoContent> &content)
{
    if (!content)
        return false;
    // Sports counts only when it has big stories; each other section counts when present with at
    // least one item. Any one of them is enough to show the Velmo Plus card.
    return (content->sports && !content->sports->bigStories.isEmpty()) || nonEmpty(content->stocks)
           || nonEmpty(content->bets) || nonEmpty(content->velmoPlus) || nonEmpty(content->commitmentsDue)
           || nonEmpty(content->waitingOn);
}

QString MacHomeView::reviewSubtitle(int pendingCount, bool scanProblem, bool fdaMissing)
{
    // Pending items take precedence: with anything to review the subtitle ignores scan problems.
    if (pendingCount != 0)
        return u"Triage your queue"_s;
    if (!scanProblem)
        return u"You're all caught up"_s;
    // Among problems, missing Full Disk Access is named first; any other problem is reported as an
    // unfinished scan.
    if (fdaMissing)
        return u"Can't read Messages — make the Messages database readable"_s;
    return u"Last scan didn't finish"_s;
}

QList<Delegation> MacHomeView::openDelegations(const QList<Delegation> &ledger)
{
    QList<Delegation> open;
    for (const Delegation &delegation : ledger) {
        // A delegation with no done time is open; the ledger's order is kept.
        if (!delegation.doneAt)
            open.append(delegation);
    }
    return open;
}

int MacHomeView::stalledDelegationCount(const QList<Delegation> &open, const QDateTime &now)
{
    // Each open delegation is judged by its creation time against now, using the shared stall
    // rule.
    return int(std::count_if(open.cbegin(), open.cend(), [&](const Delegation &delegation) {
        return isStalled(delegation.createdAt, now);
    }));
}

QString MacHomeView::delegationSubtitle(int open, int stalled)
{
    // Example: 4 open with 1 stalled gives "1 stalled · 4 waiting on them"; 4 open with none
    // stalled gives "4 waiting on them".
    if (open == 0)
        return u"Track what you've handed off"_s;
    if (stalled == 0)
        return u"%1 waiting on them"_s.arg(open);
    return u"%1 stalled · %2 waiting on them"_s.arg(stalled).arg(open);
}

} // namespace velmo
