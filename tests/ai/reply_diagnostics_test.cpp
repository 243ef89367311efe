/*
 * Checks buildReplyDiagnostics, which turns a model reply's HTTP body and extracted text into a
 * map of string diagnostics, and classifyLastCharacter, which names the class of a text's final
 * character. Each describesTheReply row lists keys that must hold given values and keys that must
 * be missing, so a row pins only the facts it is about. alwaysCarriesTheArguments compares a whole
 * map, which fixes the full key set for a JSON body with an empty content array. The rows cover
 * non-JSON and non-object bodies, truncation at the token ceiling, content block typing, empty
 * text, untyped errors, key order and character counting.
 */
#include "ai/reply_diagnostics.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;

using Diagnostics = QMap<QString, QString>;

class ReplyDiagnosticsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void describesTheReply_data();
    void describesTheReply();
    void alwaysCarriesTheArguments();
    void lastCharacterClasses_data();
    void lastCharacterClasses();
};

void ReplyDiagnosticsTest::describesTheReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Diagnostics>("expected"); // members that must match
    // Keys the map must not contain for this row; a key named in neither column is left unchecked.
    QTest::addColumn<QStringList>("absent");

    // Keys taken from the body's JSON object; the two rows whose body is not a JSON object expect
    // none of them.
    const QStringList bodyMembers{"stop_reason", "resp_type", "error_type", "block_types"};

    // A body that is not JSON still gets a text analysis: the refusal wording is detected, and
    // with no braces in the text keys_present is an empty string rather than missing.
    QTest::newRow("plain-text body") << QByteArray("upstream timeout") << "I can't help with that."
                                     << Diagnostics{{"content_blocks", "body_not_json"},
                                                    {"looks_refusal", "true"},
                                                    {"has_open_brace", "false"},
                                                    {"last_char_class", "other"},
                                                    {"keys_present", ""}}
                                     << bodyMembers;
    // A valid JSON array gets the same body_not_json answer as plain text, so only a JSON object
    // is read as a reply body.
    QTest::newRow("json array body") << QByteArray("[1]") << "{}"
                                     << Diagnostics{{"content_blocks", "body_not_json"}} << bodyMembers;

    // A max_tokens stop reason, with text that stops on a letter and has no closing brace, is read
    // as truncated. keys_present lists only the keys that appear, actionable and title, and
    // error_type is absent because the body has no error member.
    QTest::newRow("truncated at the ceiling")
        << QByteArray(R"({"type":"message","stop_reason":"max_tokens","content":[{"type":"text","text":"x"}]})")
        << "  {\"actionable\": true, \"title\": \"Call Mo"
        << Diagnostics{{"stop_reason", "max_tokens"}, {"resp_type", "message"},     {"content_blocks", "1"},
                       {"block_types", "text"},       {"looks_truncated", "true"},   {"last_char_class", "letter"},
                       {"looks_refusal", "false"},    {"has_close_brace", "false"}, {"keys_present", "actionable,title"}}
        << QStringList{"error_type"};

    // The text here is complete JSON ending in a close brace, yet looks_truncated is still true,
    // so the max_tokens stop reason alone decides it. With no content member, content_blocks reads
    // absent and block_types is left out.
    QTest::newRow("ceiling alone marks truncation")
        << QByteArray(R"({"stop_reason":"max_tokens"})") << "{\"confidence\": 0.9}"
        << Diagnostics{{"looks_truncated", "true"}, {"content_blocks", "absent"}, {"last_char_class", "close_brace"}}
        << QStringList{"block_types"};

    // Three blocks are counted, but only typed ones enter block_types, joined by a plus in their
    // order, so the middle block without a type is skipped; end_turn with a closing brace is not
    // truncated.
    QTest::newRow("thinking then text")
        << QByteArray(R"({"content":[{"type":"thinking"},{"text":"no type"},{"type":"text"}],"stop_reason":"end_turn"})")
        << "{\"title\":\"x\",\"actionable\":false}"
        << Diagnostics{{"content_blocks", "3"},     {"block_types", "thinking+text"}, {"looks_truncated", "false"},
                       {"keys_present", "actionable,title"}}
        << QStringList{};

    // Whitespace-only text counts as empty even though text_len is 3, and then last_char_class is
    // left out. A content member that is a string gives non_array, and the error object's type is
    // copied into error_type.
    QTest::newRow("empty text") << QByteArray(R"({"content":"oops","error":{"type":"overloaded_error"}})") << " \n "
                                << Diagnostics{{"text_empty", "true"},
                                               {"looks_refusal", "false"},
                                               {"looks_truncated", "false"},
                                               {"keys_present", ""},
                                               {"content_blocks", "non_array"},
                                               {"error_type", "overloaded_error"},
                                               {"text_len", "3"}}
                                << QStringList{"last_char_class", "block_types"};

    // An error object without a type member still yields error_type, with the value unknown,
    // rather than leaving the key out.
    QTest::newRow("error without a type") << QByteArray(R"({"error":{"message":"x"},"content":[1]})") << "ok"
                                          << Diagnostics{{"error_type", "unknown"}, {"content_blocks", "non_array"}}
                                          << QStringList{};

    // The text names every judgment key in exactly reverse order, and keys_present comes out in
    // the fixed list order regardless; the empty object body has no content member, hence absent.
    QTest::newRow("every judgment key in list order")
        << QByteArray("{}")
        << R"({"category":1,"priority":1,"notes":1,"time":1,"date":1,"title":1,"actionType":1,"confidence":1,"actionable":1})"
        << Diagnostics{{"keys_present", "actionable,confidence,actionType,title,date,time,notes,priority,category"},
                       {"content_blocks", "absent"}}
        << QStringList{};

    // text_len counts user-perceived characters: o, k, the space and the thumbs-up with its
    // skin-tone modifier make 4, where UTF-16 code units would give 3 + 2 + 2 = 7. The emoji's
    // class is other.
    QTest::newRow("characters, not code units") << QByteArray() << "ok 👍🏽"
                                                << Diagnostics{{"text_len", "4"}, {"last_char_class", "other"}}
                                                << QStringList{};
}

