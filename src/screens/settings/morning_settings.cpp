/*
 * Builds the Morning Velmo rows and keeps them in step with the settings held by a SettingsView.
 * Each control writes a field through a view.bind binding. List fields such as news categories,
 * keywords and teams are read from the current settings, changed, and written back whole.
 * refresh() reloads the controls with their signals blocked; it runs at construction, on every
 * SettingsView::changed and whenever AppState's busy flag changes. The preview button starts a
 * detached digest run and switches to the Home tab.
 */
#include "screens/settings/morning_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_view.h"
#include "screens/settings/tasks_settings.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Holds the text for one digest-section checkbox and a pointer to the bool field it controls; the
// constructor binds through this pointer and refresh reads it back.
struct SectionRow
{
    QString emoji;
    QString title;
    QString description;
    bool VelmoSettings::*field;
};

// The order matters. m_sections is filled in this order, refresh pairs m_sections[i] with
// sectionRows[i], and the constructor places entries 0–1 under News and 2–4 under Velmo Plus.
const SectionRow sectionRows[] = {
    {u"☀️"_s, u"Weather"_s, u"Today's forecast"_s, &VelmoSettings::showWeather},
    {u"📰"_s, u"News"_s, u"Top headlines from the last 24 hours"_s, &VelmoSettings::showNews},
    {u"🏆"_s, u"Sports"_s, u"Scores for your teams"_s, &VelmoSettings::showSports},
    {u"📈"_s, u"Stocks"_s, u"Market update for your tickers"_s, &VelmoSettings::showStocks},
    {u"🎰"_s, u"Picks & betting"_s, u"Today's best bets"_s, &VelmoSettings::showBets},
};

