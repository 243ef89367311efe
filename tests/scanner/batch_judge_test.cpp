/*
 * Tests batch judging of thread units: judgeBatch runs a per-unit judge in waves of at most
 * aiConcurrency, judgeBatchWithDeadline races a batch against a deadline and an optional caller
 * token, and judgeEachOnWorkers hands units to workers that run their own event loop.
 * ScriptedJudge supplies the per-unit judge, letting each unit take scripted time on the manual
 * clock while it records starts, concurrency, user names and units that began cancelled. Time
 * moves only through advance, which also drains queued events, so resumed judgments finish before
 * the next check.
 */
#include "scanner/units/batch_judge.h"
#include "scanner/scan_constants.h"

#include "manual_clock.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QHash>
#include <QTest>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <memory>
#include <stdexcept>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A signal-only object a judgment awaits; the timer and the token's cancel callback both emit
// opened, so whichever comes first ends the wait.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// How a scripted unit behaves; units are named by their text.
struct Script
{
    // Manual-clock time the judgment waits before it resumes.
    std::chrono::milliseconds duration{10};
    // How many entries the unit yields; 0 gives an empty list.
    int segments = 1;
    // When set, no cancel callback is connected, so the judgment waits its full duration after the
    // token trips.
    bool ignoresCancel = false;
    // The throw comes after the wait, so the unit counts as running until its time has passed.
    bool throws = false;
};

// A per-unit judge that takes the scripted time on the manual clock, ends at
// once when the token trips (unless told to ignore it), and records what it
// saw.
struct ScriptedJudge
{
    // Looked up by unit text; a unit without a script gets the defaults, 10 ms and one segment.
    QHash<QString, Script> scripts;
    QStringList started;
    // Units whose judgment began with the token already tripped; they return at once and never
    // count as running.
    QStringList startedCancelled;
    int running = 0;
    // Peak of running, used to check the concurrency cap.
    int mostRunning = 0;
    QList<std::optional<QString>> userNames;

    // Wraps run in the UnitJudge signature and ignores the extractor; the lambda captures this, so
    // the ScriptedJudge must outlive the batch it feeds.
    UnitJudge judge()
    {
        return [this](ActionExtractor, UnitWithContext pair, std::optional<QString> userName,
                      CancelToken token) { return run(std::move(pair), std::move(userName), std::move(token)); };
    }

    QCoro::Task<QList<JudgedSegment>> run(UnitWithContext pair, std::optional<QString> userName, CancelToken token)
    {
        const QString name = pair.unit.text();
        const Script script = scripts.value(name);
        started.append(name);
        userNames.append(userName);
        // The token is checked before running is raised, so judgments begun after cancellation
        // leave the counters alone.
        if (token.isCancelled()) {
            startedCancelled.append(name);
            co_return {};
        }
        ++running;
        mostRunning = std::max(mostRunning, running);

        Gate gate;
        // Clock::current() is the test's manual clock here, so the timer fires only when the test
        // advances time.
        std::unique_ptr<ClockTimer> timer(Clock::current().createTimer(nullptr));
        QObject::connect(timer.get(), &ClockTimer::timeout, &gate, &Gate::opened);
        if (!script.ignoresCancel)
            token.onCancel(&gate, [&gate] { emit gate.opened(); });
        timer->start(script.duration, false);
        // Resumes on the first opened signal, from the timer or from the token.
        co_await qCoro(&gate, &Gate::opened);
        --running;

        if (script.throws)
            throw std::runtime_error("judge broke");
        QList<JudgedSegment> entries;
        // Titles read "<unit> #<index>", e.g. "u1 #2" for u1's third segment, which the tests
        // compare against.
        for (int i = 0; i < script.segments; ++i) {
            ExtractedAction action;
            action.title = name + u" #"_s + QString::number(i);
            entries.append({pair.unit, action, i, pair.context});
        }
        co_return entries;
    }
};

// Builds units u0, u1, ... each a one-message thread whose text is its message content, paired
// with the context line "line of uN".
QList<UnitWithContext> units(int count)
{
    QList<UnitWithContext> pairs;
    for (int i = 0; i < count; ++i) {
        ChatDatabase::RawMessage message;
        message.content = u"u"_s + QString::number(i);
        pairs.append({ThreadUnit{{message}}, {u"line of u"_s + QString::number(i)}});
    }
    return pairs;
}

QStringList titles(const QList<JudgedSegment> &entries)
{
    QStringList out;
    for (const JudgedSegment &entry : entries)
        out.append(entry.action.title);
    return out;
}

// Judgments resume through queued signals: let them run after time moves.
void settle()
{
    // Ten rounds let a resumption that queues further work still complete before the test checks.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// A fresh default extractor; the scripted judges never read it.
std::shared_ptr<const ActionExtractor> extractor()
{
    return std::make_shared<ActionExtractor>();
}

} // namespace

class BatchJudgeTest : public test::TestCase
{
    Q_OBJECT

