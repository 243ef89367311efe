/*
 * Tests the Velmo Plus pieces below the generator: the fixed system prompt, the user prompt built
 * from the day, the parser that reads numbered bullet lists from a reply, the ticker and team
 * pickers, and the runner that turns modules into sections. Fakes stand in for the model and for
 * the quote and team feeds. Each fake records what it was asked through shared state, so the test
 * can inspect calls after the runner has copied the callable. runPlain passes no feeds, while
 * runGrounded passes recording feeds plus default tickers and teams.
 */
#include "digest/velmo_plus_prompt.h"
#include "digest/velmo_plus_runner.h"

#include "test_case.h"

#include <QTest>

#include <memory>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

using Reply = Result<QString, VelmoPlusCallFailure>;
using Answers = QMap<int, QStringList>;

// Completes at once with the set reply, or with an "offline" failure when none is set.
QCoro::Task<Reply> answer(std::optional<QString> reply)
{
    if (reply)
        co_return *reply;
    co_return VelmoPlusCallFailure{u"offline"_s};
}

// A model that records each prompt pair and answers a set reply (none: the
// call fails).
struct RecordingModel
{
    struct State
    {
        std::optional<QString> reply;
        QList<std::pair<QString, QString>> calls;
    };
    // Shared, so the callable from function() and the model object see one record of calls.
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit RecordingModel(std::optional<QString> reply = std::nullopt) { state->reply = std::move(reply); }

    VelmoPlusCompletion function() const
    {
        // Captures the shared state by value, so the callable keeps working after the model is
        // copied or goes away.
        return [state = state](QString system, QString user) {
            state->calls.append({system, user});
            return answer(state->reply);
        };
    }
    qsizetype callCount() const { return state->calls.size(); }
    // The user prompt of the latest call, or an empty string when no call was made.
    QString userPrompt() const { return state->calls.isEmpty() ? QString() : state->calls.constLast().second; }
};

template<typename T>
QCoro::Task<QList<T>> fetched(QList<T> items)
{
    co_return items;
}

// A feed that records what it was asked for and answers a set list.
template<typename T>
struct RecordingFeed
{
    std::shared_ptr<QList<QStringList>> asked = std::make_shared<QList<QStringList>>();
    QList<T> items;

    std::function<QCoro::Task<QList<T>>(QStringList)> function() const
    {
        // Copies the items when function() is called. Items must therefore be set before the run
        // starts; changes made later are not seen.
        return [asked = asked, items = items](QStringList names) {
            asked->append(names);
            return fetched(items);
        };
    }
};

VelmoPlusModule module(VelmoPlusTemplate kind, const QString &blank = {}, bool enabled = true)
{
    // Each module gets a fresh id.
    return {QUuid::createUuid(), kind, blank, enabled};
}

QList<VelmoPlusSection> runPlain(const QList<VelmoPlusModule> &modules, const RecordingModel &model,
                                 const QStringList &plate = {})
{
    // Zero events, no feeds, and empty default ticker and team lists; the plate is the only input
    // about the day.
    return QCoro::waitFor(runVelmoPlusModules(modules, u"Thursday, January 15, 2026"_s, plate, 0, {}, {}, {}, {},
                                              model.function()));
}

struct Grounding
{
    RecordingFeed<VelmoStock> quotes;
    RecordingFeed<VelmoTeamUpdate> updates;
};

QList<VelmoPlusSection> runGrounded(const QList<VelmoPlusModule> &modules, const RecordingModel &model,
                                    const Grounding &grounding)
{
    // SPY is the default ticker, and the two teams are the defaults used when a module's blank
    // names none.
    return QCoro::waitFor(runVelmoPlusModules(modules, u"Thursday, January 15, 2026"_s, {}, 0,
                                              grounding.quotes.function(), grounding.updates.function(),
                                              {u"SPY"_s}, {u"Harbor City Owls"_s, u"River Foxes"_s},
                                              model.function()));
}

