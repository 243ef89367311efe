/*
 * Builds the Morning group's rows in one column and ties each control to a settings field through
 * the view's bindings. The five digest section switches come from one table that pairs each title
 * with a member pointer into the settings. Building, binding and refreshing all walk that table in
 * the same order. refresh redraws every control from the stored settings with its signals blocked,
 * and runs on each settings change and each change of the app's busy flag. The preview button
 * starts a detached digest run and switches to the Home tab.
 */
#include "screens/settings/groups/morning_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "foundation/text/unicode_text.h"
#include "foundation/time/clock.h"
#include "screens/common/style/symbols.h"
#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/controls/news_topic_chips.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"
#include "screens/settings/controls/suggesting_chips_field.h"
#include "screens/settings/groups/tasks_settings.h"
#include "screens/settings/controls/velmo_section_toggle_row.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// One digest section switch: what it shows, and the boolean settings field it reads and writes
// through the member pointer.
struct SectionRow
{
    QString emoji;
    QString title;
    QString description;
    bool VelmoSettings::*field;
};

// Order matters here. refresh pairs sectionTable[i] with m_sections[i], and the constructor places
// rows 0–1 before News topics and rows 2–4 under the Velmo Plus heading.
const SectionRow sectionTable[] = {
    {u"☀️"_s, u"Weather"_s, u"Today's forecast"_s, &VelmoSettings::showWeather},
    {u"📰"_s, u"News"_s, u"Top headlines from the last 24 hours"_s, &VelmoSettings::showNews},
    {u"🏆"_s, u"Sports"_s, u"Scores for your teams"_s, &VelmoSettings::showSports},
    {u"📈"_s, u"Stocks"_s, u"Market update for your tickers"_s, &VelmoSettings::showStocks},
    {u"🎰"_s, u"Picks & betting"_s, u"Today's best bets"_s, &VelmoSettings::showBets},
};

// Plain text, so titles show as written. The weight is passed on to the subheadline style.
QLabel *heading(const QString &text, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, TextStyle::Subheadline, {weight});
    return label;
}

// A heading over its editor, 6 points apart.
QWidget *block(QLabel *title, QWidget *editor, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    // Both widgets are moved into the new box, even though callers such as heading() first create
    // them with another parent.
    title->setParent(box);
    editor->setParent(box);
    stack->addWidget(title);
    stack->addWidget(editor);
    return box;
}

} // namespace

MorningSettings::MorningSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_notify(new QCheckBox(u"New items velmoed"_s, this))
    , m_time(new QTimeEdit(this))
    , m_topics(new NewsTopicChips(this))
    , m_teams(new SuggestingChipsField(view.settings().sportsTeams, sportsTeamSuggestions(),
                                       u"Add a team (e.g. NY Yankees)"_s, this))
    , m_tickers(new QLineEdit(this))
    , m_preview(new QPushButton(symbolIcon(u"eye"), u"Preview today's Velmo"_s, this))
    , m_velmoPlus(new QCheckBox(u"Enable Velmo Plus"_s, this))
    , m_plusCaption(SettingsRows::caption(
          u"Manage Velmo Plus modules and Power Hour from the Home tab. They run on Cloud AI — no key needed (or "
          "your own key if you added one under Advanced)."_s,
          this))
{
    setObjectName(u"morningSettings"_s);
    m_notify->setObjectName(u"newItemsToggle"_s);
    m_time->setObjectName(u"deliveryTime"_s);
    m_topics->setObjectName(u"newsTopics"_s);
    m_teams->setObjectName(u"sportsTeams"_s);
    m_tickers->setObjectName(u"tickerField"_s);
    m_preview->setObjectName(u"previewDigest"_s);
    m_velmoPlus->setObjectName(u"velmoPlusToggle"_s);
    m_plusCaption->setObjectName(u"velmoPlusSecondCaption"_s);
    m_time->setDisplayFormat(SettingsTexts::shortTimeFormat());
    m_tickers->setPlaceholderText(u"AAPL, TSLA, SPY"_s);
    m_tickers->setAlignment(Qt::AlignRight);
    for (const SectionRow &row : sectionTable) {
        // Each switch starts at its stored value and writes back through a binding to the same
        // member pointer.
        auto *toggle = new VelmoSectionToggleRow(row.emoji, row.title, row.description, view.settings().*row.field,
                                                 this);
        toggle->setObjectName(u"section"_s + row.title);
        connect(toggle, &VelmoSectionToggleRow::isOnChanged, this, view.bind(row.field));
        m_sections.append(toggle);
    }
    QLabel *plus = heading(u"Velmo Plus"_s, QFont::ExtraBold, this);
    applyAccentTone(plus);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_notify);
    column->addWidget(SettingsRows::caption(
        u"Sent from this computer while Velmo is running. Your morning Velmo and evening review reminders are set on "
        "your iPhone, in Velmo → Settings → Notifications."_s,
        this));
    // Delivery time comes right after the notice and its caption, ahead of the sections.
    column->addWidget(SettingsRows::labelledRow(u"Delivery time"_s, m_time, this));
    column->addWidget(m_sections.at(0));
    column->addWidget(m_sections.at(1));
    column->addWidget(block(heading(u"News topics"_s, QFont::DemiBold, this), m_topics, this));
    column->addSpacing(6);
    column->addWidget(plus);
    column->addWidget(m_sections.at(2));
    column->addWidget(m_sections.at(3));
    column->addWidget(m_sections.at(4));
    column->addWidget(block(heading(u"Sports teams"_s, QFont::DemiBold, this), m_teams, this));
    column->addWidget(SettingsRows::labelledRow(u"Stock tickers"_s, m_tickers, this));
    column->addWidget(LeadingButtonStyle::apply(m_preview, this));
    column->addWidget(m_velmoPlus);
    column->addWidget(SettingsRows::caption(
        u"Experimental chief-of-staff features — Velmo Plus daily modules, Power Hour, Delegation tracking, and "
        "Status query. No charge; still in development."_s,
        this));
    column->addWidget(m_plusCaption);

    connect(m_notify, &QCheckBox::toggled, this, view.bind(&VelmoSettings::newItemsNotificationEnabled));
    connect(m_velmoPlus, &QCheckBox::toggled, this, view.bind(&VelmoSettings::premiumPreviewEnabled));
    // Hour and minute are written together by one time-of-day binding, not by two separate field
    // bindings.
    connect(m_time, &QTimeEdit::timeChanged, this,
            view.timeOfDayBinding(&VelmoSettings::velmoHour, 5, &VelmoSettings::velmoMinute));
    connect(m_topics, &NewsTopicChips::enabledCategoriesChanged, this, view.bind(&VelmoSettings::newsCategories));
    connect(m_topics, &NewsTopicChips::customKeywordsChanged, this, view.bind(&VelmoSettings::newsKeywords));
    connect(m_teams, &SuggestingChipsField::valuesChanged, this, view.bind(&VelmoSettings::sportsTeams));
    // textEdited fires only on user edits, not on setText, so refresh's rewrite of the field never
    // writes back. The typed text is split by tickerList before it is stored.
    connect(m_tickers, &QLineEdit::textEdited, this,
            [write = view.bind(&VelmoSettings::stockTickers)](const QString &text) { write(tickerList(text)); });
    connect(m_preview, &QPushButton::clicked, this, &MorningSettings::previewDigest);
    // refresh also runs when the busy flag changes, so the preview button is enabled and disabled
    // with it.
    connect(&view.appState(), &AppState::velmoBusyChanged, this, &MorningSettings::refresh);
    connect(&view, &SettingsView::changed, this, &MorningSettings::refresh);
    refresh();
}

