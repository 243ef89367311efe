/*
 * Checks the wire records for the users table and the away-mode tables, with no server involved.
 * Encoding must leave unset optional fields out of the JSON. Decoding must reject the whole row
 * when a required field is missing or has the wrong JSON type. Each expectation is written as JSON
 * text and turned into an object by parsed. decodes feeds that object to decodeRecord and reduces
 * the result to success or failure. In the data-driven row test, the candidate column picks which
 * row type decodes each text.
 */
#include "backend/wire/away_candidate_row.h"
#include "backend/wire/away_reply_status_patch.h"
#include "backend/wire/profile_row.h"
#include "backend/wire/send_request_row.h"
#include "backend/wire/users_profile_row.h"
#include "backend/wire/users/away_request_clear_patch.h"
#include "backend/wire/users/away_state_patch.h"
#include "backend/wire/users/heartbeat_full.h"
#include "test_case.h"

#include <QJsonDocument>
#include <QTest>

using namespace velmo;

namespace {

// A fixed id lets expected payloads be written as literals. The encoders print it in upper case,
// so the expected JSON does too.
const QUuid userId = QUuid::fromString(QStringLiteral("0b5e43c1-7f1d-4a8e-9c6b-2a0d8e1f3c55"));

QJsonObject parsed(const QByteArray &json)
{
    // Malformed JSON gives an empty object here, so a broken literal would compare as {} instead
    // of stopping the test.
    return QJsonDocument::fromJson(json).object();
}

template<typename T>
bool decodes(const QByteArray &json)
{
    // Only success or failure is kept; the decoded values themselves are checked in the last test.
    return decodeRecord<T>(parsed(json)).ok();
}

} // namespace

class UsersAndAwayRecordsTest : public velmo::test::TestCase
{
    Q_OBJECT

private slots:
    void payloadsLeaveAbsentFieldsOut()
    {
        UsersProfileRow profile;
        profile.id = userId;
        profile.zipCode = QStringLiteral("94110");
        // onboarding_completed appears as false although the test never set it, while the other
        // unset profile fields stay out.
        QCOMPARE(profile.toJson(), parsed(R"({"id":"0B5E43C1-7F1D-4A8E-9C6B-2A0D8E1F3C55","zip_code":"94110",)"
                                          R"("onboarding_completed":false})"));

        UsersIdentityRow identity;
        identity.id = userId;
        // With only id set, nothing but id is written.
        QCOMPARE(identity.toJson(), parsed(R"({"id":"0B5E43C1-7F1D-4A8E-9C6B-2A0D8E1F3C55"})"));

        // The nullopt second field is left out of the output rather than written as null.
        QCOMPARE((*encodeRecord(HeartbeatFull{QStringLiteral("2026-01-15T12:00:00Z"), std::nullopt})),
                 parsed(R"({"last_seen":"2026-01-15T12:00:00Z"})"));
        QCOMPARE((*encodeRecord(AwayStatePatch{QStringLiteral("off"), QStringLiteral("2026-01-15T12:00:00Z"), std::nullopt})),
                 parsed(R"({"away_mode_state":"off","away_state_at":"2026-01-15T12:00:00Z"})"));
        // Both nullopt fields are omitted, leaving status alone.
        QCOMPARE((AwayReplyStatusPatch{QStringLiteral("sent"), std::nullopt, std::nullopt}.toJson()),
                 parsed(R"({"status":"sent"})"));

        SendRequestResolvePatch resolve{QStringLiteral("refused"), QStringLiteral("Away mode was turned off before this could send."),
                                        QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC)};
        const QJsonObject resolved = *encodeRecord(resolve);
        // Only the key set is compared (QJsonObject keys come back sorted), so the text form of
        // resolved_at is not pinned here.
        QCOMPARE(resolved.keys(), (QStringList{QStringLiteral("outcome_detail"), QStringLiteral("resolved_at"),
                                               QStringLiteral("status")}));
    }

    void onlyTheAwayRequestClearWritesNull()
    {
        // Unlike the patches above, every field of this one is written as an explicit null, so
        // applying it clears all four columns.
        QCOMPARE(AwayRequestClearPatch{}.toJson(),
                 parsed(R"({"away_msg_request":null,"away_ends_request":null,"away_enable_request":null,)"
                        R"("away_request_at":null})"));
    }

    void readsFailWholeOnBadRows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("candidate");
        QTest::addColumn<bool>("ok");

        // The shared fields of a valid candidate row. Rows below wrap it in braces, append to it,
        // or leave a field out.
        const QByteArray candidate = R"("user_id":"u","source_id":"s","handle":"h","message_at":"2026-01-15T12:00:00Z",)"
                                     R"("reply_worthy":true,"confidence":0.5,"actionable":false)";
        QTest::newRow("candidate without verdict") << "{" + candidate + "}" << true << true;
        // A missing verdict and a null verdict both decode, so verdict is optional.
        QTest::newRow("candidate with null verdict") << "{" + candidate + R"(,"verdict":null})" << true << true;
        // Dropping confidence alone makes the row fail, so it is required.
        QTest::newRow("candidate without confidence")
            << QByteArray(R"({"user_id":"u","source_id":"s","handle":"h","message_at":"2026-01-15T12:00:00Z",)"
                          R"("reply_worthy":true,"actionable":false})")
            << true << false;
        // The appended key repeats reply_worthy with a string where a boolean is expected, and the
        // row must be rejected.
        QTest::newRow("candidate with a text flag") << "{" + candidate + R"(,"reply_worthy":"yes"})" << true << false;
        // requested_at is required on send requests.
        QTest::newRow("send request without requested_at")
            << QByteArray(R"({"id":"r","window_id":"w","handle":"h","trigger_message_at":"2026-01-15T12:00:00Z",)"
                          R"("status":"pending"})")
            << false << false;
        // Fractional seconds with a +00:00 offset parse, and a null display_name is accepted.
        QTest::newRow("send request")
            << QByteArray(R"({"id":"r","window_id":"w","handle":"h","trigger_message_at":"2026-01-15T12:00:00Z",)"
                          R"("requested_at":"2026-01-15T12:00:00.5+00:00","status":"pending","display_name":null})")
            << false << true;
    }

    void readsFailWholeOnBadRows()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, candidate);
        QFETCH(bool, ok);
        // candidate picks the row type; ok is the expected decode result.
        if (candidate)
            QCOMPARE(decodes<SupabaseService::AwayCandidateRow>(json), ok);
        else
            QCOMPARE(decodes<SupabaseService::SendRequestRow>(json), ok);
    }

    void profileRowOptionalsAndTypes()
    {
        const std::optional<SupabaseService::ProfileRow> row =
            decodeRecord<SupabaseService::ProfileRow>(parsed(R"({"zip_code":"94110","scan_paused":null,"extra":1})")).toOptional();
        QVERIFY(row);
        QCOMPARE(row->zip_code, std::optional<QString>(QStringLiteral("94110")));
        // A null scan_paused reads as an empty optional.
        QVERIFY(!row->scan_paused);
        // A string holding true is still the wrong JSON type for a boolean, so the whole row
        // fails.
        QVERIFY(!decodes<SupabaseService::ProfileRow>(R"({"fda_granted":"true"})"));
    }
};

VELMO_TEST_CLASS(UsersAndAwayRecordsTest)
#include "users_and_away_records_test.moc"
