/*
 * Tests the daily digest records. VelmoContent is the document read from and written back to JSON,
 * with errors naming the failing key path. DailyVelmo is the stored row that wraps it, with
 * timestamps in either date coding, and DailyVelmoInsert is the row sent to create one. Also
 * covered are the morning greeting text and the VelmoPlus modules, their instructions, titles and
 * sections. The fixtures give the smallest document, a full document with unknown keys, and a
 * stored row around a document. Round trips compare qHash as well as equality, so each record's
 * hash must agree with its ==.
 */
#include "records/digest/daily_velmo.h"
#include "records/digest/morning_greeting.h"
#include "records/digest/velmo_content.h"
#include "records/digest/velmo_plus_module.h"

#include "test_case.h"

#include <QJsonArray>
#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace velmo;

class DigestTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void smallestDocumentRoundTrips();
    void fullDocumentRoundTrips();
    void documentFails_data();
    void documentFails();
    void absentAndEmptyListsDiffer();
    void categoriesCompareWhateverTheirOrder();
    void nonFinitePriceFailsToEncode();
    void rowDecoding_data();
    void rowDecoding();
    void rowRoundTripsInBothDateCodings();
    void insertHasThreeKeys();
    void morningGreeting_data();
    void morningGreeting();
    void composeInstruction_data();
    void composeInstruction();
    void modulesAndSections();
};

namespace {

QJsonObject smallestDocument()
{
    // Holds only date, onYourPlate and news; the tests decode it with every optional block absent
    // and expect it written back unchanged.
    return QJsonObject{{"date", "2026-01-15"}, {"onYourPlate", QJsonArray()}, {"news", QJsonArray()}};
}

QJsonObject fullDocument()
{
    // Every block is filled in, along with keys the decoder must drop (unknown at the top, extra
    // in a news item) and a null emoji that must read as absent.
    return QJsonObject{
        {"date", "2026-01-15"},
        {"greeting", "Good morning — Thursday, January 15, 2026"},
        {"weather", QJsonObject{{"location", "Brooklyn, NY"}, {"summary", "Partly cloudy"}, {"highF", 41},
                                {"lowF", 30}, {"currentF", 35}, {"precipChance", 10}, {"isDay", true}}},
        {"onYourPlate", QJsonArray{"Call the dentist", "Pay rent"}},
        {"news", QJsonArray{QJsonObject{{"headline", "Markets rally"}, {"source", "Wire"}, {"date", "Jan 15"},
                                        {"url", "https://example.org/a"}, {"summary", "Stocks up."},
                                        {"category", "Business"}, {"extra", 1}}}},
        {"sports", QJsonObject{{"nyTeams", QJsonArray{QJsonObject{{"team", "Knicks"}, {"emoji", QJsonValue::Null},
                                                                  {"status", "W 110-102"}}}},
                               {"bigStories", QJsonArray{"Trade deadline nears"}}}},
        {"imessageSummary", QJsonObject{{"count", 12}, {"highlights", QJsonArray{"Sam asked about dinner"}},
                                        {"categories", QJsonObject{{"Work", 3}, {"Personal", 9}}}}},
        {"stocks", QJsonArray{QJsonObject{{"ticker", "ABC"}, {"price", 101.5}, {"changePercent", -1.25}}}},
        {"marketMood", "Mixed"},
        {"bets", QJsonArray{QJsonObject{{"sport", "NBA"}, {"game", "NYK @ BOS"}, {"bet", "NYK +4.5"}, {"odds", "-110"},
                                        {"why", "62% consensus"}}}},
        {"velmoPlus", QJsonArray{QJsonObject{{"title", "Stocks"}, {"bullets", QJsonArray{"ABC up"}},
                                             {"unavailable", false}}}},
        {"commitmentsDue", QJsonArray{"Send Sam the deck"}},
        {"waitingOn", QJsonArray()},
        {"unknown", "ignored"},
    };
}

QJsonObject row(const QJsonValue &content = smallestDocument())
{
    // A stored row as it arrives: lower-case ids, generated_at with microseconds and an offset,
    // and no push_sent_at.
    return QJsonObject{
        {"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {"user_id", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"},
        {"date", "2026-01-15"},
        {"content_json", content},
        {"generated_at", "2026-01-15T05:00:01.654321+00:00"},
    };
}

QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

void DigestTest::smallestDocumentRoundTrips()
{
    const std::optional<VelmoContent> content = VelmoContent::fromJson(smallestDocument()).toOptional();
    QVERIFY(content);
    QCOMPARE(content->weather, std::nullopt);
    QCOMPARE(content->stocks, std::nullopt);
    QCOMPARE(content->imessageSummary, std::nullopt);
    // Absent blocks stay absent on writing, so the output equals the input exactly.
    QCOMPARE(*content->toJson(), smallestDocument());

    QJsonObject nullWeather = smallestDocument();
    nullWeather.insert("weather", QJsonValue::Null);
    // A null weather reads as absent, not as an error, and is not written back.
    QCOMPARE(*VelmoContent::fromJson(nullWeather)->toJson(), smallestDocument());
}

void DigestTest::fullDocumentRoundTrips()
{
    const Result<VelmoContent, QString> content = VelmoContent::fromJson(fullDocument());
    // The decode error is built only when decoding failed, and printed only then.
    QVERIFY2(content, qPrintable(content ? QString() : content.error()));
    // The null emoji reads as nullopt, so the written item leaves it out, as checked below.
    QCOMPARE(content->sports->nyTeams.front().emoji, std::nullopt);
    QCOMPARE(content->weather->isDay, std::optional(true));
    QCOMPARE(content->imessageSummary->categories.value("Personal"), 9);

    // Unknown keys are gone at every level; the summary block survives.
    const QJsonObject written = *content->toJson();
    // The unknown top-level key and the extra news key are both dropped on writing.
    QVERIFY(!written.contains("unknown"));
    QVERIFY(!written.value("news").toArray().at(0).toObject().contains("extra"));
    QVERIFY(written.contains("imessageSummary"));
    QVERIFY(!written.value("sports").toObject().value("nyTeams").toArray().at(0).toObject().contains("emoji"));
    QCOMPARE(written.value("waitingOn"), QJsonValue(QJsonArray()));
    // The written document decodes to a value equal to the first one, with the same hash.
    QCOMPARE(VelmoContent::fromJson(written).toOptional(), content.toOptional());
    QCOMPARE(qHash(*VelmoContent::fromJson(written)), qHash(*content));

    // A weather block with only its two required keys.
    const auto weather = decodeRecord<VelmoWeather>(QJsonObject{{"location", "Oslo"}, {"summary", "Snow"}});
    // decodeRecord reads one block alone; the missing temperatures and isDay become nullopt.
    QVERIFY(weather);
    QCOMPARE(weather->highF, std::nullopt);
    QCOMPARE(weather->isDay, std::nullopt);
}

void DigestTest::documentFails_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("error");

