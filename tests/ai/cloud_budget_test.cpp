/*
 * Tests for CloudBudget, which admits cloud calls against a per-scan call limit and a daily dollar
 * cap, and books usage into per-day records kept in DefaultsStore under keys built from the local
 * date. Tests either seed a day record through saveDay or the store and then ask admit, or call
 * recordUsage and read the day back with loadDay. The per-scan counter lives in the budget object,
 * while spending comes from the stored day record, so a fresh CloudBudget still sees what earlier
 * calls booked for the day.
 */
#include "ai/cloud_budget.h"
#include "ai_test_types.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace velmo;

namespace {

using Usage = CloudBudget::ProviderUsage;

// A day whose recorded spending is cost, booked under anthropic.
void storeSpending(const QDateTime &date, double cost)
{
    // Usage takes calls, input and output tokens and cost, then the two cache counts; both views
    // get the same numbers so the record stays consistent.
    CloudBudget::DayUsage day;
    day.byProvider.insert(QStringLiteral("anthropic"), Usage{1, 10, 10, cost, 0, 0});
    day.byStage.insert(QStringLiteral("judgment"), Usage{1, 10, 10, cost, 0, 0});
    CloudBudget::saveDay(day, date);
}

// A record loadDay accepts: every usage entry carries all six fields with whole counts and a
// numeric cost, and messagesScanned is present; each unusable row below breaks one of these.
QByteArray validDayJson()
{
    return R"({"byProvider":{"openai":{"calls":1,"inTokens":2,"outTokens":3,"costUSD":0.5,"cacheReadTokens":0,"cacheWriteTokens":0}},
               "byStage":{},"messagesScanned":4})";
}

} // namespace

class CloudBudgetTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void the201stAdmissionHitsTheScanLimit();
    void dailyCapIsCheckedFirst_data();
    void dailyCapIsCheckedFirst();
    void storedCapIsClampedAndTyped_data();
    void storedCapIsClampedAndTyped();
    void recordingPricesCacheTokens();
    void stagesAreASecondViewOfTheSameCalls();
    void negativeCountsBookNothing();
    void dayRecordsFollowTheLocalDay();
    void unusableDayRecordsReadAsEmpty_data();
    void unusableDayRecordsReadAsEmpty();
    void dayRecordRoundTrips();
    void dayRecordsOlderThanNinetyDaysArePruned();

protected:
    // The shared budget keeps its scan counter between tests, and the pruning test uses it, so the
    // counter is cleared before every test to keep counts from leaking.
    void setUp() override { CloudBudget::shared().resetScan(); }
};

void CloudBudgetTest::the201stAdmissionHitsTheScanLimit()
{
    CloudBudget budget;
    const QDateTime now = clock().now();
    // All 200 admissions pass; the 201st is refused and trips the flag without raising the counter
    // past 200.
    for (int i = 0; i < 200; ++i)
        QCOMPARE(budget.admit(now), CloudBudget::Admission::admitted);
    QVERIFY(!budget.scanTripped());
    QCOMPARE(budget.admit(now), CloudBudget::Admission::scanLimitReached);
    QVERIFY(budget.scanTripped());
    QCOMPARE(budget.scanCalls(), 200);

    // resetScan clears both the counter and the tripped flag, so the next scan is admitted again.
    budget.resetScan();
    QCOMPARE(budget.scanCalls(), 0);
    QVERIFY(!budget.scanTripped());
    QCOMPARE(budget.admit(now), CloudBudget::Admission::admitted);
}

void CloudBudgetTest::dailyCapIsCheckedFirst_data()
{
    QTest::addColumn<double>("spent");
    QTest::addColumn<int>("callsBefore");
    QTest::addColumn<CloudBudget::Admission>("expected");
    QTest::addColumn<qint64>("callsAfter");
    QTest::addColumn<bool>("tripped");
    // With nothing stored the cap is 1.0 dollars, so 0.999 passes and counts one scan call, while
    // spending equal to the cap is already refused and counts none.
    QTest::newRow("just below the cap") << 0.999 << 0 << CloudBudget::Admission::admitted << qint64(1) << false;
    QTest::newRow("equal to the cap") << 1.0 << 0 << CloudBudget::Admission::dailyCapReached << qint64(0) << false;
    // With both limits exceeded the cap answer wins, and that refusal neither counts a call nor
    // trips the scan flag.
    QTest::newRow("cap and scan limit both")
        << 2.0 << 200 << CloudBudget::Admission::dailyCapReached << qint64(200) << false;
}

