#include "screens/planning/power_hour_plan.h"

#include "test_case.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<velmo::PowerHourPlan>)

namespace velmo::test {

namespace {

PowerHourItem item(const QString &title, const QString &why = {}, std::optional<int> minutes = {})
{
    return {title, why, minutes};
}

} // namespace

class PowerHourPlanTest : public TestCase
{
    Q_OBJECT

private slots:
    void parsesReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<std::optional<PowerHourPlan>>("plan");

        const PowerHourPlan callMom{{item(u"Call Mom"_s, u"phone from the car"_s, 10)}, std::nullopt};
        QTest::newRow("bare object") << u"{\"items\":[{\"title\":\"Call Mom\",\"why\":\"phone from the car\","
                                        "\"minutes\":10}]}"_s
                                     << std::optional(callMom);
        QTest::newRow("fence with a language tag")
            << u"```json\n{\"items\":[{\"title\":\"Call Mom\",\"why\":\"phone from the car\",\"minutes\":10}]}\n```"_s
            << std::optional(callMom);
        QTest::newRow("prose around the object")
            << u"Here you go: {\"items\":[{\"title\":\"Call Mom\",\"why\":\"phone from the car\",\"minutes\":10}]} "
               "Good luck!"_s
            << std::optional(callMom);
        QTest::newRow("sentence, empty items, note")
            << u"Nothing fits. {\"items\":[],\"note\":\"  Rest a little.\n \"}"_s
            << std::optional(PowerHourPlan{{}, u"Rest a little."_s});
        QTest::newRow("one string among the items")
            << u"{\"items\":[{\"title\":\"A\"},\"B\"],\"note\":\"n\"}"_s << std::optional(PowerHourPlan{{}, u"n"_s});
        QTest::newRow("items not an array") << u"{\"items\":{\"title\":\"A\"}}"_s << std::optional(PowerHourPlan{});
        QTest::newRow("title of spaces dropped, why kept untrimmed")
            << u"{\"items\":[{\"title\":\"   \"},{\"title\":\" B \",\"why\":\" now \"}]}"_s
            << std::optional(PowerHourPlan{{item(u"B"_s, u" now "_s)}, std::nullopt});
        QTest::newRow("minutes 12.7, \"15\", -3.9")
            << u"{\"items\":[{\"title\":\"A\",\"minutes\":12.7},{\"title\":\"B\",\"minutes\":\"15\"},"
               "{\"title\":\"C\",\"minutes\":-3.9}]}"_s
            << std::optional(PowerHourPlan{{item(u"A"_s, {}, 12), item(u"B"_s), item(u"C"_s, {}, -3)}, std::nullopt});
        QTest::newRow("minutes out of range")
            << u"{\"items\":[{\"title\":\"A\",\"minutes\":1e300},{\"title\":\"B\",\"minutes\":-1e300},"
               "{\"title\":\"C\",\"minutes\":3000000000}]}"_s
            << std::optional(PowerHourPlan{{item(u"A"_s), item(u"B"_s), item(u"C"_s)}, std::nullopt});
        QTest::newRow("blank or non-text note") << u"{\"items\":[],\"note\":\"  \"}"_s << std::optional(PowerHourPlan{});
        QTest::newRow("number note") << u"{\"note\":5}"_s << std::optional(PowerHourPlan{});
        QTest::newRow("no brace") << u"I can't help with that."_s << std::optional<PowerHourPlan>();
        QTest::newRow("last brace first") << u"} oops {"_s << std::optional<PowerHourPlan>();
        QTest::newRow("invalid JSON") << u"{\"items\": [}"_s << std::optional<PowerHourPlan>();
        QTest::newRow("empty") << QString() << std::optional<PowerHourPlan>();
    }

    void parsesReplies()
    {
        QFETCH(QString, reply);
        QFETCH(std::optional<PowerHourPlan>, plan);
        QCOMPARE(parsePowerHourPlan(reply), plan);
    }

    void fenceWithoutLineFeedKeepsItsText()
    {
        QCOMPARE(extractJSONObjectText(u"```{\"a\":1}```"_s), u"{\"a\":1}"_s);
    }

    void userPromptListsAtMostFortyTasks()
    {
        QList<PowerHourTask> tasks;
        for (int i = 1; i <= 41; ++i)
            tasks.append({u"Task %1"_s.arg(i), i == 1 ? std::optional(u"6/14/26"_s) : std::optional(QString()),
                          u"Velmo"_s});
        const QStringList lines = powerHourUserPrompt(QString(), 15, tasks).split(u'\n');
        QCOMPARE(lines.size(), 4 + 40);
        QCOMPARE(lines.first(4), (QStringList{u"Situation: (unspecified)"_s, u"Time budget: 15 minutes"_s, QString(),
                                             u"My open tasks/commitments:"_s}));
        QCOMPARE(lines.at(4), u"- Task 1 (due 6/14/26)"_s);
        QCOMPARE(lines.at(5), u"- Task 2"_s);
        QCOMPARE(lines.last(), u"- Task 40"_s);
    }

    void userPromptWithoutTasks()
    {
        QCOMPARE(powerHourUserPrompt(u"  "_s, 90, {}),
                 u"Situation:   \nTime budget: 90 minutes\n\nMy open tasks/commitments:\n- (none)"_s);
    }

    void systemPromptIsOneLine()
    {
        QCOMPARE(powerHourSystemPrompt.size(), 594);
        QVERIFY(!powerHourSystemPrompt.contains(u'\n'));
        QVERIFY(powerHourSystemPrompt.contains(u"\"why\":\"\u2026\""_s));
    }

    void errorText()
    {
        QCOMPARE(powerHourErrorText(PowerHourError::own(-3, u"Timed out."_s)), u"Timed out."_s);
        QCOMPARE(powerHourErrorText({u"Provider"_s, 0, u"Provider HTTP 500: x"_s}),
                 u"Couldn't build a plan: Provider HTTP 500: x"_s);
    }

    void tasksKeepOrderAndFormatDueDates()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UITask own;
        own.title = u"File taxes"_s;
        own.listName = u"Velmo"_s;
        own.due = QDateTime(QDate(2026, 6, 14), QTime(9, 30));
        UITask reminder;
        reminder.title = u"Milk"_s;
        reminder.listName = u"Groceries"_s;
        QCOMPARE(powerHourTasks({own, reminder}),
                 (QList<PowerHourTask>{{u"File taxes"_s, u"6/14/26"_s, u"Velmo"_s},
                                       {u"Milk"_s, std::nullopt, u"Groceries"_s}}));
        QLocale::setDefault(QLocale::c());
    }
};

VELMO_TEST_CLASS(PowerHourPlanTest)

} // namespace velmo::test

#include "power_hour_plan_test.moc"