    // Each case replaces one key of the full document, so nothing else fails first and the error
    // names that key.
    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject document = fullDocument();
        document.insert(QLatin1String(key), value);
        return document;
    };
    QJsonObject noNews = smallestDocument();
    noNews.remove("news");

    QTest::newRow("news missing") << noNews << "news: missing";
    // For news a null is an error of its own, unlike weather, where null means absent.
    QTest::newRow("news null") << with("news", QJsonValue::Null) << "news: null where a value is required";
    // The path carries the list index: the second item, index 1, lacks a headline.
    QTest::newRow("news item without headline")
        << with("news", QJsonArray{QJsonObject{{"headline", "Fine"}}, QJsonObject{{"source", "Wire"}}})
        << "news[1].headline: missing";
    QTest::newRow("weather without summary") << with("weather", QJsonObject{{"location", "Oslo"}})
                                             << "weather.summary: missing";
    // 30.5 is not whole and fails where 30 would pass.
    QTest::newRow("fractional temperature")
        << with("weather", QJsonObject{{"location", "Oslo"}, {"summary", "Snow"}, {"highF", 30.5}})
        << "weather.highF: expected a whole number";
    QTest::newRow("category count as text")
        << with("imessageSummary", QJsonObject{{"count", 1}, {"highlights", QJsonArray()},
                                               {"categories", QJsonObject{{"Work", "3"}}}})
        << "imessageSummary.categories.Work: expected a whole number";
    // A price given as the text "1" is refused; numbers are not parsed from strings.
    QTest::newRow("price as text")
        << with("stocks", QJsonArray{QJsonObject{{"ticker", "ABC"}, {"price", "1"}, {"changePercent", 0}}})
        << "stocks[0].price: expected a number";
    QTest::newRow("plate line not text") << with("onYourPlate", QJsonArray{"ok", 2}) << "onYourPlate[1]: expected a text";
    QTest::newRow("section without unavailable")
        << with("velmoPlus", QJsonArray{QJsonObject{{"title", "T"}, {"bullets", QJsonArray()}}})
        << "velmoPlus[0].unavailable: missing";
}

