/*
 * Checks ExtractedAction's JSON form and the ActionExtractor helpers that turn a model reply into
 * a judgment. toJson writes keys in field order and leaves out unset optionals. fromJson and
 * fromJsonObject reject missing required keys and wrong types, and decoding gives back an equal
 * value with an equal hash. parseJudgmentReply pulls one JSON object out of surrounding prose or a
 * code fence and fills in defaults; normalizeActionType, cleanOptionalText and displayCategory are
 * checked on their own.
 */
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/extracted_action.h"

#include "test_case.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace velmo;

// Each _data slot supplies the rows for the slot of the same name.
class ExtractedActionTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void writesKeysInFieldOrderAndRoundTrips();
    void decodingIsStrict_data();
    void decodingIsStrict();
    void displayCategory_data();
    void displayCategory();
    void readsJudgmentReplies_data();
    void readsJudgmentReplies();
    void fillsJudgmentDefaults();
    void normalizesActionTypes_data();
    void normalizesActionTypes();
    void cleansOptionalText_data();
    void cleansOptionalText();
};

namespace {

// Sets every field, putting quotes, a dash, a newline and an emoji into the text, so a round trip
// also exercises JSON escaping.
ExtractedAction fullAction()
{
    ExtractedAction action;
    action.actionable = true;
    action.confidence = 0.85;
    action.actionType = QStringLiteral("calendar_event");
    action.title = QStringLiteral(u"Dinner at \"Nonna's\" — 7pm");
    action.date = QStringLiteral("2026-01-16");
    action.time = QStringLiteral("19:00");
    action.notes = QStringLiteral("Table for 4\nbring 🎂");
    action.category = QStringLiteral("Personal");
    action.summary = QStringLiteral("Dinner Friday");
    action.replyWorthy = true;
    action.priority = QStringLiteral("high");
    action.judgedBy = ExtractedAction::Judge::Model;
    action.degraded = true;
    return action;
}

// Returns the top-level keys in the order they occur in the serialized text, which QJsonObject
// cannot give because it sorts its keys. The pattern expects compact output with no space after
// "{" or ",". It also relies on no string value containing a comma followed by a quoted word and a
// colon.
QStringList keyOrder(const QByteArray &json)
{
    // Keys appear as "key": at the top level of a flat object.
    QStringList keys;
    const QString text = QString::fromUtf8(json);
    // Static, so the pattern is compiled only once across calls.
    static const QRegularExpression key(QStringLiteral("[{,]\"(\\w+)\":"));
    auto it = key.globalMatch(text);
    while (it.hasNext())
        keys.append(it.next().captured(1));
    return keys;
}

} // namespace

void ExtractedActionTest::writesKeysInFieldOrderAndRoundTrips()
{
    const ExtractedAction full = fullAction();
    QCOMPARE(keyOrder(full.toJson()),
             QStringList({"actionable", "confidence", "actionType", "title", "date", "time", "notes", "category",
                          "summary", "replyWorthy", "priority", "judgedBy", "degraded"}));
    // A round trip must give an equal value, and equal values must hash equally.
    QCOMPARE(ExtractedAction::fromJson(full.toJson()), full);
    QCOMPARE(qHash(*ExtractedAction::fromJson(full.toJson())), qHash(full));

    // With date, time, notes and priority reset, their keys vanish instead of being written as
    // null, and the Gate judge is written as "gate".
    ExtractedAction bare = full;
    bare.date.reset();
    bare.time.reset();
    bare.notes.reset();
    bare.priority.reset();
    bare.judgedBy = ExtractedAction::Judge::Gate;
    QCOMPARE(keyOrder(bare.toJson()),
             QStringList({"actionable", "confidence", "actionType", "title", "category", "summary", "replyWorthy",
                          "judgedBy", "degraded"}));
    QVERIFY(bare.toJson().contains("\"judgedBy\":\"gate\""));
    QCOMPARE(ExtractedAction::fromJson(bare.toJson()), bare);
    QVERIFY(bare != full);
}

// Each row starts from the full action's JSON. "remove" names a key to drop; when replaceWith is
// set, the same key is put back with that value. Missing required keys (degraded, judgedBy,
// summary) and type mismatches fail, while a missing date or a null notes value still decodes.
void ExtractedActionTest::decodingIsStrict_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QJsonValue>("replaceWith"); // undefined: only remove
    QTest::addColumn<bool>("decodes");

    QTest::newRow("complete") << QString() << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("no degraded") << "degraded" << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("no judgedBy") << "judgedBy" << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("no summary") << "summary" << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("no date") << "date" << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("null notes") << "notes" << QJsonValue(QJsonValue::Null) << true;
    QTest::newRow("unknown judge") << "judgedBy" << QJsonValue("cloud") << false;
    QTest::newRow("confidence as text") << "confidence" << QJsonValue("0.9") << false;
    QTest::newRow("actionable as number") << "actionable" << QJsonValue(1) << false;
    QTest::newRow("time as number") << "time" << QJsonValue(1900) << false;
}

