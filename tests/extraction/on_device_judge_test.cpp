/*
 * Tests for the on-device judging path. They cover how the message text and history are trimmed to
 * a budget, the exact wording of the judgment prompt and generation schema, and how a scripted
 * model's raw values are cleaned into an ExtractedAction. They also check that model failures fall
 * back to the keyword heuristic. Each test declares a FakeOnDeviceModel with scripted answers,
 * drives the judging coroutine to completion, then checks the verdict, the recorded requests and
 * the shared failure counters. Failures are counted per message but logged and reported once.
 */
#include "extraction/judges/gen_action.h"
#include "extraction/judges/heuristic_verdict.h"
#include "extraction/judges/judge_message.h"
#include "extraction/judges/judgment_prompts.h"
#include "extraction/judges/on_device_judge.h"
#include "fake_on_device_model.h"
#include "judging_fixture.h"

#include <QtNumeric>

using namespace velmo;

namespace {

// Builds a model answer with a padded title and summary, a " NULL " notes string and actionType
// "reminder". modelVerdictIsCleanedUp expects these back trimmed, with no notes and type "task".
QJsonObject generated(double confidence = 0.9, const QString &date = QString(), const QString &category = "Work",
                      const QString &priority = "normal")
{
    return {
        {"actionable", true}, {"confidence", confidence}, {"actionType", "reminder"},
        {"title", "  pick up the tile samples "}, {"date", date}, {"time", ""},
        {"notes", " NULL "}, {"category", category}, {"summary", " Pick up tile samples "},
        {"priority", priority},
    };
}

// Splits on newlines so prompts compare line by line, with each blank separator line showing up as
// an empty entry.
QStringList lines(const QString &text)
{
    return text.split(u'\n');
}

} // namespace

class OnDeviceJudgeTest : public test::JudgingTestCase
{
    Q_OBJECT

private slots:
    // The rows fit a 4,000-character total. Text over 2,500 characters is cut to 2,500 plus an
    // ellipsis, and each kept history line costs its length plus one. For example, 3,000
    // characters become 2,501 and leave 1,499, so the newest line of 1,498 fits and the older 5
    // does not.
    void budgetKeepsTheNewestContextThatFits_data()
    {
        QTest::addColumn<int>("textLength");
        QTest::addColumn<QList<int>>("contextLengths");
        QTest::addColumn<int>("budgetedLength");
        QTest::addColumn<int>("kept");
        QTest::newRow("short text, all lines fit") << 10 << QList<int>{100, 200} << 10 << 2;
        // 3,000 characters are cut to 2,500 and "…": 1,499 left for history.
        QTest::newRow("long text, lines of exactly the room") << 3000 << QList<int>{5, 1498} << 2501 << 1;
        // A 1,499 line costs 1,500, one more than the room, so nothing is kept.
        QTest::newRow("long text, one too many") << 3000 << QList<int>{1499} << 2501 << 0;
        // Lines are taken newest first and the scan stops at the first that does not fit. So the
        // 3,995 line at the end drops the two short ones before it, even though they would fit.
        QTest::newRow("newest line too long drops the older short ones") << 10 << QList<int>{3, 3, 3995} << 10 << 0;
        // Exactly 2,500 characters is not cut, which leaves 1,500 for the one-character line.
        QTest::newRow("text fills the budget") << 2500 << QList<int>{1} << 2500 << 1;
        QTest::newRow("no context") << 0 << QList<int>{} << 0 << 0;
    }

    void budgetKeepsTheNewestContextThatFits()
    {
        QFETCH(int, textLength);
        QFETCH(QList<int>, contextLengths);
        QFETCH(int, budgetedLength);
        QFETCH(int, kept);
        QStringList context;
        for (int length : contextLengths)
            context.append(QString(length, u'c'));

        const ActionExtractor::BudgetedPrompt budgeted =
            ActionExtractor::budgetPromptContext(QString(textLength, u't'), context);

        QCOMPARE(budgeted.text.size(), budgetedLength);
        // Only text over 2,500 characters is cut, and it ends with the ellipsis right after the
        // last kept character.
        if (textLength > 2500)
            QVERIFY(budgeted.text.endsWith(u"t…"));
        // The last entry is the newest, so the expected context is the tail of the list with kept
        // entries.
        QCOMPARE(budgeted.context, context.mid(context.size() - kept));
    }