// A fenced reply answering only instruction 2. Its bullets are trimmed and the empty one dropped,
// leaving Alpha and Beta.
const QString fencedSecondOnly = u"```json\n[{\"n\": 2, \"bullets\": [\" Alpha \", \"\", \"Beta\"]}]\n```"_s;

} // namespace

class VelmoPlusRunnerTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void systemPromptIsFixed();
    void promptDescribesTheDay_data();
    void promptDescribesTheDay();
    void repliesAreReadByNumber_data();
    void repliesAreReadByNumber();
    void plainRunAsksOnceForTheEnabledModules();
    void plainRunWithoutAnAnswerGivesNothing();
    void groundedRunExplainsWhatItCannotWrite();
    void groundedRunWritesFromFetchedFacts();
    void tickersAndTeamsComeFromTheBlank_data();
    void tickersAndTeamsComeFromTheBlank();
    void previewRunsOneEnabledModule();
};

void VelmoPlusRunnerTest::systemPromptIsFixed()
{
    const QString prompt = velmoPlusSystemPrompt();
    // Pins the exact byte length, so any change to the prompt text shows up here.
    QCOMPARE(prompt.toUtf8().size(), 513);
    QVERIFY(prompt.startsWith(u"You generate a user's personal daily velmoing modules. For EACH numbered "
                              u"instruction, produce 2–5 short"_s));
    QVERIFY(prompt.endsWith(u"echoing its number: [{\"n\": 1, \"bullets\": [\"…\", \"…\"]}]."_s));
}

void VelmoPlusRunnerTest::promptDescribesTheDay_data()
{
    QTest::addColumn<QStringList>("plate");
    QTest::addColumn<int>("events");
    QTest::addColumn<QString>("prompt");

    const QString tail = u"\n\nInstructions:\n1. First\n2. Second"_s;
    // No plate and no events read as a quiet day, with no plate line.
    QTest::newRow("quiet") << QStringList() << 0
                           << u"Today is Thu. The day looks like: a quiet, open day."_s + tail;
    QTest::newRow("moderate") << QStringList{u"a"_s, u"b"_s, u"c"_s} << 0
                              << u"Today is Thu. The day looks like: a moderate day (3 to-dos, 0 events).\n"
                                 u"On the user's plate: a; b; c."_s + tail;
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(u"p%1"_s.arg(i));
    // Ten to-dos and two events read as heavy. The plate line lists only the first eight, leaving
    // out p9 and p10.
    QTest::newRow("heavy, ten lines") << ten << 2
                                      << u"Today is Thu. The day looks like: a heavy day (10 to-dos, 2 events).\n"
                                         u"On the user's plate: p1; p2; p3; p4; p5; p6; p7; p8."_s + tail;
}

void VelmoPlusRunnerTest::promptDescribesTheDay()
{
    QFETCH(QStringList, plate);
    QFETCH(int, events);
    QFETCH(QString, prompt);
    QCOMPARE(buildVelmoPlusPrompt({u"First"_s, u"Second"_s}, u"Thu"_s, plate, events), prompt);
}

