/*
 * Exercises VelmoView, the digest screen, by calling its public statics and by building real
 * widgets whose children are found by object name, accessible name or exact label text. Most tests
 * seed the collapsed-section list in DefaultsStore through storeCollapsed before building a view,
 * because the view reads that list when it is built to decide which sections show their content.
 * fullDigest fills every part of VelmoContent with one item, so each section has something to
 * render. Formatting rules for the weather line, quotes, news meta lines and links are checked
 * both as pure functions and as the label text the view renders.
 */
#include "screens/review/velmo_view.h"

#include "platform/defaults_store.h"
#include "screens/common/style/text_styles.h"

#include "recording_desktop_opener.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// QTest data columns can only hold types known to the meta-type system, so the optional columns
// used by weatherLines and onlyWebAddressesAreLinked need these declarations.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Section titles exactly as sectionTitles reports them and as each header's accessible name; the
// emoji are part of the title, so a lookup with a bare word finds nothing.
const QString weather = u"☁️ Weather"_s;
const QString plate = u"📋 On Your Plate Today"_s;
const QString news = u"📰 News (last 24–48h)"_s;
const QString teams = u"🏆 My Teams"_s;
const QString sportsNews = u"🏈 Sports News"_s;
const QString markets = u"📈 Markets"_s;
const QString bets = u"🎰 Top Bets Today"_s;
const QString committed = u"🤝 You Committed To"_s;
const QString waiting = u"⏳ Still Waiting On"_s;

// Leaving category out puts the headline in the untitled news group, and leaving url out gives it
// no link.
VelmoNewsItem newsItem(const QString &headline, std::optional<QString> category = std::nullopt,
                       std::optional<QString> url = std::nullopt)
{
    VelmoNewsItem item;
    item.headline = headline;
    item.category = std::move(category);
    item.url = std::move(url);
    return item;
}

// A section marked unavailable has its lines rendered in italic secondary text with no bullet
// prefix, as rowTexts checks.
VelmoPlusSection customSection(const QString &title, QStringList bullets, bool unavailable = false)
{
    VelmoPlusSection section;
    section.title = title;
    section.bullets = std::move(bullets);
    section.unavailable = unavailable;
    return section;
}

// Every section of the document present.
VelmoContent fullDigest()
{
    VelmoContent content;
    content.date = u"2026-01-15"_s;
    content.greeting = u"Morning!"_s;
    content.weather = VelmoWeather{u"Brooklyn"_s, u"Sunny"_s, 80, 61, 72, 20, true};
    content.onYourPlate = {u"Call Sam"_s};
    content.news = {newsItem(u"A"_s, u"World"_s), newsItem(u"B"_s, u"Tech"_s)};
    content.sports = VelmoSports{{VelmoTeamUpdate{u"Knicks"_s, u"🏀"_s, u"Won"_s}}, {u"Trade"_s}};
    content.stocks = QList<VelmoStock>{VelmoStock{u"AAPL"_s, 123.4, -1.5}};
    content.bets = QList<VelmoBet>{VelmoBet{u"NBA"_s, u"NYK @ BOS"_s, u"NYK +4"_s, u"-110"_s, {}, u"Rest"_s}};
    // The custom section's title becomes a section of its own, listed after Markets and before Top
    // Bets Today.
    content.velmoPlus = QList<VelmoPlusSection>{customSection(u"Ideas"_s, {u"One"_s})};
    content.commitmentsDue = QStringList{u"Send deck"_s};
    content.waitingOn = QStringList{u"Invoice"_s};
    return content;
}

// Every section header is a button named velmoSectionHeader, returned in child order; header()
// below picks one by accessible name and returns nullptr when no header has that title.
QList<QAbstractButton *> headers(const VelmoView &view)
{
    return view.findChildren<QAbstractButton *>(u"velmoSectionHeader"_s);
}

QAbstractButton *header(const VelmoView &view, const QString &title)
{
    for (QAbstractButton *button : headers(view)) {
        if (button->accessibleName() == title)
            return button;
    }
    return nullptr;
}

// Collects every label's text whether or not it is visible, in child order.
QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