    void budgetCountsCharactersNotCodeUnits()
    {
        // Each flag is one character of four UTF-16 code units.
        QString flags;
        // 2,600 flags exceed the budget. The cut keeps the first 2,500 flags, which is 10,000 code
        // units, so no flag is split.
        for (int i = 0; i < 2600; ++i)
            flags += QStringLiteral("🇫🇷");
        const ActionExtractor::BudgetedPrompt budgeted = ActionExtractor::budgetPromptContext(flags, {});
        QCOMPARE(budgeted.text, flags.left(2500 * 4) + QStringLiteral("…"));
    }

    // With history and a sender, the history sits under a do-not-extract header and the new
    // message is set apart and attributed to its sender. The user's name is filled in throughout.
    void promptWithHistoryMarksTheNewMessage()
    {
        QCOMPARE(lines(buildJudgmentPrompt("can you bring chairs", QStringLiteral("+15550001111"),
                                           {"[09:00] me: party sat?", "[09:05] +15550001111: yes!"}, QStringLiteral("Dana"))),
                 (QStringList{
                     "You are screening one message in Dana's iMessages. In the conversation below, \"me\" is Dana "
                     "(the user); every other label is the person who sent it.",
                     "",
                     "EARLIER HISTORY (context only — do NOT extract tasks/dates from here):",
                     "[09:00] me: party sat?",
                     "[09:05] +15550001111: yes!",
                     "",
                     "——— NEW MESSAGE (extract ONLY from this) ———",
                     "Evaluate the most recent message from +15550001111 (NOT one from \"me\"): can you bring chairs",
                     "",
                     "Decide if THIS message is a genuine, unresolved action item for Dana. Apply all gates A–G.",
                 }));
    }

    // Without history the prompt shrinks to five lines. A sender adds "(from …)" to the message
    // line, and an empty name is treated like no name, falling back to "the user".
    void promptWithoutHistoryOrName_data()
    {
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<std::optional<QString>>("userName");
        QTest::addColumn<QString>("messageLine");
        QTest::newRow("sender, no name") << std::optional<QString>("+1555") << std::optional<QString>()
                                         << "Message (from +1555): hi";
        QTest::newRow("no sender, empty name") << std::optional<QString>() << std::optional<QString>("")
                                               << "Message: hi";
    }

    void promptWithoutHistoryOrName()
    {
        QFETCH(std::optional<QString>, sender);
        QFETCH(std::optional<QString>, userName);
        QFETCH(QString, messageLine);
        const QStringList prompt = lines(buildJudgmentPrompt("hi", sender, {}, userName));
        QCOMPARE(prompt.size(), 5);
        QVERIFY(prompt.first().startsWith("You are screening one message in the user's iMessages."));
        QCOMPARE(prompt.at(2), messageLine);
        QVERIFY(prompt.last().endsWith("action item for the user. Apply all gates A–G."));
    }

    // Checks the ten properties in generation order, then spot-checks by index their kinds, the
    // 0–1 range on confidence, the allowed values and the wording of some descriptions.
    void schemaListsTenGuidedProperties()
    {
        const GenerationSchema &schema = GenAction::generationSchema();
        QStringList names;
        for (const GenerationProperty &property : schema.properties)
            names.append(property.name);
        QCOMPARE(names, (QStringList{"actionable", "confidence", "actionType", "title", "date", "time", "notes",
                                     "category", "summary", "priority"}));
        const auto property = [&](int i) { return schema.properties.at(i); };
        QCOMPARE(property(0).kind, GenerationProperty::Kind::Boolean);
        QCOMPARE(property(1).kind, GenerationProperty::Kind::Number);
        QCOMPARE(property(1).range, (std::optional<std::pair<double, double>>({0.0, 1.0})));
        QCOMPARE(property(2).anyOf, (QStringList{"calendar_event", "task", "payment", "info"}));
        QCOMPARE(property(2).description, QStringLiteral("The kind of action."));
        QCOMPARE(property(4).description,
                 QStringLiteral("The date in ISO yyyy-MM-dd if explicitly mentioned, else an empty string."));
        QCOMPARE(property(7).anyOf, (QStringList{"Work", "Personal"}));
        QVERIFY(property(7).description.startsWith(
            "Work or Personal — decide from WHAT THE TASK IS ABOUT, not who sent it."));
        QVERIFY(property(7).description.endsWith(
            "PERSONAL = family and personal life (kids, family, party, household, health, social)."));
        QCOMPARE(property(9).anyOf, (QStringList{"normal", "high"}));
        QVERIFY(property(9).description.endsWith("Never invent urgency."));
        // The instructions begin with a newline, and the comparison includes it.
        QVERIFY(onDeviceScreenerInstructions().startsWith(
            "\nYou screen iMessages the USER received and decide which are genuine action items FOR THE USER."));
    }