// Blanks and tabs go from both ends; line breaks stay.
QString trimmedOfBlanks(const QString &text)
{
    // For example, " \tNY Mets \t" gives "NY Mets", and a string made only of blanks and tabs
    // gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

MorningSettings::MorningSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_notify(new QCheckBox(u"New items velmoed"_s, this))
    , m_time(new QTimeEdit(this))
    , m_topicEntry(new QLineEdit(this))
    , m_ownTopics(SettingsRows::caption({}, this))
    , m_teamEntry(new QLineEdit(this))
    , m_teams(SettingsRows::caption({}, this))
    , m_tickers(new QLineEdit(this))
    , m_preview(new QPushButton(u"Preview today's Velmo"_s, this))
    , m_velmoPlus(new QCheckBox(u"Enable Velmo Plus"_s, this))
    , m_plusCaption(SettingsRows::caption(
          u"Manage Velmo Plus modules and Power Hour from the Home tab. They run on Cloud AI — no key needed (or "
          "your own key if you added one under Advanced)."_s,
          this))
{
    setObjectName(u"morningSettings"_s);
    m_time->setObjectName(u"deliveryTime"_s);
    m_topicEntry->setObjectName(u"topicEntry"_s);
    m_teamEntry->setObjectName(u"teamEntry"_s);
    m_tickers->setObjectName(u"tickerField"_s);
    m_preview->setObjectName(u"previewDigest"_s);
    m_velmoPlus->setObjectName(u"velmoPlusToggle"_s);
    m_plusCaption->setObjectName(u"velmoPlusSecondCaption"_s);
    // ":ss" is removed so the picker shows hours and minutes only; a locale format without ":ss"
    // is left as it is.
    m_time->setDisplayFormat(QLocale().timeFormat(QLocale::ShortFormat).remove(u":ss"_s));
    m_topicEntry->setPlaceholderText(u"Add topic…"_s);
    m_teamEntry->setPlaceholderText(u"Add a team (e.g. NY Yankees)"_s);
    m_tickers->setPlaceholderText(u"AAPL, TSLA, SPY"_s);
    m_tickers->setAlignment(Qt::AlignRight);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_notify);
    column->addWidget(SettingsRows::caption(
        u"Sent from this Mac while Velmo is running. Your morning Velmo and evening review reminders are set on "
        "your iPhone, in Velmo → Settings → Notifications."_s,
        this));
    column->addWidget(SettingsRows::labelledRow(u"Delivery time"_s, m_time, this));
    for (const SectionRow &row : sectionRows) {
        // Each label has two lines, the emoji and title and then the description. Its object name
        // is "section" followed by the title.
        auto *toggle = new QCheckBox(row.emoji + u"  "_s + row.title + u"\n"_s + row.description, this);
        toggle->setObjectName(u"section"_s + row.title);
        connect(toggle, &QCheckBox::toggled, this, view.bind(row.field));
        m_sections.append(toggle);
    }
    // Sections are placed by index, so sectionRows must keep at least five entries in this order.
    column->addWidget(m_sections.at(0));
    column->addWidget(m_sections.at(1));
    column->addWidget(new QLabel(u"News topics"_s, this));
    auto *presets = new QGridLayout;
    const QStringList allPresets = VelmoSettings::newsPresets() + VelmoSettings::moreNewsPresets();
    for (qsizetype i = 0; i < allPresets.size(); ++i) {
        auto *chip = new QPushButton(allPresets.at(i), this);
        chip->setCheckable(true);
        chip->setObjectName(u"topicChip"_s);
        // Chips are laid out four to a row, so chip i goes to row i / 4 and column i % 4; the
        // sixth chip (i = 5) lands at row 1, column 1.
        presets->addWidget(chip, int(i / 4), int(i % 4));
        m_presets.append(chip);
        connect(chip, &QPushButton::clicked, this,
                [this, topic = allPresets.at(i), write = view.bind(&VelmoSettings::newsCategories)] {
                    // Each click reads the current stored categories instead of the chip's checked
                    // state, then adds the topic or removes every copy of it.
                    QStringList categories = m_view.settings().newsCategories;
                    if (categories.contains(topic))
                        categories.removeAll(topic);
                    else
                        categories.append(topic);
                    write(categories);
                });
    }
    column->addLayout(presets);
    column->addWidget(m_topicEntry);
    column->addWidget(m_ownTopics);
    auto *plus = new QLabel(u"Velmo Plus"_s, this);
    column->addSpacing(6);
    column->addWidget(plus);
    column->addWidget(m_sections.at(2));
    column->addWidget(m_sections.at(3));
    column->addWidget(m_sections.at(4));
    column->addWidget(new QLabel(u"Sports teams"_s, this));
    column->addWidget(m_teamEntry);
    column->addWidget(m_teams);
    column->addWidget(SettingsRows::labelledRow(u"Stock tickers"_s, m_tickers, this));
    column->addWidget(m_preview, 0, Qt::AlignLeft);
    column->addWidget(m_velmoPlus);
    column->addWidget(SettingsRows::caption(
        u"Experimental chief-of-staff features — Velmo Plus daily modules, Power Hour, Delegation tracking, and "
        "Status query. No charge; still in development."_s,
        this));
    column->addWidget(m_plusCaption);

    connect(m_notify, &QCheckBox::toggled, this, view.bind(&VelmoSettings::newItemsNotificationEnabled));
    connect(m_velmoPlus, &QCheckBox::toggled, this, view.bind(&VelmoSettings::premiumPreviewEnabled));
    // An invalid picked time writes 5:00.
    connect(m_time, &QTimeEdit::timeChanged, this,
            [hour = view.bind(&VelmoSettings::velmoHour), minute = view.bind(&VelmoSettings::velmoMinute)](QTime picked) {
                hour(qint64(picked.isValid() ? picked.hour() : 5));
                minute(qint64(picked.isValid() ? picked.minute() : 0));
            });
    // Both lists are passed to addTopic, which adds to only one; both are written only when
    // something was added. The field is cleared either way, including when the topic was a
    // duplicate.
    connect(m_topicEntry, &QLineEdit::returnPressed, this,
            [this, categories = view.bind(&VelmoSettings::newsCategories),
             keywords = view.bind(&VelmoSettings::newsKeywords)] {
                QStringList c = m_view.settings().newsCategories;
                QStringList k = m_view.settings().newsKeywords;
                if (addTopic(m_topicEntry->text(), c, k)) {
                    categories(c);
                    keywords(k);
                }
                m_topicEntry->clear();
            });
    connect(m_teamEntry, &QLineEdit::returnPressed, this, [this, write = view.bind(&VelmoSettings::sportsTeams)] {
        // Teams are compared by exact, case-sensitive text, so "NY Mets" and "ny mets" count as
        // two teams. An empty or duplicate entry is dropped, and the field is still cleared.
        const QString team = trimmedOfBlanks(m_teamEntry->text());
        QStringList teams = m_view.settings().sportsTeams;
        if (!team.isEmpty() && !teams.contains(team)) {
            teams.append(team);
            write(teams);
        }
        m_teamEntry->clear();
    });
    // textEdited fires only for the user's edits, not for setText, so refresh rewriting the field
    // does not write back. Every keystroke stores the parsed list.
    connect(m_tickers, &QLineEdit::textEdited, this,
            [write = view.bind(&VelmoSettings::stockTickers)](const QString &text) { write(tickerList(text)); });
    connect(m_preview, &QPushButton::clicked, this, &MorningSettings::previewDigest);
    // The busy flag is watched so the preview button turns off while a digest is being made.
    connect(&view.appState(), &AppState::velmoBusyChanged, this, &MorningSettings::refresh);
    connect(&view, &SettingsView::changed, this, &MorningSettings::refresh);
    refresh();
}

