/*
 * Times building the digest viewer over one digest that fills every kind of section. fullDigest
 * makes the content once, and the collapsed-sections setting is emptied before timing starts. Each
 * iteration then constructs a VelmoView, sizes it, loads the collapsed state and makes its widget
 * compute its size, so construction and layout are both inside the measurement.
 */
#include "screens/review/velmo_view.h"

#include "platform/defaults_store.h"

#include <QApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// A full day's digest: 12 news in 4 groups, teams and stories, quotes, 6
// custom sections, bets and both lists.
VelmoContent fullDigest()
{
    VelmoContent content;
    content.date = u"2026-01-15"_s;
    content.greeting = u"Good morning, Sam — a busy Thursday ahead."_s;
    content.weather = VelmoWeather{u"Brooklyn"_s, u"Partly cloudy"_s, 41, 30, 35, 20, true};
    content.onYourPlate = {u"Dentist at 3 pm"_s, u"Send the Q1 deck to Priya"_s, u"Pick up the dry cleaning"_s};
    // The empty fourth category leaves every fourth item without one. The 12 items give 3 each to
    // World, Tech and Business, and 3 uncategorised.
    const QStringList categories{u"World"_s, u"Tech"_s, u"Business"_s, QString()};
    for (int i = 0; i < 12; ++i) {
        VelmoNewsItem item;
        item.headline = u"Headline number %1 about something that happened overnight"_s.arg(i);
        item.source = u"Reuters"_s;
        item.date = u"Jan 15"_s;
        item.url = u"https://example.com/story/%1"_s.arg(i);
        item.summary = u"A two-sentence summary of the story, long enough to wrap onto a second line in the card."_s;
        item.category = categories.at(i % 4);
        content.news.append(item);
    }
    // The third team has no emoji, so the path without one is built too.
    content.sports = VelmoSports{{VelmoTeamUpdate{u"Knicks"_s, u"🏀"_s, u"Won 112–104 at Boston"_s},
                                  VelmoTeamUpdate{u"Rangers"_s, u"🏒"_s, u"Lost 2–3 in OT"_s},
                                  VelmoTeamUpdate{u"Mets"_s, std::nullopt, u"Off-season"_s}},
                                 {u"Trade deadline rumours"_s, u"Star out six weeks"_s, u"Coach extended"_s,
                                  u"Draft lottery odds"_s, u"Stadium vote"_s}};
    // SPY has a change of exactly 0, next to rising and falling stocks.
    content.stocks = QList<VelmoStock>{VelmoStock{u"AAPL"_s, 231.4, 1.2}, VelmoStock{u"MSFT"_s, 418.07, -0.4},
                                       VelmoStock{u"NVDA"_s, 131.9, 3.75}, VelmoStock{u"SPY"_s, 590.2, 0}};
    content.marketMood = u"Futures flat ahead of CPI."_s;
    // The fifth field of each bet is left empty.
    content.bets = QList<VelmoBet>{VelmoBet{u"NBA"_s, u"NYK @ BOS"_s, u"NYK +4.5"_s, u"-110"_s, {}, u"Rest edge"_s},
                                   VelmoBet{u"NHL"_s, u"NYR vs NJD"_s, u"Under 6"_s, u"+105"_s, {}, u"Two hot goalies"_s}};
    QList<VelmoPlusSection> sections;
    // Six custom sections of three bullets each; only the last has its flag set.
    for (int s = 0; s < 6; ++s)
        sections.append(VelmoPlusSection{u"Custom %1"_s.arg(s), {u"First bullet"_s, u"Second bullet"_s, u"Third"_s},
                                         s == 5});
    content.velmoPlus = sections;
    content.commitmentsDue = QStringList{u"Send the deck"_s, u"Review Tom's PR"_s};
    content.waitingOn = QStringList{u"Invoice from Acme"_s, u"Lease renewal"_s};
    return content;
}

} // namespace

// Building the digest viewer over a full digest, every section expanded, as
// each digest change and Refresh does: the widgets made, laid out at the
// card's width. Target: at most 20 ms.
static void BM_VelmoViewBuildFullDigest(benchmark::State &state)
{
    const VelmoContent content = fullDigest();
    // An empty list under the collapsed key means loadCollapsed finds no section to collapse.
    DefaultsStore::standard().setValue(QString::fromLatin1(VelmoView::collapsedKey), QStringList{});
    for (auto _ : state) {
        VelmoView view(content, false, true, VelmoView::Mode::all);
        view.resize(560, 640);
        // Runs after resize, inside the timed loop, like the rest of the build.
        view.loadCollapsed();
        // adjustSize followed by sizeHint makes the widget lay out at the 560-pixel width rather
        // than leaving layout for later.
        view.widget()->adjustSize();
        benchmark::DoNotOptimize(view.widget()->sizeHint());
    }
}
BENCHMARK(BM_VelmoViewBuildFullDigest)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