void VelmoPlusRunnerTest::repliesAreReadByNumber_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<Answers>("answers");
    QTest::newRow("fenced") << fencedSecondOnly << Answers{{2, {u"Alpha"_s, u"Beta"_s}}};
    // Text around the array is ignored. n is truncated toward zero, so 1.9 gives 1 and -0.5 gives
    // 0.
    QTest::newRow("prose around, fraction truncated")
        << u"Sure! [{\"n\": 1.9, \"bullets\": [\"a\"]}, {\"n\": -0.5, \"bullets\": [\"z\"]}] Hope that helps."_s
        << Answers{{1, {u"a"_s}}, {0, {u"z"_s}}};
    // Entries are skipped one by one: n given as text, bullets that are not strings, bullets left
    // empty after trimming, a missing n, and bullets not in an array. Only entry 5 survives.
    QTest::newRow("n as text, bullets of numbers, none left")
        << u"[{\"n\": \"1\", \"bullets\": [\"a\"]}, {\"n\": 2, \"bullets\": [1, 2]}, {\"n\": 3, \"bullets\": [\" \"]},"
           u" {\"bullets\": [\"x\"]}, {\"n\": 4, \"bullets\": \"x\"}, {\"n\": 5, \"bullets\": [\"kept\"]}]"_s
        << Answers{{5, {u"kept"_s}}};
    QTest::newRow("repeated n, the later wins")
        << u"[{\"n\": 1, \"bullets\": [\"old\"]}, {\"n\": 1, \"bullets\": [\"new\"]}]"_s << Answers{{1, {u"new"_s}}};
    // Blank bullets are dropped before the five-bullet cap, so the empty second entry does not use
    // up a slot.
    QTest::newRow("seven bullets keep five")
        << u"[{\"n\": 1, \"bullets\": [\"1\", \"\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\"]}]"_s
        << Answers{{1, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}}};
    // An n too large for an int drops the entry.
    QTest::newRow("huge n") << u"[{\"n\": 1e300, \"bullets\": [\"a\"]}]"_s << Answers{};
    QTest::newRow("] before [") << u"] nothing ["_s << Answers{};
    QTest::newRow("no brackets") << u"I cannot help with that."_s << Answers{};
    // One element that is not an object discards the whole reply, unlike the skipped entries
    // above.
    QTest::newRow("array of non-objects") << u"[{\"n\": 1, \"bullets\": [\"a\"]}, 2]"_s << Answers{};
    QTest::newRow("broken JSON") << u"[{\"n\": 1, \"bullets\": [\"a\"]"_s << Answers{};
}

void VelmoPlusRunnerTest::repliesAreReadByNumber()
{
    QFETCH(QString, reply);
    QFETCH(Answers, answers);
    QCOMPARE(parseVelmoPlusReply(reply), answers);
}

void VelmoPlusRunnerTest::plainRunAsksOnceForTheEnabledModules()
{
    RecordingModel model(fencedSecondOnly);
    // The disabled stocks module is left out of the prompt, so the custom module becomes
    // instruction 2. Its whitespace-only blank is sent as an empty one.
    const QList<VelmoPlusModule> modules{module(VelmoPlusTemplate::horoscope, u"Leo"_s),
                                         module(VelmoPlusTemplate::stocks, u"ABCD"_s, false),
                                         module(VelmoPlusTemplate::custom, u"  "_s)};

    const QList<VelmoPlusSection> sections = runPlain(modules, model, {u"Call the bank"_s});

    // Only instruction 2 is answered, so the custom module gets a section and the horoscope gets
    // none.
    QCOMPARE(sections, QList<VelmoPlusSection>({{u"✨ Fun Facts"_s, {u"Alpha"_s, u"Beta"_s}, false}}));
    QCOMPARE(model.callCount(), 1);
    QCOMPARE(model.state->calls[0].first, velmoPlusSystemPrompt());
    // The full date string given to runPlain opens the prompt, and one to-do makes the day
    // moderate.
    QCOMPARE(model.userPrompt(),
             u"Today is Thursday, January 15, 2026. The day looks like: a moderate day (1 to-dos, 0 events).\n"
             u"On the user's plate: Call the bank.\n\nInstructions:\n"
             u"1. Give me today's horoscope for Leo. Keep it short and upbeat.\n2. "_s
                 + composeInstruction(VelmoPlusTemplate::custom, {}));
}