void CloudBudgetTest::dailyCapIsCheckedFirst()
{
    QFETCH(double, spent);
    QFETCH(int, callsBefore);
    QFETCH(CloudBudget::Admission, expected);
    QFETCH(qint64, callsAfter);
    QFETCH(bool, tripped);
    CloudBudget budget;
    const QDateTime now = clock().now();
    // Admissions happen before spending is stored, so the counter reaches callsBefore while the
    // day is still empty.
    for (int i = 0; i < callsBefore; ++i)
        budget.admit(now);
    storeSpending(now, spent);
    QCOMPARE(budget.admit(now), expected);
    QCOMPARE(budget.scanCalls(), callsAfter);
    QCOMPARE(budget.scanTripped(), tripped);
}

void CloudBudgetTest::storedCapIsClampedAndTyped_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("cap");
    // Stored caps are clamped to 0.05 to 50 dollars; a string or Boolean is not converted and
    // falls back to the 1.0 default, while an integer is taken as its number.
    QTest::newRow("nothing stored") << QVariant() << 1.0;
    QTest::newRow("zero") << QVariant(0.0) << 0.05;
    QTest::newRow("eighty") << QVariant(80.0) << 50.0;
    QTest::newRow("in range") << QVariant(2.5) << 2.5;
    QTest::newRow("integer") << QVariant(qint64(3)) << 3.0;
    QTest::newRow("string") << QVariant(QStringLiteral("5")) << 1.0;
    QTest::newRow("Boolean") << QVariant(true) << 1.0;
    // NaN lands on the lower bound and infinity on the upper bound, so neither leaves the cap
    // outside the range.
    QTest::newRow("NaN") << QVariant(std::nan("")) << 0.05;
    QTest::newRow("infinity") << QVariant(qInf()) << 50.0;
}

void CloudBudgetTest::storedCapIsClampedAndTyped()
{
    QFETCH(QVariant, stored);
    QFETCH(double, cap);
    // An invalid QVariant means nothing is written, which tests the default.
    if (stored.isValid())
        DefaultsStore::standard().setValue(QLatin1String(CloudBudget::dailyCapKey), stored);
    QCOMPARE(CloudBudget::dailyCapUSD(), cap);
}

void CloudBudgetTest::recordingPricesCacheTokens()
{
    CloudBudget budget;
    const QDateTime now = clock().now();
    // Haiku is priced 1 and 5 per million.
    budget.recordUsage(AIProvider::anthropic, QStringLiteral("claude-haiku-4-5"), QStringLiteral("triage"), 1000, 200, 0,
                       1000, now);
    // The token arguments after the stage are input, output, cache-write and cache-read, so the
    // call above booked 1000 fresh input, 200 output and 1000 cache-read tokens.
    const CloudBudget::DayUsage day = CloudBudget::loadDay(now);
    const Usage usage = day.byProvider.value(QStringLiteral("anthropic"));
    QCOMPARE(usage.calls, 1);
    // Stored input tokens include cache reads: 1000 fresh plus 1000 read gives 2000.
    QCOMPARE(usage.inTokens, 2000);
    QCOMPARE(usage.outTokens, 200);
    QCOMPARE(usage.cacheReadTokens, 1000);
    QCOMPARE(usage.cacheWriteTokens, 0);
    // 1000 input at 1 and 200 output at 5 per million make 0.002, and 1000 cache reads at a tenth
    // of the input price add 0.0001, giving 0.0021.
    QVERIFY(qFuzzyCompare(usage.costUSD, 0.0021));
    // 1300 counts 1000 fresh input and 200 output in full and the 1000 cache reads at a tenth,
    // that is 100.
    QCOMPARE(CloudBudget::effectiveTokens(day), 1300);
    // The budget's scan total matches what was booked for the day.
    QCOMPARE(budget.scanUsage(), usage);

    // Cache writes cost 1.25 times the input price.
    budget.recordUsage(AIProvider::openai, QStringLiteral("gpt-4o"), QStringLiteral("judgment"), 0, 0, 1000000, 0, now);
    // gpt-4o input costs 2 per million, so a million cache-written tokens at 1.25 times that cost
    // 2.5.
    QVERIFY(qFuzzyCompare(CloudBudget::loadDay(now).byProvider.value(QStringLiteral("openai")).costUSD, 2.5));
}

