/*
 * Checks the task-row helpers directly, without a backend. It builds UITask rows from own tasks
 * and reminders: prefixed ids, due times in the clock's zone, subtitles and priority scales. It
 * also covers equality and hashing, the merge that drops own tasks duplicating a reminder's title,
 * hidden lists kept in the defaults store, and per-list summaries. setUp pins the clock to New
 * York so daylight-saving cases and time labels are deterministic.
 */
#include "app_state/tasks/hidden_task_lists.h"
#include "app_state/tasks/list_summary.h"
#include "app_state/tasks/task_merge.h"
#include "app_state/tasks/ui_task.h"
#include "platform/defaults_store.h"
#include "scanner/settling/scan_dedup.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

using OptText = std::optional<QString>;

// Test row builder. The list defaults to the own list's name and the colour to none.
UITask row(const QString &id, const QString &title, const QString &list = u"Velmo"_s,
           std::optional<QString> colour = std::nullopt)
{
    UITask task;
    task.id = id;
    task.title = title;
    task.listName = list;
    task.colorHex = std::move(colour);
    return task;
}

QStringList ids(const QList<UITask> &rows)
{
    QStringList result;
    for (const UITask &task : rows)
        result.append(task.id);
    return result;
}

} // namespace

// Rows from own tasks and reminders, the merge without duplicates, hidden
// lists and the sidebar's summaries.
class TaskRowsTest : public TestCase
{
    Q_OBJECT

protected:
    // Every due time and label expected below assumes this zone.
    void setUp() override { clock().setTimeZone(QTimeZone("America/New_York")); }

private slots:
    void ownTaskRows_data()
    {
        QTest::addColumn<OptText>("date");
        QTest::addColumn<OptText>("time");
        QTest::addColumn<QDateTime>("due");
        QTest::addColumn<OptText>("subtitle");

        const QTimeZone york("America/New_York");
        // A day alone gives local midnight that day, and the subtitle is the day text.
        QTest::newRow("day only") << OptText(u"2025-03-14"_s) << OptText(u""_s)
                                  << QDateTime(QDate(2025, 3, 14), QTime(0, 0), york) << OptText(u"2025-03-14"_s);
        QTest::newRow("day and time") << OptText(u"2025-03-14"_s) << OptText(u"09:30"_s)
                                      << QDateTime(QDate(2025, 3, 14), QTime(9, 30), york)
                                      << OptText(u"2025-03-14 · 09:30"_s);
        // A time without a day gives no due time, but the subtitle still shows the time text.
        QTest::newRow("time without day") << OptText() << OptText(u"09:30"_s) << QDateTime() << OptText(u"09:30"_s);
        // The bad time sinks the whole text; the day alone is not tried.
        QTest::newRow("time that does not parse") << OptText(u"2025-03-14"_s) << OptText(u"noon"_s) << QDateTime()
                                                  << OptText(u"2025-03-14 · noon"_s);
        // An hour out of range is treated like any time that fails to parse.
        QTest::newRow("hour past the day") << OptText(u"2025-03-14"_s) << OptText(u"25:99"_s) << QDateTime()
                                           << OptText(u"2025-03-14 · 25:99"_s);
        // A combined day-and-time text is not split, so it gives no due time.
        QTest::newRow("day and time run together") << OptText(u"2025-03-14T09:30"_s) << OptText() << QDateTime()
                                                   << OptText(u"2025-03-14T09:30"_s);
        QTest::newRow("day that does not exist") << OptText(u"2025-02-30"_s) << OptText() << QDateTime()
                                                 << OptText(u"2025-02-30"_s);
        // A wall time the clock change skips is taken an hour later.
        QTest::newRow("time the clocks skip") << OptText(u"2025-03-09"_s) << OptText(u"02:30"_s)
                                              << QDateTime(QDate(2025, 3, 9), QTime(7, 30), QTimeZone::utc())
                                              << OptText(u"2025-03-09 · 02:30"_s);
        QTest::newRow("nothing") << OptText() << OptText() << QDateTime() << OptText();
        // Empty texts count as absent, so there is no subtitle either.
        QTest::newRow("empty texts") << OptText(u""_s) << OptText(u""_s) << QDateTime() << OptText();
        // The day the clocks go forward keeps its wall time.
        QTest::newRow("day of the clock change") << OptText(u"2025-03-09"_s) << OptText(u"12:00"_s)
                                                 << QDateTime(QDate(2025, 3, 9), QTime(12, 0), york)
                                                 << OptText(u"2025-03-09 · 12:00"_s);
    }

