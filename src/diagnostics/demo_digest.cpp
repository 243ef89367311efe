// The demonstration account's digest (declared in demo_fixtures.h).

#include "diagnostics/demo_fixtures.h"

#include "foundation/build/build_settings.h"
#include "foundation/time/clock.h"
#include "foundation/time/day_greeting.h"

#include <QLocale>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Turns a fixed table of eight stories into news items; each item is dated with the literal
// "Today" rather than a computed date.
QList<VelmoNewsItem> demoNews()
{
    // The rows hold UTF-16 literals, which QString::fromUtf16 copies into each item in the loop
    // below, so non-ASCII marks such as the em dash survive.
    const struct
    {
        const char16_t *headline;
        const char16_t *source;
        const char16_t *category;
        const char16_t *summary;
    } lines[] = {
        {u"Ceasefire talks resume after weekend of shuttle diplomacy", u"Reuters", u"World",
         u"Negotiators return to the table with a draft on prisoner exchanges and aid corridors."},
        {u"Coastal nations sign pact to curb plastic in shipping lanes", u"BBC News", u"World",
         u"Thirty countries agreed to shared inspections and fines for dumping at sea."},
        {u"Infrastructure bill clears committee with bipartisan support", u"NPR", u"US",
         u"The measure now heads to a floor vote, with bridge and broadband money intact."},
        {u"Rail line between two river cities reopens after repairs", u"AP", u"US",
         u"Commuters regain their morning trains a month ahead of the promised date."},
        {u"Markets edge higher as inflation cools", u"Bloomberg", u"Business",
         u"A softer price reading lifted hopes that rates have peaked for the year."},
        {u"Retailers brace for a quieter holiday season", u"The Wall Street Journal", u"Business",
         u"Early orders point to careful shoppers and deeper discounts on electronics."},
        {u"Chipmakers post record data-center demand", u"Ars Technica", u"Tech",
         u"Orders are booked out through next year, with supply — not appetite — now the constraint."},
        {u"Open-source office suite ships its biggest update in years", u"The Verge", u"Tech",
         u"Faster spreadsheets and a cleaner toolbar headline the release."},
    };
    QList<VelmoNewsItem> news;
    for (const auto &line : lines) {
        VelmoNewsItem item;
        item.headline = QString::fromUtf16(line.headline);
        item.source = QString::fromUtf16(line.source);
        item.date = u"Today"_s;
        item.summary = QString::fromUtf16(line.summary);
        item.category = QString::fromUtf16(line.category);
        news.append(item);
    }
    return news;
}

// What today holds among the fixtures' own events and tasks, and nothing of
// another day: the events by their time, then the tasks due today.
QStringList demoPlate()
{
    // Today is the clock's current date in its zone as "yyyy-MM-dd" text, the same form the
    // fixtures use, so it compares directly with startDate and dueDate.
    const QString today = demoDayString(Clock::current().now());
    QStringList lines;
    for (const VelmoEvent &event : demoEvents()) {
        if (event.startDate == today)
            lines.append(event.title + u" — today "_s + event.startTime.value_or(u"all day"_s));
    }
    // Example: the "Review insurance renewal" task is due dayIn(0) with no time, so it yields
    // "Review insurance renewal — due today" with nothing after it.
    for (const VelmoTask &task : demoTasks()) {
        if (task.dueDate == today)
            lines.append(task.title + u" — due today"_s + (task.dueTime ? u" "_s + *task.dueTime : QString()));
    }
    return lines;
}