const QStringList &MorningSettings::sportsTeamSuggestions()
{
    // Built once, on the first call, and kept for the life of the program.
    static const QStringList teams{
        u"NY Knicks"_s, u"Brooklyn Nets"_s, u"Boston Celtics"_s, u"LA Lakers"_s, u"Golden State Warriors"_s,
        u"Miami Heat"_s, u"Chicago Bulls"_s, u"Philadelphia 76ers"_s, u"Milwaukee Bucks"_s, u"Denver Nuggets"_s,
        u"NY Yankees"_s, u"NY Mets"_s, u"Boston Red Sox"_s, u"LA Dodgers"_s, u"SF Giants"_s, u"Chicago Cubs"_s,
        u"Houston Astros"_s, u"Atlanta Braves"_s, u"Philadelphia Phillies"_s, u"NY Giants"_s, u"NY Jets"_s,
        u"Dallas Cowboys"_s, u"Philadelphia Eagles"_s, u"New England Patriots"_s, u"Kansas City Chiefs"_s,
        u"SF 49ers"_s, u"Buffalo Bills"_s, u"Green Bay Packers"_s, u"Miami Dolphins"_s,
    };
    return teams;
}

QStringList MorningSettings::tickerList(const QString &text)
{
    QStringList tickers;
    // Example: " AAPL,, tsla ,AAPL" gives AAPL, tsla, AAPL. The split drops the empty middle
    // piece, and the trim strips the spaces. A piece that is only blanks becomes empty after
    // trimming and is skipped.
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString ticker = text::trimmedOfSpaces(piece);
        if (!ticker.isEmpty())
            tickers.append(ticker);
    }
    return tickers;
}

void MorningSettings::refresh()
{
    const VelmoSettings &s = m_view.settings();
    {
        // Showing the stored values writes nothing back.
        const QSignalBlocker notify(m_notify);
        const QSignalBlocker time(m_time);
        const QSignalBlocker topics(m_topics);
        const QSignalBlocker teams(m_teams);
        const QSignalBlocker velmoPlus(m_velmoPlus);
        m_notify->setChecked(s.newItemsNotificationEnabled);
        m_time->setTime(TasksSettings::timeOfDay(s.velmoHour, s.velmoMinute));
        // Each section switch gets its own blocker so setOn does not feed isOnChanged back into
        // the binding. Index i reads the same table row the switch was built from.
        for (qsizetype i = 0; i < m_sections.size(); ++i) {
            const QSignalBlocker section(m_sections.at(i));
            m_sections.at(i)->setOn(s.*sectionTable[i].field);
        }
        m_topics->setEnabledCategories(s.newsCategories);
        m_topics->setCustomKeywords(s.newsKeywords);
        m_teams->setValues(s.sportsTeams);
        m_velmoPlus->setChecked(s.premiumPreviewEnabled);
    }
    // Text that already reads as the stored list stays as typed, so a comma
    // just typed is not taken away.
    if (tickerList(m_tickers->text()) != s.stockTickers)
        m_tickers->setText(s.stockTickers.join(u", "_s));
    // The second caption shows only while Velmo Plus is on.
    m_plusCaption->setVisible(s.premiumPreviewEnabled);
    // Preview is unavailable while a digest run is busy. The busy-changed connection keeps this
    // current.
    m_preview->setEnabled(!m_view.appState().velmoBusy());
}

void MorningSettings::previewDigest()
{
    // The QPointer guards the app state. If the state has been deleted by the time the task
    // checks, nothing is generated.
    startDetached(u"settings digest preview"_s, [state = QPointer<AppState>(&m_view.appState())]() -> QCoro::Task<> {
        if (state)
            co_await state->generateVelmoNow();
    });
    // Switches to the Home tab at once, without waiting for the run to finish.
    m_view.appState().setSelectedMainTab(MainTab::home);
}

} // namespace velmo