    void ownTaskRows()
    {
        QFETCH(OptText, date);
        QFETCH(OptText, time);
        QFETCH(QDateTime, due);
        QFETCH(OptText, subtitle);

        VelmoTask task;
        task.id = QUuid(u"{0f8e2a5c-1b2d-4c3e-9f00-aabbccddeeff}"_s);
        task.title = u"File taxes"_s;
        task.dueDate = date;
        task.dueTime = time;
        task.sortIndex = 4;
        const UITask made = UITask::fromVelmoTask(task);
        // The lower-case uuid comes out upper-cased behind the "velmo:" prefix.
        QCOMPARE(made.id, u"velmo:0F8E2A5C-1B2D-4C3E-9F00-AABBCCDDEEFF"_s);
        QCOMPARE(made.due.value_or(QDateTime()), due);
        QCOMPARE(made.subtitle, subtitle);
        QVERIFY(made.isVelmo);
        QCOMPARE(made.listName, u"Velmo"_s);
        // The manual position carries over unchanged.
        QCOMPARE(made.sortIndex, std::optional<qint64>(4));
        QVERIFY(!made.colorHex && !made.isRecurring);
    }

    void priorities()
    {
        // Matching ignores case but not surrounding spaces, and only high and low are known.
        QCOMPARE(normaliseTaskPriority(u"HIGH"_s), OptText(u"high"_s));
        QCOMPARE(normaliseTaskPriority(u"Low"_s), OptText(u"low"_s));
        QCOMPARE(normaliseTaskPriority(u" high"_s), OptText());
        QCOMPARE(normaliseTaskPriority(u"medium"_s), OptText());
        QCOMPARE(normaliseTaskPriority(std::nullopt), OptText());

        EventKitService::AppleReminder reminder;
        // Numbers 1 to 4 read as high and 6 to 9 as low. Zero, 5 and anything out of range give no
        // priority.
        const QList<std::pair<int, OptText>> scale{{0, {}},         {1, u"high"_s}, {4, u"high"_s}, {5, {}},
                                                   {6, u"low"_s},   {9, u"low"_s},  {10, {}},       {-1, {}}};
        for (const auto &[number, expected] : scale) {
            reminder.ekPriority = number;
            QCOMPARE(UITask::fromReminder(reminder).priority, expected);
        }
    }