// The workout's pace, from the fixtures' own calendar: the first of their
// events, with its day and time.
QString demoPaceLine()
{
    const QList<VelmoEvent> events = demoEvents();
    // Orders by date, then by time, as a tuple; std::optional ranks an empty value below any set
    // one, so an event without a date would come first and lead to the fallback line below.
    const auto first = std::min_element(events.cbegin(), events.cend(), [](const VelmoEvent &a, const VelmoEvent &b) {
        return std::tie(a.startDate, a.startTime) < std::tie(b.startDate, b.startTime);
    });
    // An empty list or a dateless earliest event gives the light-day line, which names no event.
    if (first == events.cend() || !first->startDate)
        return u"Light day — nothing is on your calendar."_s;
    // Today is parsed back from the same day text, so both values are plain calendar dates on the
    // clock zone's calendar.
    const QDate today = QDate::fromString(demoDayString(Clock::current().now()), Qt::ISODate);
    const QDate day = QDate::fromString(*first->startDate, Qt::ISODate);
    const QString time = first->startTime ? u" at "_s + *first->startTime : QString();
    if (day == today)
        return u"Fit it in before "_s + first->title + time + u"."_s;
    // With the fixtures, "Coffee with Priya" at 08:00 tomorrow sorts first, even when Saturday's
    // practice also falls tomorrow at 10:00. That gives "Light day — nothing on your calendar
    // until Coffee with Priya tomorrow at 08:00." Any later day uses the C locale's English day
    // name.
    const QString when = day == today.addDays(1) ? u"tomorrow"_s : u"on "_s + QLocale::c().dayName(day.dayOfWeek());
    return u"Light day — nothing on your calendar until "_s + first->title + u" "_s + when + time + u"."_s;
}

QString demoGreeting()
{
    const Clock &clock = Clock::current();
    // The hour is read in the clock's own zone, the same zone that sets the digest's date.
    const int hour = clock.now().toTimeZone(clock.timeZone()).time().hour();
    return greetingForHour(hour) + u", "_s + demoFirstName();
}

} // namespace

// Assembles the whole digest. The date, the greeting, today's plate and the workout pace line read
// the current clock. The weather, news, sports, message summary, stocks and bets are the same on
// every call.
VelmoContent demoDigestContent()
{
    VelmoContent content;
    content.date = demoDayString(Clock::current().now());
    content.greeting = demoGreeting();

    // The weather is fixed: the same place and temperatures on every call.
    VelmoWeather weather;
    weather.location = u"Linden Hollow, NY"_s;
    weather.summary = u"Partly cloudy"_s;
    weather.highF = 72;
    weather.lowF = 58;
    weather.currentF = 64;
    weather.precipChance = 10;
    content.weather = weather;

    content.onYourPlate = demoPlate();
    content.news = demoNews();

    VelmoSports sports;
    sports.nyTeams = {VelmoTeamUpdate{u"NY Yankees"_s, u"⚾"_s, u"W 5–3 vs Red Sox (Final)"_s},
                      VelmoTeamUpdate{u"NY Knicks"_s, u"🏀"_s, u"Off — next: tonight 7:30"_s}};
    content.sports = sports;

    // The count, the highlights and pending are set literally. The highlights match the titles of
    // three review fixtures, and pending equals the five review items, but neither is derived from
    // demoReviewItems.
    VelmoIMessageSummary summary;
    summary.count = 5;
    summary.highlights = {u"Client pitch — 9am"_s, u"Staff meeting — 3pm"_s, u"Pick up the kids — 4pm Thursday"_s};
    summary.pending = 5;
    summary.routed = 0;
    content.imessageSummary = summary;

    content.stocks = QList<VelmoStock>{VelmoStock{u"AAPL"_s, 227.14, 0.82}, VelmoStock{u"MSFT"_s, 431.6, -0.34},
                                       VelmoStock{u"NVDA"_s, 118.92, 2.11}};
    content.marketMood = u"Risk-on — chips lead, software lags."_s;
    content.bets = QList<VelmoBet>{VelmoBet{u"MLB"_s, u"Yankees @ Orioles"_s, u"Yankees ML"_s, u"-125"_s,
                                            std::nullopt, u"68% consensus; Orioles on a 4-game skid."_s}};
    // Only the workout's second line is computed: it names the earliest fixture event relative to
    // today.
    content.velmoPlus = QList<VelmoPlusSection>{
        VelmoPlusSection{u"💪 Workout"_s,
                         {u"30-minute mix: 10 min run, 10 min weights, 10 min jog."_s,
                          demoPaceLine()},
                         false}};
    return content;
}

} // namespace velmo