QLabel *labelWithText(const QWidget &widget, const QString &text)
{
    for (QLabel *label : widget.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Storing an empty list makes every section start expanded, while storing nothing leaves the view
// on defaultCollapsedTitles.
void storeCollapsed(const QVariant &value)
{
    DefaultsStore::standard().setValue(QString::fromLatin1(VelmoView::collapsedKey), value);
}

} // namespace

class VelmoViewTest : public TestCase
{
    Q_OBJECT

private slots:
    // Each row pairs a mode and the weather flag with the exact ordered titles expected; in all
    // mode the core and plus lists are concatenated, and the plus row passes true yet expects no
    // weather section.
    void modesShowTheirRegions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("showWeather");
        QTest::addColumn<QStringList>("titles");
        const QStringList core{plate, news, teams};
        const QStringList plus{sportsNews, markets, u"Ideas"_s, bets, committed, waiting};
        QTest::newRow("core") << int(VelmoView::Mode::core) << false << core;
        QTest::newRow("core with weather") << int(VelmoView::Mode::core) << true << (QStringList{weather} + core);
        QTest::newRow("plus") << int(VelmoView::Mode::plus) << true << plus;
        QTest::newRow("all") << int(VelmoView::Mode::all) << false << (core + plus);
    }
    void modesShowTheirRegions()
    {
        QFETCH(int, mode);
        QFETCH(bool, showWeather);
        QFETCH(QStringList, titles);
        storeCollapsed(QStringList{});
        // The second bool is the weather flag from the data row; the first is false in every view
        // these tests build.
        VelmoView view(fullDigest(), false, showWeather, VelmoView::Mode(mode));
        view.resize(520, 900);
        view.show();
        QCOMPARE(view.sectionTitles(), titles);
        // The combined plus card exists only in all mode, and the greeting label is missing only
        // in plus mode.
        QCOMPARE(view.findChild<QWidget *>(u"velmoPlusCard"_s) != nullptr, VelmoView::Mode(mode) == VelmoView::Mode::all);
        QCOMPARE(view.findChild<QLabel *>(u"velmoGreeting"_s) != nullptr, VelmoView::Mode(mode) != VelmoView::Mode::plus);
        // One screenshot per row, named from the data tag with spaces turned into dashes, so "core
        // with weather" is saved as velmo-view-core-with-weather.
        saveWidgetArtifact(&view, u"velmo-view-"_s + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    void emptyPartsHideTheirSections()
    {
        VelmoContent content;
        content.greeting = QString();
        content.sports = VelmoSports{};
        content.velmoPlus = QList<VelmoPlusSection>{};
        content.stocks = QList<VelmoStock>{};
        // An empty plus list, an empty stock list and a sports part with nothing in it together
        // count as no plus content.
        QVERIFY(!VelmoView::hasPlusContent(content));

        VelmoView all(content, false, true, VelmoView::Mode::all);
        all.show();
        // Sports without teams keeps its section, with the hint.
        QCOMPARE(all.sectionTitles(), QStringList{teams});
        // An empty greeting still leaves the label, holding only the sunrise emoji and its
        // trailing space.
        QCOMPARE(all.findChild<QLabel *>(u"velmoGreeting"_s)->text(), u"🌅 "_s);
        QVERIFY(labelWithText(all, u"Add your teams to track — Settings → Velmo → Sports teams"_s));
        QVERIFY(!all.findChild<QWidget *>(u"velmoPlusCard"_s));

        VelmoView plus(content, false, true, VelmoView::Mode::plus);
        plus.show();
        // Plus mode on the same content shows no section at all, since the teams section belongs
        // to core.
        QVERIFY(plus.sectionTitles().isEmpty());
    }

    void optionalSectionsStartCollapsedUntilAToggleIsStored()
    {
        // Nothing is stored before this view is built, and the key must still be absent after it
        // is shown, so building a view never writes the setting.
        VelmoView first(fullDigest(), false, false, VelmoView::Mode::all);
        first.show();
        const QStringList defaults{sportsNews, markets, u"Ideas"_s, bets, committed, waiting};
        // With no stored list, the plus-side sections start collapsed while the core ones stay
        // open.
        QCOMPARE(VelmoView::defaultCollapsedTitles(fullDigest()), defaults);
        QCOMPARE(first.collapsed(), QSet<QString>(defaults.cbegin(), defaults.cend()));
        // Nothing is stored until a toggle.
        QVERIFY(!DefaultsStore::standard().contains(QString::fromLatin1(VelmoView::collapsedKey)));

        // The click expands Markets and writes the whole current set for the first time, so the
        // stored list holds the five other defaults.
        QTest::mouseClick(header(first, markets), Qt::LeftButton);
        QTRY_VERIFY(!first.collapsed().contains(markets));
        QCOMPARE(VelmoView::storedCollapsedTitles()->size(), defaults.size() - 1);

        // A section first seen after the toggle starts expanded.
        VelmoContent later = fullDigest();
        later.velmoPlus->append(customSection(u"New"_s, {u"x"_s}));
        // New is not in the stored list and starts expanded, so once a list exists the defaults no
        // longer apply; Top Bets Today stays collapsed because the stored list still names it.
        VelmoView second(later, false, false, VelmoView::Mode::plus);
        second.show();
        QVERIFY(!second.collapsed().contains(u"New"_s));
        QVERIFY(second.collapsed().contains(bets));
    }

    void storedSetsRoundTrip_data()
    {
        // A string list or a variant list of strings is read as is, even when empty, while a bare
        // string or a list holding a number makes the view fall back to defaultCollapsedTitles.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("usesDefaults");
        QTest::addColumn<QStringList>("collapsed");
        QTest::newRow("empty list") << QVariant(QStringList{}) << false << QStringList{};
        QTest::newRow("one title") << QVariant(QStringList{news}) << false << QStringList{news};
        QTest::newRow("variant list of texts") << QVariant(QVariantList{news}) << false << QStringList{news};
        QTest::newRow("a text") << QVariant(news) << true << QStringList{};
        QTest::newRow("list with a number") << QVariant(QVariantList{news, 3}) << true << QStringList{};
    }
    void storedSetsRoundTrip()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, usesDefaults);
        QFETCH(QStringList, collapsed);
        storeCollapsed(stored);
        VelmoView view(fullDigest(), false, false, VelmoView::Mode::all);
        view.show();
        if (usesDefaults)
            collapsed = VelmoView::defaultCollapsedTitles(fullDigest());
        QCOMPARE(view.collapsed(), QSet<QString>(collapsed.cbegin(), collapsed.cend()));

        // Toggling twice writes back the same set, and it reads back alike.
        view.toggleSection(teams, view.collapsed().contains(teams));
        view.toggleSection(teams, view.collapsed().contains(teams));
        const std::optional<QStringList> back = VelmoView::storedCollapsedTitles();
        QVERIFY(back);
        QCOMPARE(QSet<QString>(back->cbegin(), back->cend()), view.collapsed());
    }

    void sameTitlesToggleTogether()
    {
        VelmoContent content;
        // Two custom sections share the title Ideas; collapse state is kept per title, so clicking
        // the first header removes the content of both, while both headers stay listed.
        content.velmoPlus = QList<VelmoPlusSection>{customSection(u"Ideas"_s, {u"a"_s}), customSection(u"Ideas"_s, {u"b"_s})};
        storeCollapsed(QStringList{});
        VelmoView view(content, false, false, VelmoView::Mode::plus);
        view.show();
        QCOMPARE(view.findChildren<QWidget *>(u"velmoSectionContent"_s).size(), 2);
        QTest::mouseClick(headers(view).first(), Qt::LeftButton);
        QTRY_VERIFY(view.findChildren<QWidget *>(u"velmoSectionContent"_s).isEmpty());
        QCOMPARE(view.sectionTitles(), (QStringList{u"Ideas"_s, u"Ideas"_s}));
    }

    void showMoreCapsGroupsAndStories_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("stories");
        QTest::addColumn<QStringList>("buttons");
        // News shows two groups and sports three stories before a Show more button, and each
        // button counts what it hides; rows within both caps get no buttons.
        QTest::newRow("2 groups, 3 stories") << 2 << 3 << QStringList{};
        QTest::newRow("3 groups, 4 stories") << 3 << 4 << QStringList{u"Show 1 more"_s, u"Show 1 more"_s};
        QTest::newRow("4 groups, 6 stories") << 4 << 6 << QStringList{u"Show 2 more"_s, u"Show 3 more"_s};
    }
    void showMoreCapsGroupsAndStories()
    {
        QFETCH(int, groups);
        QFETCH(int, stories);
        QFETCH(QStringList, buttons);
        VelmoContent content;
        for (int g = 0; g < groups; ++g) {
            // The hidden groups count, whatever they hold.
            for (int i = 0; i <= g; ++i)
                content.news.append(newsItem(u"N%1.%2"_s.arg(g).arg(i), g + 1 == groups ? std::nullopt : std::optional(u"C%1"_s.arg(g))));
        }
        content.sports = VelmoSports{};
        for (int s = 0; s < stories; ++s)
            content.sports->bigStories.append(u"S%1"_s.arg(s));
        storeCollapsed(QStringList{});
        VelmoView view(content, false, false, VelmoView::Mode::all);
        view.show();
        QStringList texts;
        // The news button precedes the sports one in child order, matching the order of the
        // expected list.
        for (QAbstractButton *button : view.findChildren<QAbstractButton *>(u"showMore"_s))
            texts.append(button->accessibleName());
        QCOMPARE(texts, buttons);
        const QString lastGroup = u"N%1.0"_s.arg(groups - 1);
        // The last group's first headline is rendered only when the groups fit under the cap of
        // two, and the last story only when the stories fit under three.
        QCOMPARE(bool(labelWithText(view, lastGroup)), groups <= 2);
        QCOMPARE(bool(labelWithText(view, u"• S%1"_s.arg(stories - 1))), stories <= 3);
        if (buttons.isEmpty())
            return;

        // Clicking the news button expands only news: its text turns to Show less and the sports
        // list stays capped.
        QTest::mouseClick(view.findChildren<QAbstractButton *>(u"showMore"_s).first(), Qt::LeftButton);
        QTRY_VERIFY(view.newsExpanded());
        QVERIFY(labelWithText(view, lastGroup));
        QCOMPARE(view.findChildren<QAbstractButton *>(u"showMore"_s).first()->accessibleName(), u"Show less"_s);
        QVERIFY(!view.sportsExpanded());
    }

    void weatherLines_data()
    {
        QTest::addColumn<std::optional<qint64>>("current");
        QTest::addColumn<std::optional<qint64>>("high");
        QTest::addColumn<std::optional<qint64>>("low");
        QTest::addColumn<std::optional<qint64>>("rain");
        QTest::addColumn<QString>("line");
        using O = std::optional<qint64>;
        // The High / Low part needs both values: with no low, the high of 80 is dropped too. A
        // rain chance of 0 still prints, negatives keep their sign, and with nothing known the
        // line is empty.
        QTest::newRow("all") << O(72) << O(80) << O(61) << O(20) << u"Now 72° · High 80° / Low 61° · 20% precip"_s;
        QTest::newRow("no low") << O(70) << O(80) << O() << O(10) << u"Now 70° · 10% precip"_s;
        QTest::newRow("negatives, no rain") << O(-3) << O(-1) << O(-12) << O() << u"Now -3° · High -1° / Low -12°"_s;
        QTest::newRow("0 % rain") << O() << O() << O() << O(0) << u"0% precip"_s;
        QTest::newRow("none") << O() << O() << O() << O() << QString();
    }
    void weatherLines()
    {
        QFETCH(std::optional<qint64>, current);
        QFETCH(std::optional<qint64>, high);
        QFETCH(std::optional<qint64>, low);
        QFETCH(std::optional<qint64>, rain);
        QFETCH(QString, line);
        VelmoWeather weather;
        weather.currentF = current;
        weather.highF = high;
        weather.lowF = low;
        weather.precipChance = rain;
        QCOMPARE(VelmoView::weatherLine(weather), line);
    }

    void newsGroupsByFirstAppearance()
    {
        // Items with no category and with an empty category share one untitled group; named groups
        // keep the order in which their category first appears, so World gathers a and d although
        // Tech comes between them.
        const QList<VelmoNewsItem> items{newsItem(u"a"_s, u"World"_s), newsItem(u"b"_s, u"Tech"_s),
                                         newsItem(u"c"_s), newsItem(u"d"_s, u"World"_s), newsItem(u"e"_s, u""_s)};
        const QList<VelmoView::NewsGroup> groups = VelmoView::newsGroups(items);
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0], (VelmoView::NewsGroup{u"World"_s, {items[0], items[3]}}));
        QCOMPARE(groups[1], (VelmoView::NewsGroup{u"Tech"_s, {items[1]}}));
        QCOMPARE(groups[2], (VelmoView::NewsGroup{std::nullopt, {items[2], items[4]}}));
        QVERIFY(VelmoView::newsGroups({}).isEmpty());
        QCOMPARE(VelmoView::newsGroups({items[2]}).size(), 1);
    }

    void newsMetaLines()
    {
        VelmoNewsItem item;
        // The meta line joins source and date with a comma, drops whichever is missing, and is
        // empty when both are.
        QCOMPARE(VelmoView::newsMetaLine(item), QString());
        item.date = u"Jan 5"_s;
        QCOMPARE(VelmoView::newsMetaLine(item), u"Jan 5"_s);
        item.source = u"AP"_s;
        QCOMPARE(VelmoView::newsMetaLine(item), u"AP, Jan 5"_s);
    }

    void onlyWebAddressesAreLinked_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<bool>("linked");
        using O = std::optional<QString>;
        // Only http or https addresses with a host are linked, with the scheme matched in any
        // case; other schemes, empty text, a missing host and an address without a scheme stay
        // plain.
        QTest::newRow("https") << O(u"https://example.com/a?b=1"_s) << true;
        QTest::newRow("http upper case") << O(u"HTTP://example.com"_s) << true;
        QTest::newRow("none") << O() << false;
        QTest::newRow("empty") << O(u""_s) << false;
        QTest::newRow("file") << O(u"file:///etc/passwd"_s) << false;
        QTest::newRow("javascript") << O(u"javascript:alert(1)"_s) << false;
        QTest::newRow("own scheme") << O(u"velmo://scan"_s) << false;
        QTest::newRow("no host") << O(u"https:///path"_s) << false;
        QTest::newRow("relative") << O(u"example.com/a"_s) << false;
    }
    void onlyWebAddressesAreLinked()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, linked);
        VelmoContent content;
        content.news = {newsItem(u"Headline"_s, std::nullopt, url)};
        QCOMPARE(VelmoView::newsLink(content.news.first()).has_value(), linked);

        // The opener records each URL the view asks to open, so the click can be compared with the
        // headline's address.
        RecordingDesktopOpener opener;
        VelmoView view(content, false, false, VelmoView::Mode::core);
        view.resize(400, 300);
        view.show();
        QAbstractButton *row = view.findChild<QAbstractButton *>(u"newsLink"_s);
        QCOMPARE(row != nullptr, linked);
        // A linked headline is underlined and an unlinked one is not.
        QCOMPARE(labelWithText(view, u"Headline"_s)->font().underline(), linked);
        if (row) {
            QTest::mouseClick(row, Qt::LeftButton);
            QCOMPARE(opener.opened(), QList<QUrl>{QUrl(*url)});
        }
    }

    void quoteTexts_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("change");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<QString>("changeText");
        // Prices print with a dollar sign and two decimals; changes print as an arrow and the
        // absolute percent, with zero counted as a rise.
        QTest::newRow("down") << 123.4 << -1.5 << u"$123.40"_s << u"▼ 1.50%"_s;
        QTest::newRow("zero is up") << 5.0 << 0.0 << u"$5.00"_s << u"▲ 0.00%"_s;
        QTest::newRow("no grouping") << 12345.678 << 2.345 << u"$12345.68"_s << u"▲ 2.35%"_s;
    }
    void quoteTexts()
    {
        QFETCH(double, price);
        QFETCH(double, change);
        QFETCH(QString, priceText);
        QFETCH(QString, changeText);
        // A German default locale would use a decimal comma and grouping dots, so setting it shows
        // that these texts ignore the locale; the C locale is set again before the view is built.
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(VelmoView::stockPriceText(price), priceText);
        QCOMPARE(VelmoView::stockChangeText(change), changeText);
        QLocale::setDefault(QLocale::c());

        VelmoContent content;
        content.stocks = QList<VelmoStock>{VelmoStock{u"T"_s, price, change}};
        storeCollapsed(QStringList{});
        VelmoView view(content, false, false, VelmoView::Mode::plus);
        view.show();
        QLabel *changeLabel = view.findChild<QLabel *>(u"stockChange"_s);
        QCOMPARE(changeLabel->text(), changeText);
        // The change label's tone is green for zero or more and red below zero.
        QCOMPARE(changeLabel->property("velmoTone").toString(),
                 colorToneName(change >= 0 ? SystemColor::Green : SystemColor::Red));
    }

    void rowTexts()
    {
        VelmoContent content = fullDigest();
        // A team with no emoji is rendered as a plain bullet row, and the unavailable section's
        // one line must appear without a bullet.
        content.sports->nyTeams.append(VelmoTeamUpdate{u"Mets"_s, std::nullopt, u"Off"_s});
        content.velmoPlus->append(customSection(u"Gone"_s, {u"Couldn't load"_s}, true));
        storeCollapsed(QStringList{});
        VelmoView view(content, false, true, VelmoView::Mode::all);
        view.show();
        const QStringList texts = labelTexts(view);
        // Teams show their emoji, or a bullet when they have none, before name and status; a bet
        // gives a bullet line with league, pick and odds in parentheses, plus a second line with
        // the matchup and the note after a dash.
        for (const QString &expected : {u"Brooklyn: Sunny"_s, u"• Call Sam"_s, u"🏀 Knicks: Won"_s, u"• Mets: Off"_s,
                                        u"• Trade"_s, u"• One"_s, u"• NBA: NYK +4 (-110)"_s, u"NYK @ BOS — Rest"_s,
                                        u"• Send deck"_s, u"• Invoice"_s}) {
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        }
        QLabel *unavailable = labelWithText(view, u"Couldn't load"_s);
        QVERIFY(unavailable->font().italic());
        QCOMPARE(unavailable->property("velmoTone").toString(), u"secondary"_s);
        QVERIFY(!texts.contains(u"• Couldn't load"_s));
    }
};

VELMO_TEST_CLASS(VelmoViewTest)
#include "velmo_view_test.moc"