    void reminderRows()
    {
        EventKitService::AppleReminder reminder;
        reminder.id = u"x-apple-reminder://42"_s;
        reminder.title = u"Water plants"_s;
        reminder.listName = u"Home"_s;
        reminder.colorHex = u"#FF9500"_s;
        reminder.isRecurring = true;
        UITask made = UITask::fromReminder(reminder);
        // The reminder id is kept verbatim behind the "apple:" prefix.
        QCOMPARE(made.id, u"apple:x-apple-reminder://42"_s);
        QVERIFY(!made.subtitle && !made.due && !made.isVelmo && !made.sortIndex);
        QCOMPARE(made.colorHex, OptText(u"#FF9500"_s));
        QVERIFY(made.isRecurring);

        // The label is the clock's zone's wall time, not UTC's.
        reminder.due = QDateTime(QDate(2025, 3, 14), QTime(13, 5), QTimeZone::utc());
        made = UITask::fromReminder(reminder);
        QCOMPARE(made.due, reminder.due);
        // 13:05 UTC is 9:05 AM at New York's UTC−4 on that day.
        QCOMPARE(made.subtitle, OptText(u"9:05 AM"_s));
        // 04:30 UTC gives 12:30 AM, and 16:00 UTC gives noon as 12:00 PM.
        QCOMPARE(UITask::reminderTimeLabel(QDateTime(QDate(2025, 3, 14), QTime(4, 30), QTimeZone::utc())),
                 u"12:30 AM"_s);
        QCOMPARE(UITask::reminderTimeLabel(QDateTime(QDate(2025, 3, 14), QTime(16, 0), QTimeZone::utc())),
                 u"12:00 PM"_s);
        // 03:59 UTC the next day is 11:59 PM local; the label shows only the time, not the day.
        QCOMPARE(UITask::reminderTimeLabel(QDateTime(QDate(2025, 3, 15), QTime(3, 59), QTimeZone::utc())),
                 u"11:59 PM"_s);
    }

    void equalityAndHashCoverEveryField()
    {
        const UITask base = row(u"velmo:1"_s, u"A"_s);
        UITask other = base;
        QCOMPARE(qHash(other), qHash(base));
        other.isRecurring = true;
        QVERIFY(other != base);
        QVERIFY(qHash(other) != qHash(base));
        other = base;
        // Setting the index to 0 differs from leaving it unset, in both equality and hash.
        other.sortIndex = 0;
        QVERIFY(other != base);
        QVERIFY(qHash(other) != qHash(base));
    }

    void mergeDropsOwnDuplicates()
    {
        const UITask reminder = row(u"apple:R"_s, u"call the dentist"_s, u"Errands"_s);
        // Equal once normalised.
        QCOMPARE(ids(mergeTasksWithoutDuplicates({row(u"velmo:1"_s, u"Call the dentist!"_s)}, {reminder})),
                 QStringList{u"apple:R"_s});
        // [A, B] with [R] where only B duplicates R; reminders come first.
        const QList<UITask> own{row(u"velmo:A"_s, u"Book flights"_s), row(u"velmo:B"_s, u"Call the dentist today"_s)};
        // A survives and B is dropped as close enough to the reminder. Reminders come before own
        // rows.
        QCOMPARE(ids(mergeTasksWithoutDuplicates(own, {reminder})), (QStringList{u"apple:R"_s, u"velmo:A"_s}));
        // Punctuation only normalises to nothing and is never a duplicate,
        // nor are two reminders compared with each other.
        const QList<UITask> reminders{row(u"apple:1"_s, u"!!!"_s), row(u"apple:2"_s, u"!!!"_s)};
        QCOMPARE(ids(mergeTasksWithoutDuplicates({row(u"velmo:P"_s, u"?!"_s)}, reminders)),
                 (QStringList{u"apple:1"_s, u"apple:2"_s, u"velmo:P"_s}));
    }

    // The merge skips work on pairs whose lengths rule a match out; it must
    // still answer as the plain pairwise rule does.
    void mergeMatchesThePairwiseRule()
    {
        // Pairs chosen to sit on both sides of the match threshold, plus a dash that normalises to
        // nothing.
        const QStringList titles{u"Pay rent"_s,           u"pay the rent"_s,     u"Pay rent now"_s,
                                 u"Renew passport"_s,     u"renew passports"_s,  u"Buy milk and eggs"_s,
                                 u"buy eggs"_s,           u"Email Sam about Q3"_s, u"Email Sam re Q3"_s,
                                 u"Pick up dry cleaning"_s, u"pickup drycleaning"_s, u"—"_s};
        for (const QString &ownTitle : titles) {
            QList<UITask> reminders;
            bool expected = false;
            // The own title is compared with every other title, and each of those becomes a
            // reminder.
            for (qsizetype i = 0; i < titles.size(); ++i) {
                if (titles.at(i) == ownTitle)
                    continue;
                reminders.append(row(u"apple:%1"_s.arg(i), titles.at(i)));
                const QString a = ScanDedup::normalizeTitle(ownTitle);
                const QString b = ScanDedup::normalizeTitle(titles.at(i));
                const double score = std::max(ScanDedup::levenshteinRatio(a, b), ScanDedup::wordOverlap(a, b));
                // The reference rule: both titles non-empty and either equal or scoring at least
                // 0.85 on the better of the two measures.
                expected = expected || (!a.isEmpty() && !b.isEmpty() && (a == b || score >= 0.85));
            }
            const QList<UITask> merged = mergeTasksWithoutDuplicates({row(u"velmo:own"_s, ownTitle)}, reminders);
            // The merge returns only the reminders exactly when it dropped the own row.
            QCOMPARE(merged.size() == reminders.size(), expected);
        }
    }