    // The text says "tomorrow", so an empty model date is read from it as 2026-01-16, the day
    // after 15 January. A category that is not exactly "Work" or "Personal" is guessed from the
    // text. Confidence is clamped to 0–1, and priority is lower-cased, with "normal" becoming no
    // priority.
    void modelVerdictIsCleanedUp_data()
    {
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<std::optional<QString>>("date");
        QTest::addColumn<QString>("category");
        QTest::addColumn<std::optional<QString>>("priority");
        QTest::newRow("empty date read from the text") << generated() << 0.9
                                                        << std::optional<QString>("2026-01-16") << "Work"
                                                        << std::optional<QString>();
        QTest::newRow("model's date kept") << generated(0.9, "2026-02-01") << 0.9
                                           << std::optional<QString>("2026-02-01") << "Work" << std::optional<QString>();
        QTest::newRow("lower-case category is guessed") << generated(0.9, "", "work") << 0.9
                                                        << std::optional<QString>("2026-01-16") << "Personal"
                                                        << std::optional<QString>();
        QTest::newRow("confidence above one") << generated(1.4, "", "Work", "HIGH") << 1.0
                                              << std::optional<QString>("2026-01-16") << "Work"
                                              << std::optional<QString>("high");
        QTest::newRow("negative confidence") << generated(-2) << 0.0 << std::optional<QString>("2026-01-16")
                                             << "Work" << std::optional<QString>();
    }