void ExtractedActionTest::decodingIsStrict()
{
    QFETCH(QString, remove);
    QFETCH(QJsonValue, replaceWith);
    QFETCH(bool, decodes);

    QJsonObject object = QJsonDocument::fromJson(fullAction().toJson()).object();
    if (!remove.isEmpty())
        object.remove(remove);
    if (!replaceWith.isUndefined())
        object.insert(remove, replaceWith);
    QCOMPARE(ExtractedAction::fromJsonObject(object).has_value(), decodes);
    // Both entry points must agree: the object form, and the byte form read from a re-serialized
    // document.
    QCOMPARE(ExtractedAction::fromJson(QJsonDocument(object).toJson()).has_value(), decodes);
}

void ExtractedActionTest::displayCategory_data()
{
    QTest::addColumn<QString>("actionType");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("shown");

    // Only the exact strings "task" and "calendar_event" replace the category, with "To-Do" and
    // "Calendar"; anything else, including "Task", shows the stored category.
    QTest::newRow("task") << "task" << "Work" << "To-Do";
    QTest::newRow("calendar") << "calendar_event" << "Personal" << "Calendar";
    QTest::newRow("info keeps category") << "info" << "Work" << "Work";
    QTest::newRow("payment keeps category") << "payment" << "Personal" << "Personal";
    QTest::newRow("exact comparison") << "Task" << "Work" << "Work";
}

void ExtractedActionTest::displayCategory()
{
    QFETCH(QString, actionType);
    QFETCH(QString, category);
    QFETCH(QString, shown);

    ExtractedAction action;
    action.actionType = actionType;
    action.category = category;
    QCOMPARE(action.displayCategory(), shown);
}

void ExtractedActionTest::readsJudgmentReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("title");

    // The reply has no summary key, and the test expects the summary to be filled from the title.
    const QString object = QStringLiteral(R"({"actionable": true, "title": "Call the plumber", "confidence": 0.8})");
    QTest::newRow("bare object") << object << true << "Call the plumber";
    // Surrounding prose and a ```json fence are tolerated, but a second object or any stray brace
    // after the object makes the reply unreadable.
    QTest::newRow("prose around") << "Here is my verdict: " + object + " Hope that helps." << true
                                  << "Call the plumber";
    QTest::newRow("fenced with tag") << "```json\n" + object + "\n```" << true << "Call the plumber";
    QTest::newRow("two objects") << object + "\n" + object << false << "";
    QTest::newRow("brace in trailing prose") << object + " (see {notes})" << false << "";
    QTest::newRow("no braces") << "not actionable" << false << "";
    QTest::newRow("closing before opening") << "} nothing {" << false << "";
    // Type checks are strict: a confidence given as text, a NaN literal, a numeric title or
    // numeric notes all fail. A confidence of 1.4 is read unchanged.
    QTest::newRow("confidence as text") << R"({"actionable": true, "title": "Pay", "confidence": "0.9"})" << false
                                        << "";
    QTest::newRow("NaN confidence") << R"({"actionable": true, "title": "Pay", "confidence": NaN})" << false << "";
    QTest::newRow("confidence above one kept") << R"({"actionable": true, "title": "Pay", "confidence": 1.4})"
                                               << true << "Pay";
    // The title must be present and not null, even for a non-actionable verdict. An actionable
    // verdict also needs a title that is not only whitespace, while a non-actionable one may have
    // an empty title.
    QTest::newRow("missing title") << R"({"actionable": true})" << false << "";
    QTest::newRow("null title") << R"({"actionable": false, "title": null})" << false << "";
    QTest::newRow("missing actionable") << R"({"title": "Pay rent"})" << false << "";
    QTest::newRow("title of spaces") << "{\"actionable\": true, \"title\": \"  \\n \"}" << false << "";
    QTest::newRow("not actionable, empty title") << R"({"actionable": false, "title": ""})" << true << "";
    // A top-level array holding the object is still read, and keys the judgment does not know are
    // ignored.
    QTest::newRow("array, not object") << R"([{"actionable": true, "title": "x"}])" << true << "x";
    QTest::newRow("title as number") << R"({"actionable": true, "title": 5})" << false << "";
    QTest::newRow("bad notes type") << R"({"actionable": true, "title": "x", "notes": 3})" << false << "";
    QTest::newRow("unknown keys ignored") << R"({"actionable": true, "title": "x", "mood": [1]})" << true << "x";
    QTest::newRow("empty") << "" << false << "";
}