void CloudBudgetTest::stagesAreASecondViewOfTheSameCalls()
{
    CloudBudget budget;
    const QDateTime now = clock().now();
    // Both calls go to anthropic, so they merge into one provider entry while each stage keeps its
    // own entry.
    budget.recordUsage(AIProvider::anthropic, "claude-sonnet-5", "judgment", 100, 10, 0, 0, now);
    budget.recordUsage(AIProvider::anthropic, "claude-haiku-4-5", "triage", 50, 5, 0, 0, now);
    budget.addMessagesScanned(7, now);
    // A negative count of scanned messages is ignored, leaving 7.
    budget.addMessagesScanned(-5, now);

    const CloudBudget::DayUsage day = CloudBudget::loadDay(now);
    QCOMPARE(day.byProvider.size(), 1);
    // Stage keys come back sorted.
    QCOMPARE(day.byStage.keys(), (QList<QString>{"judgment", "triage"}));
    QCOMPARE(CloudBudget::totalCalls(day), 2);
    QCOMPARE(CloudBudget::totalInputTokens(day), 150);
    QCOMPARE(CloudBudget::totalOutputTokens(day), 15);
    QCOMPARE(day.messagesScanned, 7);
    QCOMPARE(budget.scanUsage().calls, 2);
}

void CloudBudgetTest::negativeCountsBookNothing()
{
    CloudBudget budget;
    const QDateTime now = clock().now();
    storeSpending(now, 0.5);
    budget.recordUsage(AIProvider::openai, "gpt-4o", "judgment", -1000000, -10, -5, -7, now);
    const CloudBudget::DayUsage day = CloudBudget::loadDay(now);
    QCOMPARE(CloudBudget::totalCost(day), 0.5);
    // Negative counts are clamped to zero but the call is still counted, and the total stays the
    // 0.5 already stored under anthropic.
    QCOMPARE(day.byProvider.value("openai"), (Usage{1, 0, 0, 0.0, 0, 0}));
}

void CloudBudgetTest::dayRecordsFollowTheLocalDay()
{
    // 23:30 in New York is 04:30 UTC the next day.
    clock().setTimeZone(QTimeZone("America/New_York"));
    // New York is five hours behind UTC in January, so this instant is 23:30 local and books under
    // the previous local date.
    const QDateTime lateEvening(QDate(2026, 1, 15), QTime(4, 30), Qt::UTC);
    QCOMPARE(CloudBudget::dayKey(lateEvening), QStringLiteral("cloudbudget.day.2026-01-14"));

    CloudBudget budget;
    DefaultsStore::standard().setValue(QLatin1String(CloudBudget::dailyCapKey), 0.05);
    // 100000 input tokens at 2 per million cost 0.2, above the 0.05 cap.
    budget.recordUsage(AIProvider::openai, "gpt-4o", "judgment", 100000, 0, 0, 0, lateEvening);
    QCOMPARE(budget.admit(lateEvening), CloudBudget::Admission::dailyCapReached);

    // Just after local midnight the spending starts again at that call alone.
    const QDateTime afterMidnight = lateEvening.addSecs(31 * 60);
    // 31 minutes later is 00:01 local time, a new key with no spending yet.
    QCOMPARE(CloudBudget::dayKey(afterMidnight), QStringLiteral("cloudbudget.day.2026-01-15"));
    QCOMPARE(budget.admit(afterMidnight), CloudBudget::Admission::admitted);
    budget.recordUsage(AIProvider::openai, "gpt-4o", "judgment", 1000, 0, 0, 0, afterMidnight);
    // Only this call's 1000 tokens at 2 per million, 0.002, land on the new day.
    QVERIFY(qFuzzyCompare(CloudBudget::totalCost(CloudBudget::loadDay(afterMidnight)), 0.002));
}