    void modelVerdictIsCleanedUp()
    {
        QFETCH(QJsonObject, values);
        QFETCH(double, confidence);
        QFETCH(std::optional<QString>, date);
        QFETCH(QString, category);
        QFETCH(std::optional<QString>, priority);
        // The scripted values are what judgeOnDevice receives, and the request it sends is
        // recorded on this model.
        test::FakeOnDeviceModel model;
        model.scriptValues(values);

        const ExtractedAction verdict =
            drive(judgeOnDevice("pick up the tile samples tomorrow", std::nullopt, {"[08:00] me: hi"}, std::nullopt));

        QCOMPARE(verdict.confidence, confidence);
        QCOMPARE(verdict.date, date);
        QCOMPARE(verdict.category, category);
        QCOMPARE(verdict.priority, priority);
        QCOMPARE(verdict.actionType, QStringLiteral("task"));
        QCOMPARE(verdict.title, QStringLiteral("pick up the tile samples"));
        QCOMPARE(verdict.summary, QStringLiteral("Pick up tile samples"));
        QCOMPARE(verdict.notes, std::optional<QString>());
        QVERIFY(!verdict.replyWorthy);
        QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Model);
        // The first request must carry the screener instructions, the generation schema and the
        // history line.
        const test::FakeOnDeviceModel::Request request = model.requests().first();
        QCOMPARE(request.instructions, onDeviceScreenerInstructions());
        QCOMPARE(request.schema, std::optional(GenAction::generationSchema()));
        QVERIFY(request.prompt.contains("[08:00] me: hi"));
    }

    // NaN compares false against both bounds, so it gets its own test; it must come out as 0.
    void notANumberConfidenceBecomesZero()
    {
        GenAction action;
        action.confidence = qQNaN();
        QCOMPARE(actionFromGenerated(action, "x").confidence, 0.0);
    }

    // A context-window error gets one retry with the history dropped. That makes two requests, the
    // second equal to the prompt built with empty history, and the retry's success leaves the
    // failure count at 0.
    void contextWindowErrorRetriesOnceWithoutHistory()
    {
        test::FakeOnDeviceModel model;
        model.scriptContextWindowError();
        model.scriptValues(generated());

        const ExtractedAction verdict =
            drive(judgeOnDevice("pick up the tile samples", "+1555", {"[08:00] me: hi"}, QStringLiteral("Dana")));

        QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Model);
        QCOMPARE(model.requests().size(), 2);
        QVERIFY(model.requests().at(0).prompt.contains("EARLIER HISTORY"));
        QCOMPARE(model.requests().at(1).prompt,
                 buildJudgmentPrompt("pick up the tile samples", "+1555", {}, QStringLiteral("Dana")));
        QCOMPARE(onDeviceFailures().count, 0);
    }

    // Errors are consumed in order across both messages. A plain error costs one request per
    // message, while a window error is retried without history and fails again, costing two.
    void failuresFallBackToKeywordsAndAreReportedOnce_data()
    {
        QTest::addColumn<QStringList>("errors"); // scripted per message; "window" is a context-window error
        QTest::addColumn<int>("requests");
        QTest::newRow("other errors") << QStringList{"Model assets unavailable", "second failure"} << 2;
        QTest::newRow("window twice per message") << QStringList{"window", "window", "window", "window"} << 4;
    }

    void failuresFallBackToKeywordsAndAreReportedOnce()
    {
        QFETCH(QStringList, errors);
        QFETCH(int, requests);
        test::FakeOnDeviceModel model;
        for (const QString &error : errors) {
            if (error == "window")
                model.scriptContextWindowError();
            else
                model.scriptError(error);
        }

        const QString text = QStringLiteral("can you call the plumber tomorrow");
        // Both messages must fall back to exactly the heuristic verdict for the same text.
        for (int i = 0; i < 2; ++i) {
            const ExtractedAction verdict = drive(judgeOnDevice(text, std::nullopt, {}, std::nullopt));
            QCOMPARE(verdict, heuristicVerdict(text));
        }

        QCOMPARE(model.requests().size(), requests);
        const OnDeviceFailures failures = onDeviceFailures();
        // Each failed message is counted, but only the first error is kept, logged once and
        // reported once.
        QCOMPARE(failures.count, 2);
        QVERIFY(failures.firstError);
        QCOMPARE(logLinesWith("on-device model FAILED").size(), 1);
        QVERIFY(logLinesWith("on-device model FAILED").first().endsWith("First error: " + *failures.firstError));
        // QTRY_COMPARE lets the event loop run until the report shows up.
        QTRY_COMPARE(reports().size(), 1);
        QCOMPARE(reports().first().message, "on_device_model_failed: " + *failures.firstError);
        QCOMPARE(reports().first().subsystem, QStringLiteral("scanner"));
        QCOMPARE(reports().first().severity, QStringLiteral("critical"));
        QCOMPARE(reports().first().context, (QMap<QString, QString>{{"op", "on_device_judgment"}}));
    }

    void firstErrorIsCutTo300Characters()
    {
        // A 400-character error is kept and reported as its first 300 characters.
        recordOnDeviceFailure(QString(400, u'e'));
        QCOMPARE(onDeviceFailures().firstError, std::optional(QString(300, u'e')));
        QTRY_COMPARE(reports().size(), 1);
        QCOMPARE(reports().first().message, "on_device_model_failed: " + QString(300, u'e'));
    }

    // A confidence given as a string does not fit the schema. That counts as a failure, and the
    // verdict comes from the heuristic.
    void generatedValueOfTheWrongShapeIsAFailure()
    {
        test::FakeOnDeviceModel model;
        QJsonObject values = generated();
        values.insert("confidence", "high");
        model.scriptValues(values);

        const ExtractedAction verdict = drive(judgeOnDevice("call the plumber", std::nullopt, {}, std::nullopt));

        QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Heuristic);
        QCOMPARE(onDeviceFailures().count, 1);
    }

    // This system has no on-device model: nothing asks one.
    void systemModelIsNeverAsked()
    {
        // Without an on-device model, judgeMessage uses the heuristic and records no failure.
        QVERIFY(!ActionExtractor::isOnDeviceModelAvailable());
        const ExtractedAction verdict =
            drive(judgeMessage(ActionExtractor(), "can you call the plumber", std::nullopt, {}, std::nullopt, false));
        QCOMPARE(verdict.judgedBy, ExtractedAction::Judge::Heuristic);
        QCOMPARE(onDeviceFailures().count, 0);

        // Even a fake model constructed as unavailable receives no request.
        test::FakeOnDeviceModel unavailable(false);
        drive(judgeMessage(ActionExtractor(), "can you call the plumber", std::nullopt, {}, std::nullopt, false));
        QVERIFY(unavailable.requests().isEmpty());
    }
};

VELMO_TEST_CLASS(OnDeviceJudgeTest)

#include "on_device_judge_test.moc"