void ExtractedActionTest::readsJudgmentReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, read);
    QFETCH(QString, title);

    const std::optional<ActionExtractor::RawModelJudgment> judgment = ActionExtractor::parseJudgmentReply(reply);
    QCOMPARE(judgment.has_value(), read);
    if (judgment) {
        QCOMPARE(judgment->title, title);
        // The summary equals the title in every readable row because none of the replies gives a
        // summary.
        QCOMPARE(judgment->summary, title);
    }
}

void ExtractedActionTest::fillsJudgmentDefaults()
{
    // With only actionable and title present, the other fields take defaults: confidence 0, type
    // "info", not reply-worthy, category "Personal" and no priority. The summary is empty, copied
    // from the empty title.
    const auto empty = ActionExtractor::parseJudgmentReply(QStringLiteral(R"({"actionable": false, "title": ""})"));
    QVERIFY(empty);
    QCOMPARE(empty->confidence, 0.0);
    QCOMPARE(empty->actionType, QStringLiteral("info"));
    QCOMPARE(empty->replyWorthy, false);
    QCOMPARE(empty->summary, QString());
    QCOMPARE(empty->category, QStringLiteral("Personal"));
    QCOMPARE(empty->priority, std::nullopt);

    const auto full = ActionExtractor::parseJudgmentReply(QStringLiteral(
        R"({"actionable": true, "replyWorthy": true, "confidence": 1.4, "actionType": "reminder",
            "title": "Send the invoice", "date": "2026-01-16", "time": " 9am ", "notes": "NULL",
            "priority": "HIGH", "category": "work"})"));
    QVERIFY(full);
    QCOMPARE(full->confidence, 1.4); // clamping belongs to the judges
    QCOMPARE(full->actionType, QStringLiteral("reminder")); // normalised later
    QCOMPARE(full->replyWorthy, true);
    QCOMPARE(full->date, QStringLiteral("2026-01-16"));
    QCOMPARE(full->time, QStringLiteral(" 9am ")); // passed unchanged
    // The literal text "NULL" in notes becomes no value, the same rule cleanOptionalText follows,
    // and priority "HIGH" is lowered to "high".
    QCOMPARE(full->notes, std::nullopt);
    QCOMPARE(full->priority, QStringLiteral("high"));
    QCOMPARE(full->category, QStringLiteral("Work")); // guessed from "invoice"

    const auto normal = ActionExtractor::parseJudgmentReply(QStringLiteral(
        R"({"actionable": true, "title": "Pick up the kids", "priority": "urgent", "category": "Work",
            "notes": "  gate code 4411 "})"));
    QVERIFY(normal);
    // A priority outside the accepted values, here "urgent", becomes no priority, and notes lose
    // their surrounding whitespace.
    QCOMPARE(normal->priority, std::nullopt);
    QCOMPARE(normal->category, QStringLiteral("Work"));
    QCOMPARE(normal->notes, QStringLiteral("gate code 4411"));
}

void ExtractedActionTest::normalizesActionTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("normalized");

    // reminder and follow_up fold into task, and the four known types pass through. Matching is
    // case-sensitive, so "Task", an unknown type and an empty string all become "info".
    QTest::newRow("reminder") << "reminder" << "task";
    QTest::newRow("follow_up") << "follow_up" << "task";
    QTest::newRow("calendar_event") << "calendar_event" << "calendar_event";
    QTest::newRow("task") << "task" << "task";
    QTest::newRow("payment") << "payment" << "payment";
    QTest::newRow("info") << "info" << "info";
    QTest::newRow("case matters") << "Task" << "info";
    QTest::newRow("unknown") << "errand" << "info";
    QTest::newRow("empty") << "" << "info";
}

void ExtractedActionTest::normalizesActionTypes()
{
    QFETCH(QString, type);
    QFETCH(QString, normalized);
    QCOMPARE(ActionExtractor::normalizeActionType(type), normalized);
}

void ExtractedActionTest::cleansOptionalText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("cleaned"); // empty: none

    // Text is trimmed. A value that equals "null" in any letter case, or holds only whitespace,
    // becomes none; "null" inside a longer word is kept.
    QTest::newRow("kept") << " Unit 4B \n" << "Unit 4B";
    QTest::newRow("null any case") << "NuLL" << "";
    QTest::newRow("only spaces") << " \t\n " << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("null inside a word") << "nullable" << "nullable";
}

void ExtractedActionTest::cleansOptionalText()
{
    QFETCH(QString, input);
    QFETCH(QString, cleaned);

    const std::optional<QString> result = ActionExtractor::cleanOptionalText(input);
    QCOMPARE(result.value_or(QString()), cleaned);
    // An empty expected string means no value at all, never an empty string; an absent input also
    // stays absent.
    QCOMPARE(result.has_value(), !cleaned.isEmpty());
    QCOMPARE(ActionExtractor::cleanOptionalText(std::nullopt), std::nullopt);
}

VELMO_TEST_CLASS(ExtractedActionTest)
#include "extracted_action_test.moc"