void VelmoPlusRunnerTest::plainRunWithoutAnAnswerGivesNothing()
{
    const QList<VelmoPlusModule> modules{module(VelmoPlusTemplate::workout), module(VelmoPlusTemplate::sports)};
    RecordingModel failing;
    // A failed call still counts as one call but yields no sections.
    QVERIFY(runPlain(modules, failing).isEmpty());
    QCOMPARE(failing.callCount(), 1);

    RecordingModel nothingOn(fencedSecondOnly);
    // With no module enabled, the model is never called.
    QVERIFY(runPlain({module(VelmoPlusTemplate::workout, {}, false)}, nothingOn).isEmpty());
    QCOMPARE(nothingOn.callCount(), 0);
}

void VelmoPlusRunnerTest::groundedRunExplainsWhatItCannotWrite()
{
    // This reply would answer nothing, and in fact the model is never asked, since no instruction
    // is left to send.
    RecordingModel model(u"[]"_s);
    Grounding grounding;
    const QList<VelmoPlusSection> sections =
        runGrounded({module(VelmoPlusTemplate::horoscope, u" \n"_s), module(VelmoPlusTemplate::sports, u"just the owls"_s),
                     module(VelmoPlusTemplate::stocks)},
                    model, grounding);

    // The whitespace horoscope blank gives the fixed star-sign hint. The sports blank narrows the
    // teams to the Owls, whose empty feed gives the no-games notice. SPY gets no quote, so the
    // stocks module yields no section. The flag on these fixed notices is true.
    QCOMPARE(sections,
             QList<VelmoPlusSection>(
                 {{u"🔮 Horoscope"_s, {u"Add your star sign in Settings → Velmo Plus to see your horoscope."_s}, true},
                  {u"🏆 Sports"_s, {u"No games for your teams today."_s}, true}}));
    QCOMPARE(model.callCount(), 0);
    // Each feed is asked once: with the narrowed team, and with the default ticker.
    QCOMPARE(*grounding.updates.asked, QList<QStringList>{{u"Harbor City Owls"_s}});
    QCOMPARE(*grounding.quotes.asked, QList<QStringList>{{u"SPY"_s}});
}

void VelmoPlusRunnerTest::groundedRunWritesFromFetchedFacts()
{
    // Answers the stocks (1) and sports (2) instructions only; the unanswered
    // motivation (3) gets no section.
    RecordingModel model(u"[{\"n\": 1, \"bullets\": [\"ABCD up\"]}, {\"n\": 2, \"bullets\": [\"Owls won\"]}]"_s);
    Grounding grounding;
    // Set before runGrounded, because function() copies the items at that point.
    grounding.quotes.items = {{u"ABCD"_s, 123.4, 1.25}, {u"WXYZ"_s, 7.0, -0.04}};
    grounding.updates.items = {{u"River Foxes"_s, u"🦊"_s, u"W 3-1 vs Owls"_s}};

    const QList<VelmoPlusSection> sections =
        runGrounded({module(VelmoPlusTemplate::horoscope), module(VelmoPlusTemplate::stocks, u"watch $ABCD, WXYZ"_s),
                     module(VelmoPlusTemplate::sports), module(VelmoPlusTemplate::motivation)},
                    model, grounding);

    QCOMPARE(sections, QList<VelmoPlusSection>({
                           {u"🔮 Horoscope"_s, {u"Add your star sign in Settings → Velmo Plus to see your horoscope."_s}, true},
                           {u"📈 Stocks"_s, {u"ABCD up"_s}, false},
                           {u"🏆 Sports"_s, {u"Owls won"_s}, false},
                       }));
    // The tickers come from the blank. With no sports blank, both default teams are asked.
    QCOMPARE(*grounding.quotes.asked, QList<QStringList>({{u"ABCD"_s, u"WXYZ"_s}}));
    QCOMPARE(*grounding.updates.asked, QList<QStringList>({{u"Harbor City Owls"_s, u"River Foxes"_s}}));
    QCOMPARE(model.callCount(), 1);
    const QStringList lines = model.userPrompt().split(u'\n');
    // Skips the day line, the blank line and the Instructions header. The horoscope is answered
    // without the model, so stocks becomes instruction 1. Quotes show two decimals and a signed
    // one-decimal change: 1.25 prints as +1.3 and -0.04 as -0.0.
    QCOMPARE(lines.mid(3),
             QStringList({u"1. Today's REAL quotes: ABCD $123.40 (+1.3%); WXYZ $7.00 (-0.0%). Write one bullet per "
                          u"ticker (≤14 words) stating its move and one plausible reason. Use ONLY these tickers and "
                          u"numbers — never invent."_s,
                          u"2. Today's REAL results/updates: River Foxes: W 3-1 vs Owls. One bullet per team (≤14 "
                          u"words). Use ONLY these facts — never invent scores or games."_s,
                          u"3. "_s + composeInstruction(VelmoPlusTemplate::motivation, {})}));
}