// A function-local static built on first call, so the reference it returns stays valid for the
// rest of the program.
const QStringList &MorningSettings::sportsTeamSuggestions()
{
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

// For " aapl, ,TSLA,,", SkipEmptyParts drops the pieces between the double commas, trimming drops
// the " " piece, and the result is ["aapl", "TSLA"].
QStringList MorningSettings::tickerList(const QString &text)
{
    QStringList tickers;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString ticker = trimmedOfBlanks(piece);
        if (!ticker.isEmpty())
            tickers.append(ticker);
    }
    return tickers;
}

bool MorningSettings::addTopic(const QString &typed, QStringList &categories, QStringList &keywords)
{
    // Surrounding blanks and tabs are removed before matching; a topic counts as a preset only if
    // it exactly matches an entry in either preset list.
    const QString topic = trimmedOfBlanks(typed);
    if (topic.isEmpty())
        return false;
    const bool preset = VelmoSettings::newsPresets().contains(topic) || VelmoSettings::moreNewsPresets().contains(topic);
    QStringList &into = preset ? categories : keywords;
    // Duplicates are checked only in the list the topic goes to; on a duplicate, both lists are
    // left unchanged.
    if (into.contains(topic))
        return false;
    into.append(topic);
    return true;
}

void MorningSettings::refresh()
{
    const VelmoSettings &s = m_view.settings();
    // The topic, team and ticker fields are not blocked. Only the ticker field is set here, and
    // its handler listens to textEdited, which setText does not fire.
    QList<QWidget *> blocked{m_notify, m_time, m_velmoPlus};
    for (QCheckBox *section : m_sections)
        blocked.append(section);
    for (QPushButton *chip : m_presets)
        blocked.append(chip);
    // QSignalBlocker cannot be copied, so each one is held by shared_ptr; all of them release when
    // the list goes out of scope at the end of refresh.
    QList<std::shared_ptr<QSignalBlocker>> blockers;
    for (QWidget *each : blocked)
        blockers.append(std::make_shared<QSignalBlocker>(each));

    m_notify->setChecked(s.newItemsNotificationEnabled);
    m_time->setTime(TasksSettings::timeOfDay(s.velmoHour, s.velmoMinute));
    // m_sections and sectionRows share one index order, so entry i reads the field that its own
    // toggle writes.
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        m_sections.at(i)->setChecked(s.*sectionRows[i].field);
    for (QPushButton *chip : m_presets)
        chip->setChecked(s.newsCategories.contains(chip->text()));
    m_ownTopics->setText(s.newsKeywords.join(u" · "_s));
    m_ownTopics->setVisible(!s.newsKeywords.isEmpty());
    m_teams->setText(s.sportsTeams.join(u" · "_s));
    m_teams->setVisible(!s.sportsTeams.isEmpty());
    // Text that already reads as the stored list stays as typed, so a comma
    // just typed is not taken away.
    if (tickerList(m_tickers->text()) != s.stockTickers)
        m_tickers->setText(s.stockTickers.join(u", "_s));
    m_velmoPlus->setChecked(s.premiumPreviewEnabled);
    m_plusCaption->setVisible(s.premiumPreviewEnabled);
    // The button is enabled again through the velmoBusyChanged connection once AppState stops
    // being busy.
    m_preview->setEnabled(!m_view.appState().velmoBusy());
}

// The coroutine holds only a QPointer to AppState and skips the run if it is gone. The tab switch
// below happens at once, without waiting for the digest.
void MorningSettings::previewDigest()
{
    startDetached(u"settings digest preview"_s, [state = QPointer<AppState>(&m_view.appState())]() -> QCoro::Task<> {
        if (state)
            co_await state->generateVelmoNow();
    });
    m_view.appState().setSelectedMainTab(MainTab::home);
}

} // namespace velmo