    void hiddenLists()
    {
        const QList<UITask> rows{row(u"velmo:1"_s, u"a"_s), row(u"apple:2"_s, u"b"_s, u"Work"_s),
                                 row(u"apple:3"_s, u"c"_s, u"work"_s)};
        QCOMPARE(visibleTasks(rows), rows);
        setTaskListHidden(u"Work"_s, true);
        // Hiding the same list twice stores its name once.
        setTaskListHidden(u"Work"_s, true);
        QCOMPARE(DefaultsStore::standard().value(u"tasks.hiddenLists"_s).toStringList(), QStringList{u"Work"_s});
        // Matching is case-sensitive, so "work" stays visible.
        QCOMPARE(ids(visibleTasks(rows)), (QStringList{u"velmo:1"_s, u"apple:3"_s}));
        // The own list can be hidden like any reminder list.
        setTaskListHidden(u"Velmo"_s, true);
        QCOMPARE(ids(visibleTasks(rows)), QStringList{u"apple:3"_s});
        setTaskListHidden(u"Work"_s, false);
        setTaskListHidden(u"Velmo"_s, false);
        QCOMPARE(visibleTasks(rows), rows);

        // A stored value that is not a list hides nothing and is replaced.
        DefaultsStore::standard().setValue(u"tasks.hiddenLists"_s, u"Work"_s);
        QCOMPARE(visibleTasks(rows), rows);
        setTaskListHidden(u"Home"_s, true);
        QCOMPARE(DefaultsStore::standard().value(u"tasks.hiddenLists"_s).toStringList(), QStringList{u"Home"_s});
    }

    void summaries()
    {
        const QList<UITask> rows{row(u"apple:1"_s, u"a"_s, u"Work"_s), row(u"velmo:2"_s, u"b"_s),
                                 row(u"apple:3"_s, u"c"_s, u"Errands"_s),
                                 row(u"apple:4"_s, u"d"_s, u"Errands"_s, u"#34C759"_s),
                                 row(u"apple:5"_s, u"e"_s, u"Errands"_s, u"#FF0000"_s),
                                 row(u"apple:6"_s, u"f"_s, u"apple"_s), row(u"apple:7"_s, u"g"_s, u"Zebra"_s)};
        // The own list comes first and the rest sort case-sensitively, with "apple" after "Zebra".
        // Errands takes its first non-empty colour: the first Errands row has none, so the second
        // row's green beats the third row's red.
        const QList<ListSummary> expected{{u"Velmo"_s, std::nullopt, 1},
                                          {u"Errands"_s, u"#34C759"_s, 3},
                                          {u"Work"_s, std::nullopt, 1},
                                          {u"Zebra"_s, std::nullopt, 1},
                                          {u"apple"_s, std::nullopt, 1}};
        QCOMPARE(listSummaries(rows), expected);
        // No rows give no summaries.
        QVERIFY(listSummaries({}).isEmpty());
    }
};

VELMO_TEST_CLASS(TaskRowsTest)

} // namespace velmo::test

#include "task_rows_test.moc"