void VelmoPlusRunnerTest::tickersAndTeamsComeFromTheBlank_data()
{
    QTest::addColumn<bool>("stocks");
    QTest::addColumn<QString>("blank");
    QTest::addColumn<QStringList>("names");

    // Kept: $ABCD and WXYZ. Dropped: the lower-case abcd, the repeated ABCD, the seven-letter
    // TOOLONG and a bare $$.
    QTest::newRow("tickers") << true << u"watch $ABCD, WXYZ and abcd; also ABCD, TOOLONG, $$"_s
                             << QStringList{u"ABCD"_s, u"WXYZ"_s};
    // A blank with no ticker falls back to the defaults.
    QTest::newRow("no tickers") << true << u"the big movers"_s << QStringList{u"SPY"_s, u"QQQ"_s};
    // OWLS matches the default team regardless of case, and only that team is returned.
    QTest::newRow("a team") << false << u"Just the OWLS"_s << QStringList{u"Harbor City Owls"_s};
    // An empty blank returns every default team unchanged, double space included.
    QTest::newRow("no team") << false << u""_s << QStringList{u"Harbor City Owls"_s, u"River  Foxes"_s};
}

void VelmoPlusRunnerTest::tickersAndTeamsComeFromTheBlank()
{
    QFETCH(bool, stocks);
    QFETCH(QString, blank);
    QFETCH(QStringList, names);
    if (stocks)
        QCOMPARE(tickersForStocksModule(blank, {u"SPY"_s, u"QQQ"_s}), names);
    else
        QCOMPARE(teamsForSportsModule(blank, {u"Harbor City Owls"_s, u"River  Foxes"_s}), names);
}

void VelmoPlusRunnerTest::previewRunsOneEnabledModule()
{
    const auto preview = [](const VelmoPlusModule &m, const RecordingModel &model) {
        // Previews one module with a short day name, no plate and no events.
        return QCoro::waitFor(previewVelmoPlusModule(m, u"Thu"_s, {}, 0, model.function()));
    };
    RecordingModel model(u"[{\"n\": 1, \"bullets\": [\"Squats\"]}]"_s);
    // A disabled module is not previewed, and the model is not called.
    QCOMPARE(preview(module(VelmoPlusTemplate::workout, u"legs"_s, false), model), std::nullopt);
    QCOMPARE(model.callCount(), 0);

    const std::optional<VelmoPlusSection> section = preview(module(VelmoPlusTemplate::workout, u"legs"_s), model);
    QCOMPARE(section, std::optional<VelmoPlusSection>({u"💪 Workout"_s, {u"Squats"_s}, false}));
    // The last prompt line is the module's instruction, numbered 1.
    QCOMPARE(model.userPrompt().section(u'\n', -1),
             u"1. Give me today's workout: legs. Adapt the intensity to how busy my day looks."_s);

    RecordingModel failing;
    // A failed call gives no section.
    QCOMPARE(preview(module(VelmoPlusTemplate::workout), failing), std::nullopt);
    QCOMPARE(failing.callCount(), 1);
}

VELMO_TEST_CLASS(VelmoPlusRunnerTest)

#include "velmo_plus_runner_test.moc"
