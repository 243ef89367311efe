#include "foundation/text/strict_json.h"
#include "foundation/settings/velmo_settings.h"

#include "test_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace velmo;

class VelmoSettingsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void defaultsEncodeEveryFieldButTheAwayDates();
    void storedTextsOfEnumerations();
    void awayDateRoundTripsAsReferenceSeconds();
    void decodingFails_data();
    void decodingFails();
    void extraMemberIsDroppedAndNullDateIsAbsent();
    void nonFiniteDoubleDoesNotEncode();
    void wholeNumbers_data();
    void wholeNumbers();
};

namespace {

QJsonObject defaultsJson()
{
    return *VelmoSettings::defaults().toJson();
}

} // namespace

void VelmoSettingsTest::defaultsEncodeEveryFieldButTheAwayDates()
{
    const QJsonObject json = defaultsJson();
    QCOMPARE(json.size(), 56);
    QVERIFY(!json.contains(QStringLiteral("awayEndsAt")));
    QVERIFY(!json.contains(QStringLiteral("awayStartedAt")));
    QCOMPARE(json.value(QStringLiteral("newsCategories")).toArray(),
             QJsonArray({QStringLiteral("Business"), QStringLiteral("Tech"), QStringLiteral("World News")}));
    QCOMPARE(json.value(QStringLiteral("autoDismissDays")).toInteger(), 7);

    const std::optional<VelmoSettings> decoded = VelmoSettings::fromJson(json).toOptional();
    QVERIFY(decoded);
    QVERIFY(*decoded == VelmoSettings::defaults());
}

void VelmoSettingsTest::storedTextsOfEnumerations()
{
    const QJsonObject json = defaultsJson();
    QCOMPARE(json.value(QStringLiteral("filterTier")).toString(), QStringLiteral("cloud_ai"));
    QCOMPARE(json.value(QStringLiteral("scanCadence")).toString(), QStringLiteral("every15Min"));
    QCOMPARE(json.value(QStringLiteral("routingMode")).toString(), QStringLiteral("appleApps"));
    QCOMPARE(json.value(QStringLiteral("swipeRight")).toString(), QStringLiteral("reminders"));
    QCOMPARE(rawValue(AIProvider::anthropic), QStringLiteral("anthropic"));
    QCOMPARE(storedText(SwipeAction::delete_), QStringLiteral("delete"));
    QCOMPARE(fromStoredText<AIFilterTier>(u"smart_filter"), std::optional(AIFilterTier::smartFilter));
    QCOMPARE(fromStoredText<AIFilterTier>(u"smartFilter"), std::nullopt);
    QCOMPARE(allCases<AIProvider>().size(), 4u);
    QCOMPARE(allCases<AIProvider>().front(), AIProvider::perplexity);
}

void VelmoSettingsTest::awayDateRoundTripsAsReferenceSeconds()
{
    VelmoSettings settings;
    settings.awayEndsAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), QTimeZone::utc());
    const QJsonObject json = *settings.toJson();
    QCOMPARE(json.value(QStringLiteral("awayEndsAt")).toDouble(), 86401.5);

    const std::optional<VelmoSettings> decoded = VelmoSettings::fromJson(json).toOptional();
    QVERIFY(decoded);
    QCOMPARE(decoded->awayEndsAt, settings.awayEndsAt);
    QVERIFY(*decoded == settings);
    QVERIFY(!(*decoded == VelmoSettings::defaults()));
}