void DigestTest::documentFails()
{
    QFETCH(QJsonObject, document);
    QFETCH(QString, error);

    const Result<VelmoContent, QString> content = VelmoContent::fromJson(document);
    QVERIFY(!content);
    QCOMPARE(content.error(), error);
}

void DigestTest::absentAndEmptyListsDiffer()
{
    QJsonObject withStocks = smallestDocument();
    withStocks.insert("stocks", QJsonArray());
    const VelmoContent empty = *VelmoContent::fromJson(withStocks);
    const VelmoContent absent = *VelmoContent::fromJson(smallestDocument());
    // An empty stocks array stays an empty list and is written back as [], while absent stocks
    // stay nullopt; the two differ in both equality and hash.
    QCOMPARE(empty.stocks, std::optional(QList<VelmoStock>()));
    QCOMPARE(empty.toJson()->value("stocks"), QJsonValue(QJsonArray()));
    QVERIFY(empty != absent);
    QVERIFY(qHash(empty) != qHash(absent));
}

void DigestTest::categoriesCompareWhateverTheirOrder()
{
    VelmoIMessageSummary first{.count = 2, .highlights = {}, .categories = {}};
    // The same entries are inserted in opposite orders, so equality and hash must not depend on
    // insertion order.
    first.categories.insert("Work", 1);
    first.categories.insert("Personal", 1);
    VelmoIMessageSummary second{.count = 2, .highlights = {}, .categories = {}};
    second.categories.insert("Personal", 1);
    second.categories.insert("Work", 1);
    QVERIFY(first == second);
    QCOMPARE(qHash(first), qHash(second));

    // Stocks compare by value, so 0 and -0 are the same change.
    const VelmoStock flat{.ticker = "ABC", .price = 10.0, .changePercent = 0.0};
    const VelmoStock negativeZero{.ticker = "ABC", .price = 10.0, .changePercent = -0.0};
    QVERIFY(flat == negativeZero);
    // 0.0 and -0.0 have different bit patterns but compare equal, so the hash has to agree with ==
    // here.
    QCOMPARE(qHash(flat), qHash(negativeZero));
}

void DigestTest::nonFinitePriceFailsToEncode()
{
    VelmoContent content = *VelmoContent::fromJson(smallestDocument());
    content.stocks = QList<VelmoStock>{{.ticker = "ABC", .price = std::numeric_limits<double>::infinity(),
                                        .changePercent = 0.0}};
    // Infinity has no JSON form, so the document fails, and the insert that embeds it fails too.
    QCOMPARE(content.toJson(), std::nullopt);
    const DailyVelmoInsert insert{.userId = QUuid::createUuid(), .date = "2026-01-15", .contentJSON = content};
    QCOMPARE(insert.toJson(), std::nullopt);
}

void DigestTest::rowDecoding_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("error");

    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject r = row();
        r.insert(QLatin1String(key), value);
        return r;
    };
    QJsonObject noGenerated = row();
    noGenerated.remove("generated_at");
    QJsonObject noNews = smallestDocument();
    noNews.remove("news");

    // A missing or null push_sent_at both decode as no push; an empty error column means success
    // is expected.
    QTest::newRow("push_sent_at missing") << row() << QString();
    QTest::newRow("push_sent_at null") << with("push_sent_at", QJsonValue::Null) << QString();
    QTest::newRow("generated_at missing") << noGenerated << "generated_at: missing";
    QTest::newRow("generated_at not a timestamp") << with("generated_at", "soon")
                                                  << "generated_at: expected an ISO 8601 timestamp with a time zone";
    // content_json must be an object; a JSON string holding the same document is refused.
    QTest::newRow("content as serialised text")
        << with("content_json", R"({"date":"2026-01-15","onYourPlate":[],"news":[]})")
        << "content_json: expected an object";
    // Errors inside the document are prefixed with content_json.
    QTest::newRow("document without news") << row(noNews) << "content_json.news: missing";
}

void DigestTest::rowDecoding()
{
    QFETCH(QJsonObject, row);
    QFETCH(QString, error);

    const Result<DailyVelmo, QString> decoded = DailyVelmo::fromJson(row, DateCoding::backendTimestamp);
    // Folding success into an empty string lets one column stand for both outcomes.
    QCOMPARE(decoded ? QString() : decoded.error(), error);
    QCOMPARE(decoded.ok(), error.isEmpty());
    if (decoded) {
        QCOMPARE(decoded->pushSentAt, std::nullopt);
        // With no push, push_sent_at is left out of the written row.
        QVERIFY(!decoded->toJson()->contains("push_sent_at"));
    }
}