void CloudBudgetTest::unusableDayRecordsReadAsEmpty_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("usable");
    QTest::newRow("valid") << QVariant(validDayJson()) << true;
    QTest::newRow("not JSON") << QVariant(QByteArray("{nope")) << false;
    QTest::newRow("array") << QVariant(QByteArray("[]")) << false;
    // The record must be stored as bytes; the same JSON stored as a string is rejected.
    QTest::newRow("text instead of data") << QVariant(QString::fromUtf8(validDayJson())) << false;
    QByteArray missingCache = validDayJson();
    // Dropping one required field rejects the whole record rather than defaulting that field.
    missingCache.replace(R"(,"cacheReadTokens":0)", "");
    QTest::newRow("cache field missing") << QVariant(missingCache) << false;
    QByteArray noScanned = validDayJson();
    noScanned.replace(R"(,"messagesScanned":4)", "");
    QTest::newRow("messagesScanned missing") << QVariant(noScanned) << false;
    QByteArray fractional = validDayJson();
    // Counts must be whole numbers and costs JSON numbers, not text.
    fractional.replace(R"("calls":1)", R"("calls":1.5)");
    QTest::newRow("fractional count") << QVariant(fractional) << false;
    QByteArray textCost = validDayJson();
    textCost.replace(R"("costUSD":0.5)", R"("costUSD":"0.5")");
    QTest::newRow("cost as text") << QVariant(textCost) << false;
    QByteArray stageNotObject = validDayJson();
    stageNotObject.replace(R"("byStage":{})", R"("byStage":{"judgment":3})");
    QTest::newRow("usage not an object") << QVariant(stageNotObject) << false;
}

void CloudBudgetTest::unusableDayRecordsReadAsEmpty()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, usable);
    const QDateTime now = clock().now();
    DefaultsStore::standard().setValue(CloudBudget::dayKey(now), stored);
    const CloudBudget::DayUsage day = CloudBudget::loadDay(now);
    // An unusable record reads as an empty DayUsage, equal to a default one.
    QCOMPARE(day == CloudBudget::DayUsage{}, !usable);
    if (usable) {
        QCOMPARE(day.messagesScanned, 4);
        QCOMPARE(CloudBudget::totalCost(day), 0.5);
    }
    // An unusable record never refuses a call.
    CloudBudget budget;
    // With a 0.05 cap, the valid record's 0.5 spending refuses the call, while an unusable record
    // reads as no spending and admits it.
    DefaultsStore::standard().setValue(QLatin1String(CloudBudget::dailyCapKey), 0.05);
    QCOMPARE(budget.admit(now), usable ? CloudBudget::Admission::dailyCapReached : CloudBudget::Admission::admitted);
}

void CloudBudgetTest::dayRecordRoundTrips()
{
    const QDateTime now = clock().now();
    CloudBudget::DayUsage day;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the round trip checks
    // counts stay integers; 0.1 + 0.2 and 1e-9 check costs come back exactly.
    day.byProvider.insert("gemini", Usage{3, 9007199254740993, 5, 0.1 + 0.2, 7, 8});
    day.byStage.insert("morning_velmo", Usage{3, 4, 5, 1e-9, 7, 8});
    day.messagesScanned = 12;
    CloudBudget::saveDay(day, now);
    QCOMPARE(CloudBudget::loadDay(now), day);
    // Day records are stored as data, the kind loadDay requires.
    QCOMPARE(DefaultsStore::standard().kind(CloudBudget::dayKey(now)), DefaultsStore::Kind::Data);
}

void CloudBudgetTest::dayRecordsOlderThanNinetyDaysArePruned()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QDateTime now = clock().now(); // 2026-01-15
    // The first record is exactly 90 days before today and is removed; the second, one day newer,
    // stays.
    for (const char *day : {"2025-10-17", "2025-10-18", "2026-01-14"})
        defaults.setValue(QLatin1String(CloudBudget::dayKeyPrefix) + QLatin1String(day), QByteArray("{}"));
    // A key with the day prefix but no date is left alone.
    defaults.setValue(QStringLiteral("cloudbudget.day.someday"), QByteArray("{}"));

    // Recording for today writes today's record and prunes old ones in the same step.
    CloudBudget::shared().addMessagesScanned(3, now);

    QStringList days = defaults.keys().filter(QStringLiteral("cloudbudget.day."));
    days.sort();
    QCOMPARE(days, (QStringList{QStringLiteral("cloudbudget.day.2025-10-18"), QStringLiteral("cloudbudget.day.2026-01-14"),
                                QStringLiteral("cloudbudget.day.2026-01-15"), QStringLiteral("cloudbudget.day.someday")}));
}

VELMO_TEST_CLASS(CloudBudgetTest)
#include "cloud_budget_test.moc"