void VelmoSettingsTest::decodingFails_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // Undefined removes the member
    QTest::addColumn<QString>("error");

    QTest::newRow("missing velmoHour") << "velmoHour" << QJsonValue(QJsonValue::Undefined) << "velmoHour: missing";
    QTest::newRow("missing last field") << "rawContentLimit" << QJsonValue(QJsonValue::Undefined)
                                        << "rawContentLimit: missing";
    QTest::newRow("capitalised provider") << "provider" << QJsonValue("Anthropic")
                                          << "provider: no case is stored as \"Anthropic\"";
    QTest::newRow("singular swipe") << "swipeRight" << QJsonValue("reminder")
                                    << "swipeRight: no case is stored as \"reminder\"";
    QTest::newRow("case name instead of stored text") << "filterTier" << QJsonValue("cloudAI")
                                                      << "filterTier: no case is stored as \"cloudAI\"";
    QTest::newRow("fraction as integer") << "velmoHour" << QJsonValue(7.5) << "velmoHour: expected a whole number";
    QTest::newRow("integer as text") << "velmoHour" << QJsonValue("7") << "velmoHour: expected a whole number";
    QTest::newRow("null enumeration") << "scanCadence" << QJsonValue(QJsonValue::Null) << "scanCadence: expected a text";
    QTest::newRow("number in text list") << "sportsTeams" << QJsonValue(QJsonArray{1})
                                         << "sportsTeams: expected an array of texts";
    QTest::newRow("Boolean as number") << "badgeEnabled" << QJsonValue(1) << "badgeEnabled: expected a Boolean";
    QTest::newRow("date as text") << "awayStartedAt" << QJsonValue("2026-01-01") << "awayStartedAt: expected a date as seconds since 2001-01-01";
    // Too far out for 64-bit milliseconds: it once read back as a date in the far past.
    for (const double seconds : {1e300, -1e300, 1e17})
        QTest::addRow("date of %g seconds", seconds) << "awayEndsAt" << QJsonValue(seconds)
                                                   << "awayEndsAt: expected a date as seconds since 2001-01-01";
}

void VelmoSettingsTest::decodingFails()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);

    QJsonObject json = defaultsJson();
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    const Result<VelmoSettings, QString> decoded = VelmoSettings::fromJson(json);
    QVERIFY(!decoded);
    QCOMPARE(decoded.error(), error);
}

void VelmoSettingsTest::extraMemberIsDroppedAndNullDateIsAbsent()
{
    QJsonObject json = defaultsJson();
    json.insert(QStringLiteral("someFutureSwitch"), true);
    json.insert(QStringLiteral("awayEndsAt"), QJsonValue::Null);
    json.insert(QStringLiteral("autoDismissDays"), 0);
    const std::optional<VelmoSettings> decoded = VelmoSettings::fromJson(json).toOptional();
    QVERIFY(decoded);
    QVERIFY(!decoded->awayEndsAt);
    QCOMPARE(decoded->autoDismissDays, 0);
    QVERIFY(!decoded->toJson()->contains(QStringLiteral("someFutureSwitch")));
}

void VelmoSettingsTest::nonFiniteDoubleDoesNotEncode()
{
    VelmoSettings settings;
    settings.weatherLatitude = std::nan("");
    QVERIFY(!settings.toJson());
    settings.weatherLatitude = 0;
    settings.weatherLongitude = INFINITY;
    QVERIFY(!settings.toJson());
}

void VelmoSettingsTest::wholeNumbers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<qint64>("value");

    QTest::newRow("largest 64-bit") << QByteArray("[9223372036854775807]") << true
                                    << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest 64-bit") << QByteArray("[-9223372036854775808]") << true
                                     << std::numeric_limits<qint64>::min();
    QTest::newRow("beyond 53 bits") << QByteArray("[9007199254740993]") << true << qint64(9007199254740993);
    QTest::newRow("beyond 64 bits") << QByteArray("[9223372036854775808]") << false << qint64(0);
    QTest::newRow("whole with point") << QByteArray("[7.0]") << true << qint64(7);
    QTest::newRow("fraction") << QByteArray("[7.5]") << false << qint64(0);
}

void VelmoSettingsTest::wholeNumbers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, whole);
    QFETCH(qint64, value);

    const QJsonValue number = QJsonDocument::fromJson(json).array().at(0);
    const std::optional<qint64> read = jsonWholeNumber(number);
    QCOMPARE(read.has_value(), whole);
    if (whole)
        QCOMPARE(*read, value);
}

VELMO_TEST_CLASS(VelmoSettingsTest)
#include "velmo_settings_test.moc"