void DigestTest::rowRoundTripsInBothDateCodings()
{
    QJsonObject source = row(fullDocument());
    source.insert("push_sent_at", "2026-01-15T05:00:30Z");
    const DailyVelmo stored = *DailyVelmo::fromJson(source);
    // The microseconds .654321 are kept only to the millisecond, 654, and the +00:00 offset gives
    // UTC.
    QCOMPARE(stored.generatedAt, QDateTime(QDate(2026, 1, 15), QTime(5, 0, 1, 654), QTimeZone::utc()));

    const QJsonObject wire = *stored.toJson();
    // Written back in UTC with a Z and three fractional digits. This loses the dropped
    // microseconds but still decodes to an equal row.
    QCOMPARE(wire.value("generated_at").toString(), QStringLiteral("2026-01-15T05:00:01.654Z"));
    // The id was read in lower case and is written in upper case.
    QCOMPARE(wire.value("id").toString(), QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    QCOMPARE(DailyVelmo::fromJson(wire).toOptional(), stored);

    // With referenceSeconds both timestamps are written as numbers, and decoding with the same
    // coding gives an equal row with an equal hash.
    const QJsonObject exported = *stored.toJson(DateCoding::referenceSeconds);
    QVERIFY(exported.value("generated_at").isDouble());
    QVERIFY(exported.value("push_sent_at").isDouble());
    const std::optional<DailyVelmo> back = DailyVelmo::fromJson(exported, DateCoding::referenceSeconds).toOptional();
    QCOMPARE(back, stored);
    QCOMPARE(qHash(*back), qHash(stored));
}

void DigestTest::insertHasThreeKeys()
{
    const DailyVelmoInsert insert{.userId = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")),
                                  .date = "2026-01-15",
                                  .contentJSON = *VelmoContent::fromJson(smallestDocument())};
    const QJsonObject written = *insert.toJson();
    // Only three keys are written: no id and no timestamps.
    QCOMPARE(sortedKeys(written), QStringList({"content_json", "date", "user_id"}));
    QCOMPARE(written.value("content_json").toObject(), smallestDocument());
}

void DigestTest::morningGreeting_data()
{
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("greeting");

    const QString rest = QStringLiteral("Thursday, January 15, 2026");
    // A missing name and an empty name both drop the comma and the name.
    QTest::newRow("no name") << std::optional<QString>() << rest << "Good morning — Thursday, January 15, 2026";
    QTest::newRow("empty name") << std::optional<QString>("") << rest << "Good morning — Thursday, January 15, 2026";
    // Only spaces split the name: runs of spaces shrink to one, each word's first letter is
    // raised, and the other letters are kept as they are.
    QTest::newRow("two words, spaced") << std::optional<QString>("  mary   jANE ") << rest
                                       << "Good morning, Mary JANE — Thursday, January 15, 2026";
    QTest::newRow("capitals stay") << std::optional<QString>("ANNA") << rest
                                   << "Good morning, ANNA — Thursday, January 15, 2026";
    // A tab is not a separator, so "ana\tbell" is a single word and only its first letter is
    // raised.
    QTest::newRow("tab does not split") << std::optional<QString>("ana\tbell") << rest
                                        << "Good morning, Ana\tbell — Thursday, January 15, 2026";
    // A name of spaces only is not treated as missing: it becomes empty but keeps the comma,
    // giving two spaces before the dash.
    QTest::newRow("spaces only") << std::optional<QString>("   ") << rest
                                 << "Good morning,  — Thursday, January 15, 2026";
    // The first letter is raised with Unicode case rules, so é becomes É.
    QTest::newRow("accented initial") << std::optional<QString>("élodie") << QString() << "Good morning, Élodie — ";
    QTest::newRow("empty rest") << std::optional<QString>() << QString() << "Good morning — ";
}

void DigestTest::morningGreeting()
{
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, rest);
    QFETCH(QString, greeting);

    QCOMPARE(velmo::morningGreeting(name, rest), greeting);
}