void ReplyDiagnosticsTest::describesTheReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(Diagnostics, expected);
    QFETCH(QStringList, absent);

    // Stage, status and the 1024/1024 token pair are the same for every row, so only body and text
    // vary; rows expecting looks_truncated false show that out_tokens equal to the ceiling does
    // not by itself mark truncation.
    const Diagnostics map = buildReplyDiagnostics(QStringLiteral("judgment"), 200, body, text, 1024, 1024);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // The key name is the failure message, so a missing key is reported by name before its
        // value is compared.
        QVERIFY2(map.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(map.value(it.key()), it.value());
    }
    for (const QString &key : absent)
        QVERIFY2(!map.contains(key), qPrintable(key));
}

void ReplyDiagnosticsTest::alwaysCarriesTheArguments()
{
    const QByteArray body = R"({"content":[]})";
    // out_tokens 17 sits far below the ceiling 1024; the text has a space on each side of a
    // 20-character JSON object.
    const Diagnostics map = buildReplyDiagnostics(QStringLiteral("judgment_outbound"), 200, body,
                                                  QStringLiteral(" {\"actionable\":false} "), 17, 1024);
    // Comparing the whole map also proves no other key is added: stop_reason, resp_type and
    // error_type are left out when the body lacks them. text_len 22 is 1 + 20 + 1 with both spaces
    // counted, yet last_char_class is close_brace, so trailing whitespace is passed over before
    // classing; an empty content array gives 0 blocks and an empty block_types.
    QCOMPARE(map, (Diagnostics{
                      {"stage", "judgment_outbound"},
                      {"http_status", "200"},
                      {"body_bytes", QString::number(body.size())},
                      {"text_len", "22"},
                      {"out_tokens", "17"},
                      {"ceiling", "1024"},
                      {"content_blocks", "0"},
                      {"block_types", ""},
                      {"text_empty", "false"},
                      {"has_open_brace", "true"},
                      {"has_close_brace", "true"},
                      {"last_char_class", "close_brace"},
                      {"looks_truncated", "false"},
                      {"looks_refusal", "false"},
                      {"keys_present", "actionable"},
                  }));
}

void ReplyDiagnosticsTest::lastCharacterClasses_data()
{
    // Each row gives one character or cluster and the class name it must map to.
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("expected");

    QTest::newRow("close brace") << "}" << "close_brace";
    QTest::newRow("open brace") << "{" << "open_brace";
    QTest::newRow("quote") << "\"" << "quote";
    QTest::newRow("comma") << "," << "comma";
    QTest::newRow("close bracket") << "]" << "close_bracket";
    QTest::newRow("digit") << "7" << "digit";
    // Classes follow Unicode categories, not just ASCII: ½ counts as a digit, é as a letter and a
    // no-break space as space.
    QTest::newRow("other number") << "½" << "digit";
    QTest::newRow("letter") << "é" << "letter";
    // e followed by a combining acute accent ends on a mark code point, yet classes as letter, so
    // the whole last grapheme cluster is classified rather than its last code point.
    QTest::newRow("combined letter") << "e\u0301" << "letter";
    QTest::newRow("space") << "\u00A0" << "space";
    // Punctuation without a class of its own, such as a full stop, falls to other.
    QTest::newRow("other") << "." << "other";
}

void ReplyDiagnosticsTest::lastCharacterClasses()
{
    QFETCH(QString, character);
    QFETCH(QString, expected);
    QCOMPARE(classifyLastCharacter(character), expected);
}

VELMO_TEST_CLASS(ReplyDiagnosticsTest)
#include "reply_diagnostics_test.moc"