    void advance(std::chrono::milliseconds by)
    {
        // Moves the manual clock so due timers fire, then settles so the resumed judgments run
        // before the next check.
        clock().advance(by);
        settle();
    }

private slots:
    void emptyBatchStartsNothing()
    {
        ScriptedJudge judge;
        // An empty batch completes at once with no entries and never calls the judge, in both the
        // plain and the deadline form.
        auto batch = judgeBatch({}, extractor(), aiConcurrency, u"Ann"_s, judge.judge(), {});
        QVERIFY(batch.isReady());
        QVERIFY(QCoro::waitFor(std::move(batch)).isEmpty());

        auto raced = judgeBatchWithDeadline({}, extractor(), u"Ann"_s, judge.judge());
        QVERIFY(raced.isReady());
        const std::optional<QList<JudgedSegment>> result = QCoro::waitFor(std::move(raced));
        // For an empty batch the deadline form answers with an empty list, not nullopt.
        QVERIFY(result && result->isEmpty());
        QVERIFY(judge.started.isEmpty());
    }

    void waves_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("waves");

        // These splits hold only if aiConcurrency is 5: seven units start as 5, then 2.
        QTest::newRow("3 units: one wave") << 3 << QList<int>{3};
        QTest::newRow("7 units: 5 and 2") << 7 << QList<int>{5, 2};
        QTest::newRow("10 units: 5 and 5") << 10 << QList<int>{5, 5};
    }

    void waves()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, waves);
        ScriptedJudge judge;
        auto batch = judgeBatch(units(count), extractor(), aiConcurrency, u"Ann"_s, judge.judge(), {});
        qsizetype before = 0;
        for (const int size : waves) {
            // A wave's size is the growth of started since the last check; the default 10 ms lets
            // one advance finish a whole wave.
            QCOMPARE(judge.started.size() - before, size);
            before = judge.started.size();
            advance(10ms);
        }
        QVERIFY(batch.isReady());
        QCOMPARE(QCoro::waitFor(std::move(batch)).size(), count);
        // The same user name reaches every judgment.
        QCOMPARE(judge.userNames, QList<std::optional<QString>>(count, u"Ann"_s));
    }

    // The second wave waits for the slowest unit of the first, and never more
    // than five judgments run.
    void secondWaveStartsOnlyAfterTheFirstEnds()
    {
        ScriptedJudge judge;
        for (int i = 0; i < 10; ++i)
            judge.scripts.insert(u"u"_s + QString::number(i), {std::chrono::milliseconds(100 * (5 - i % 5))});
        auto batch = judgeBatch(units(10), extractor(), aiConcurrency, std::nullopt, judge.judge(), {});

        QCOMPARE(judge.started, (QStringList{u"u0"_s, u"u1"_s, u"u2"_s, u"u3"_s, u"u4"_s}));
        // At 400 ms u1 to u4 are done but u0 still runs, and no unit of the second wave starts
        // while it does.
        advance(400ms);
        QCOMPARE(judge.running, 1); // u0 takes 500 ms
        QCOMPARE(judge.started.size(), 5);
        // At 500 ms u0 ends, and so does the first wave, and u5 to u9 start together.
        advance(100ms);
        QCOMPARE(judge.started.size(), 10);
        advance(500ms);

        QVERIFY(batch.isReady());
        const QList<JudgedSegment> entries = QCoro::waitFor(std::move(batch));
        QCOMPARE(judge.mostRunning, 5);
        // In the order each wave's units finished.
        QCOMPARE(titles(entries), (QStringList{u"u4 #0"_s, u"u3 #0"_s, u"u2 #0"_s, u"u1 #0"_s, u"u0 #0"_s,
                                               u"u9 #0"_s, u"u8 #0"_s, u"u7 #0"_s, u"u6 #0"_s, u"u5 #0"_s}));
    }

    void entriesFollowCompletionWithSegmentsTogether()
    {
        ScriptedJudge judge;
        judge.scripts.insert(u"u0"_s, {200ms, 1});
        judge.scripts.insert(u"u1"_s, {100ms, 3});
        // u2 throws after 150 ms; the failure is logged as a warning and gives no entries, while
        // the batch still returns the other units.
        judge.scripts.insert(u"u2"_s, {150ms, 0, false, true});
        auto batch = judgeBatch(units(3), extractor(), aiConcurrency, u"Ann"_s, judge.judge(), {});
        QTest::ignoreMessage(QtWarningMsg, "judging a unit failed: judge broke");
        advance(200ms);

        const QList<JudgedSegment> entries = QCoro::waitFor(std::move(batch));
        // u1 ends first at 100 ms and its three segments stay together, ahead of u0 at 200 ms.
        QCOMPARE(titles(entries), (QStringList{u"u1 #0"_s, u"u1 #1"_s, u"u1 #2"_s, u"u0 #0"_s}));
        // Entries keep their segment index, unit and context, so entry 2 is u1's third segment.
        QCOMPARE(entries[2].segIndex, 2);
        QCOMPARE(entries[2].unit.text(), u"u1"_s);
        QCOMPARE(entries[2].context, QStringList{u"line of u1"_s});
    }

    void raceReturnsTheBatchWhenItEndsInTime()
    {
        ScriptedJudge judge;
        // A 29 s judgment with no segments ends before the deadline; with the next test this
        // places the deadline after 29 s and by 30 s.
        judge.scripts.insert(u"u0"_s, {29s, 0});
        auto raced = judgeBatchWithDeadline(units(1), extractor(), u"Ann"_s, judge.judge());
        advance(29s);
        QVERIFY(raced.isReady());
        // An empty list that arrives first still wins.
        const std::optional<QList<JudgedSegment>> result = QCoro::waitFor(std::move(raced));
        QVERIFY(result && result->isEmpty());

        // The deadline timer is gone: later time changes nothing.
        advance(60s);
    }

    // At the deadline the token trips: running judgments abort, the next wave
    // starts cancelled, and the race answers only once every judgment ended.
    void deadlineDropsTheBatchAfterEveryJudgmentEnded()
    {
        ScriptedJudge judge;
        judge.scripts.insert(u"u0"_s, {40s});
        // u1 runs its full 45 s despite the token, which keeps the race open after the deadline.
        judge.scripts.insert(u"u1"_s, {45s, 1, true}); // does not listen to the token
        auto raced = judgeBatchWithDeadline(units(7), extractor(), u"Ann"_s, judge.judge());

        advance(30s);
        // By 30 s the token has tripped: the default units ended at 10 ms, u0 was aborted, and
        // only u1 still runs.
        QCOMPARE(judge.running, 1);
        QVERIFY(!raced.isReady());
        QCOMPARE(judge.started.size(), 5);

        advance(15s);
        QVERIFY(raced.isReady());
        QCOMPARE(judge.running, 0);
        // The second wave starts only when u1 ends at 45 s, and both of its units see the tripped
        // token and return at once.
        QCOMPARE(judge.startedCancelled, (QStringList{u"u5"_s, u"u6"_s}));
        // A batch cut by the deadline yields nullopt, not its partial entries.
        QVERIFY(!QCoro::waitFor(std::move(raced)));
    }

    // Judgments that end at once, one that throws at once and ones that
    // wait in their worker's own event loop all come back in the units'
    // order; the throw gives no entries.
    void workersTakeJudgmentsThatEndAtOnceOrLater()
    {
        // Even-numbered units return without suspending and odd ones sleep 1 ms, so judgments end
        // both at once and later; u7 throws before any await.
        const UnitJudge judge = [](ActionExtractor, UnitWithContext pair, std::optional<QString>,
                                   CancelToken) -> QCoro::Task<QList<JudgedSegment>> {
            const QString name = pair.unit.text();
            if (name == u"u7"_s)
                throw std::runtime_error("judge broke");
            // mid(1) drops the leading "u", so "u13" gives 13, which is odd.
            if (name.mid(1).toInt() % 2 == 1)
                co_await QCoro::sleepFor(1ms);
            ExtractedAction action;
            action.title = name;
            co_return QList<JudgedSegment>{{pair.unit, action, 0, pair.context}};
        };
        QTest::ignoreMessage(QtWarningMsg, "judging a unit failed: judge broke");
        // Called synchronously with a default token; the result holds one list per unit in input
        // order, not completion order.
        const QList<QList<JudgedSegment>> judged = judgeEachOnWorkers(units(20), ActionExtractor(), std::nullopt, judge, CancelToken());
        QCOMPARE(judged.size(), 20);
        for (int i = 0; i < judged.size(); ++i)
            QCOMPARE(titles(judged.at(i)), i == 7 ? QStringList() : QStringList{u"u%1"_s.arg(i)});
    }

    void callerMayStopTheBatchEarly()
    {
        ScriptedJudge judge;
        judge.scripts.insert(u"u0"_s, {10s});
        // A token the caller keeps; cancelling it stops the batch much as the deadline does.
        const CancelToken token;
        auto raced = judgeBatchWithDeadline(units(6), extractor(), u"Ann"_s, judge.judge(), token);
        // After 1 s u1 to u4 have ended at 10 ms and u0 still runs; cancel opens u0's gate at
        // once.
        advance(1s);
        token.cancel();
        settle();
        QVERIFY(raced.isReady());
        // u5 is the second wave's only unit, and it starts cancelled.
        QCOMPARE(judge.startedCancelled, QStringList{u"u5"_s});
        // What ended before the deadline is the batch's answer; the caller
        // knows it stopped the batch.
        const std::optional<QList<JudgedSegment>> result = QCoro::waitFor(std::move(raced));
        // Unlike the deadline case, a caller stop returns what was gathered, including u0, whose
        // aborted judgment still yields its segment.
        QVERIFY(result);
        QCOMPARE(titles(*result), (QStringList{u"u1 #0"_s, u"u2 #0"_s, u"u3 #0"_s, u"u4 #0"_s, u"u0 #0"_s}));
    }
};

VELMO_TEST_CLASS(BatchJudgeTest)
#include "batch_judge_test.moc"