void DigestTest::composeInstruction_data()
{
    QTest::addColumn<VelmoPlusTemplate>("kind");
    QTest::addColumn<QString>("blank");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("title");

    // The blank is trimmed before use, so "  ABC, XYZ \n" is inserted as "ABC, XYZ".
    QTest::newRow("stocks") << VelmoPlusTemplate::stocks << "  ABC, XYZ \n"
                            << "Give me a quick daily stock briefing: ABC, XYZ. Lead with the key numbers and one "
                               "reason each." << "📈 Stocks";
    // The sports instruction shown here is for an empty blank.
    QTest::newRow("sports, empty") << VelmoPlusTemplate::sports << ""
                                   << "Give me today's sports update — just my teams, nothing else. Latest result, "
                                      "next game, and one headline." << "🏆 Sports";
    // A blank of only spaces counts as empty, so the fixed 30-minute mix is used.
    QTest::newRow("workout, spaces") << VelmoPlusTemplate::workout << "   "
                                     << "Give me today's workout: a 30-minute mix: 10 min run, 10 min weights, 10 min "
                                        "jog. Adapt the intensity to how busy my day looks." << "💪 Workout";
    QTest::newRow("motivation") << VelmoPlusTemplate::motivation << "big launch day"
                                << "Write me one short motivational note for today, big launch day. Reference what "
                                   "my actual day looks like." << "🔥 Motivation";
    QTest::newRow("horoscope") << VelmoPlusTemplate::horoscope << "Leo"
                               << "Give me today's horoscope for Leo. Keep it short and upbeat." << "🔮 Horoscope";
    QTest::newRow("horoscope, empty") << VelmoPlusTemplate::horoscope << " "
                                      << "Give me today's horoscope for . Keep it short and upbeat." << "🔮 Horoscope";
    // For custom, the trimmed blank is the whole instruction, and the fun-fact text is used only
    // when the blank is empty.
    QTest::newRow("custom") << VelmoPlusTemplate::custom << " Summarise the news " << "Summarise the news" << "✨ Fun Facts";
    QTest::newRow("custom, empty")
        << VelmoPlusTemplate::custom << ""
        << "Tell me ONE genuinely interesting, little-known fun fact for today — surprising but true, in one or two "
           "sentences. Vary the subject each day (science, history, nature, space, language, sport, etc.). No "
           "preamble, just the fact." << "✨ Fun Facts";
}

void DigestTest::composeInstruction()
{
    QFETCH(VelmoPlusTemplate, kind);
    QFETCH(QString, blank);
    QFETCH(QString, instruction);
    QFETCH(QString, title);

    QCOMPARE(velmo::composeInstruction(kind, blank), instruction);
    // The custom title stays whatever the instruction says.
    QCOMPARE(velmo::sectionTitle(kind), title);
}

void DigestTest::modulesAndSections()
{
    const QJsonObject stored{{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                             {"template", "stocks"},
                             {"blank", "ABC"},
                             {"enabled", true}};
    const std::optional<VelmoPlusModule> module = VelmoPlusModule::fromJson(stored).toOptional();
    QVERIFY(module);
    QCOMPARE(module->template_, VelmoPlusTemplate::stocks);
    // A module written with toJson reads back equal.
    QCOMPARE(VelmoPlusModule::fromJson(module->toJson()).toOptional(), module);

    VelmoPlusModule disabled = *module;
    disabled.enabled = false;
    // enabled takes part in equality.
    QVERIFY(disabled != *module);

    QJsonObject noEnabled = stored;
    noEnabled.remove("enabled");
    const Result<VelmoPlusModule, QString> withoutEnabled = VelmoPlusModule::fromJson(noEnabled);
    QVERIFY(!withoutEnabled);
    // enabled is required when reading a module.
    QCOMPARE(withoutEnabled.error(), QStringLiteral("enabled: missing"));
    QJsonObject capitalised = stored;
    capitalised.insert("template", "Stocks");
    const Result<VelmoPlusModule, QString> capitalisedRead = VelmoPlusModule::fromJson(capitalised);
    QVERIFY(!capitalisedRead);
    // Template names must match their stored spelling exactly, and case counts.
    QCOMPARE(capitalisedRead.error(), QStringLiteral("template: no case is stored as \"Stocks\""));

    const VelmoPlusSection section{.title = "Horoscope", .bullets = {"Add your sign"}, .unavailable = true};
    QCOMPARE(VelmoPlusSection::fromJson(section.toJson()).toOptional(), std::optional(section));
    // Sections also require unavailable, so a section without it fails to read.
    QVERIFY(!VelmoPlusSection::fromJson(QJsonObject{{"title", "T"}, {"bullets", QJsonArray()}}));
}

VELMO_TEST_CLASS(DigestTest)
#include "digest_test.moc"
