/*
 * Checks AwayService's static helpers and its single-step coroutines one at a time. The helpers
 * cover handle normalisation, building candidates from review items and reply-worthy rows, group
 * participant checks, skip details and gate-trace size limits. The coroutines cover reading the
 * reply ledger and counts, and settling or reconciling reply rows. Service calls run against the
 * fake table store and chat database from AwayServiceTestCase through QCoro::waitFor. Several
 * tests then switch the store to failing responses to check what each read returns on failure.
 */
#include "away/away_gates.h"
#include "away/away_service.h"
#include "away_service_test_case.h"
#include "platform/defaults_store.h"
#include "records/review/pending_item.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

const QString jane = QStringLiteral("+15550100001");

QString text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

// Leaves confidence and replyWorthy unset unless given, so tests can tell "no score" apart from a
// zero score.
PendingItem item(const QString &sender, std::optional<double> confidence, std::optional<bool> replyWorthy = {})
{
    PendingItem pending;
    pending.sender = sender;
    pending.confidenceScore = confidence;
    pending.replyWorthy = replyWorthy;
    return pending;
}

// One inbound message at a fixed time; only the handle varies between tests.
ChatDatabase::AwaySender awaySender(const QString &handle)
{
    ChatDatabase::AwaySender sender;
    sender.handle = handle;
    sender.inboundCount = 1;
    sender.newestInbound = QDateTime(QDate(2026, 1, 15), QTime(11, 0), Qt::UTC);
    sender.sampleText = QStringLiteral("Lunch on Friday?");
    return sender;
}

} // namespace

class AwayServicePartsTest : public AwayServiceTestCase
{
    Q_OBJECT

private slots:
    void candidateKeys_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("key");
        // Phone handles lose their punctuation and the leading country code 1, leaving ten digits.
        // Addresses are trimmed and lowercased, and a short number is kept unchanged.
        QTest::newRow("country code dropped") << "+1 (555) 010-0001" << "5550100001";
        QTest::newRow("address") << " Ann@Example.COM " << "ann@example.com";
        QTest::newRow("short number") << "12345" << "12345";
    }

    void candidateKeys()
    {
        QFETCH(QString, handle);
        QFETCH(QString, key);
        QCOMPARE(AwayService::candidateKey(handle), key);
    }

    void onlyTheEmailSenderWithAnItemIsActionable()
    {
        // Items are matched by candidate key, so the mixed-case address finds the lowercase item.
        // A sender with no item gets no actionable flag, no confidence and no verdict.
        const AwayService::SenderKeys keys = AwayService::SenderKeys::from({item(QStringLiteral("ann@example.com"), 0.6)}, {});
        const AwayMode::Candidate ann = AwayService::makeCandidate(awaySender(QStringLiteral("Ann@example.com")), {}, keys, {});
        const AwayMode::Candidate bob = AwayService::makeCandidate(awaySender(QStringLiteral("bob@example.com")), {}, keys, {});
        QVERIFY(ann.hasActionable);
        QCOMPARE(ann.topConfidenceValue, std::optional<double>(0.6));
        QVERIFY(!bob.hasActionable);
        QVERIFY(!bob.topConfidenceValue && !bob.replyWorthyVerdict);
    }

    void candidateVerdictsAndConfidence()
    {
        SupabaseService::AwayCandidateRow row;
        row.handle = QStringLiteral("+15550100003");
        // Two items share one key, one unscored and one at 0.4; both forms of the handle resolve
        // to 0.4. The unscored-only sender below gets 0, not an empty value.
        const AwayService::SenderKeys keys = AwayService::SenderKeys::from(
            {item(QStringLiteral("5550100001"), std::nullopt), item(QStringLiteral("+15550100001"), 0.4),
             item(QStringLiteral("+15550100002"), std::nullopt)},
            {row});
        // Names are looked up by the exact handle, so the bare-digit form finds no contact.
        const QHash<QString, QString> names{{jane, QStringLiteral("Jane")}};

        const AwayMode::Candidate withCode = AwayService::makeCandidate(awaySender(jane), names, keys, {});
        const AwayMode::Candidate without = AwayService::makeCandidate(awaySender(QStringLiteral("5550100001")), names, keys, {});
        QCOMPARE(withCode.topConfidenceValue, std::optional<double>(0.4));
        QCOMPARE(without.topConfidenceValue, std::optional<double>(0.4));
        QCOMPARE(withCode.resolvedContact, std::optional<QString>(QStringLiteral("Jane")));
        QVERIFY(!without.resolvedContact);
        // A sender with items but no reply-worthy row gets a false verdict.
        QCOMPARE(withCode.replyWorthyVerdict, std::optional<bool>(false));

        const AwayMode::Candidate noScore = AwayService::makeCandidate(awaySender(QStringLiteral("+15550100002")), names, keys, {});
        QCOMPARE(noScore.topConfidenceValue, std::optional<double>(0));

        // Reply-worthy only: a verdict, but actionable only with the switch on.
        const AwayMode::Candidate worthy = AwayService::makeCandidate(awaySender(row.handle), names, keys, {});
        QVERIFY(!worthy.hasActionable);
        QCOMPARE(worthy.replyWorthyVerdict, std::optional<bool>(true));
        // The reply-worthy row is stored under its candidate key, with the country code dropped.
        QVERIFY(keys.replyWorthyOnly.contains(QStringLiteral("5550100003")));
        // makeCandidate reads the away.gate.replyWorthy default on each call, so turning it on
        // makes the same reply-worthy-only sender actionable.
        DefaultsStore::standard().setValue(QStringLiteral("away.gate.replyWorthy"), true);
        QVERIFY(AwayService::makeCandidate(awaySender(row.handle), names, keys, {}).hasActionable);
    }

    void groupParticipants_data()
    {
        QTest::addColumn<QStringList>("participants");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("warned");
        QTest::newRow("all named") << QStringList{"a", "b"} << true << false;
        // A whitespace-only name is not known, but this is not reported.
        QTest::newRow("a blank name") << QStringList{"a", "blank"} << false << false;
        // Handles missing from the map make the group not all-known and raise a report. The log
        // names only the first three, while the report's count covers all four.
        QTest::newRow("a stranger") << QStringList{"a", "c", "d", "e", "f"} << false << true;
        // An empty participant list is not all-known.
        QTest::newRow("nobody") << QStringList{} << false << false;
    }

    void groupParticipants()
    {
        QFETCH(QStringList, participants);
        QFETCH(bool, known);
        QFETCH(bool, warned);
        const QHash<QString, QString> names{{QStringLiteral("a"), QStringLiteral("Ann")},
                                            {QStringLiteral("b"), QStringLiteral("\tBob ")},
                                            {QStringLiteral("blank"), QStringLiteral(" \t ")}};
        QCOMPARE(AwayService::allParticipantsKnown(participants, names), known);
        QCOMPARE(reported(), warned ? QStringList{QStringLiteral("away_group_participants_unresolved")} : QStringList{});
        if (warned) {
            QVERIFY(logMessages().contains(QStringLiteral("⚠️ away: group participant(s) never resolved — c, d, e — treating "
                                                          "the group as NOT all-known, but this is a WIRING bug, not a verdict")));
            QCOMPARE(ErrorReporter::shared().pending().first().context.value(QStringLiteral("count")), QStringLiteral("4"));
        }
    }

    void skipDetails_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("qualifies");
        QTest::addColumn<QString>("detail");
        // Only the group reason adds the participant check and the would-have-replied line;
        // confidence is printed with two decimals.
        QTest::newRow("group") << int(AwayMode::SkipReason::group) << true
                               << "group chat — WOULD OTHERWISE QUALIFY · replyWorthy=YES conf=0.90 · allParticipantsKnown=YES"
                                  " · would-have-replied=YES";
        // With qualifies false the WOULD OTHERWISE QUALIFY marker is left out, but the verdict and
        // confidence still show.
        QTest::newRow("not in contacts") << int(AwayMode::SkipReason::notInContacts) << false
                                         << "not in contacts · replyWorthy=YES conf=0.90";
        // Other reasons show only their label and the marker.
        QTest::newRow("other") << int(AwayMode::SkipReason::dailyLimit) << true
                               << "daily reply limit reached — WOULD OTHERWISE QUALIFY";
    }

    void skipDetails()
    {
        QFETCH(int, reason);
        QFETCH(bool, qualifies);
        QFETCH(QString, detail);
        AwayMode::Decision decision;
        decision.candidate.allParticipantsKnown = true;
        decision.candidate.replyWorthyVerdict = true;
        decision.candidate.topConfidenceValue = 0.9;
        decision.outcome = AwayMode::Outcome::skip(AwayMode::SkipReason(reason));
        decision.wouldOtherwiseQualify = qualifies;
        QCOMPARE(AwayService::skipDetail(decision), detail);

        // With the verdict and confidence cleared, notInContacts prints "not evaluated" and
        // "none".
        decision.candidate.replyWorthyVerdict.reset();
        decision.candidate.topConfidenceValue.reset();
        if (AwayMode::SkipReason(reason) == AwayMode::SkipReason::notInContacts)
            QCOMPARE(AwayService::skipDetail(decision), QStringLiteral("not in contacts · replyWorthy=not evaluated conf=none"));
    }

    void gateTracesAreCappedAt16KiB()
    {
        // An empty trace list encodes to nothing at all.
        QVERIFY(!AwayService::encodeGateTrace({}));
        AwayMode::GateTrace gate;
        gate.gate = QStringLiteral("group");
        gate.reached = true;
        gate.inputs.insert(QStringLiteral("x"), QString());
        // Measures the JSON for one gate with an empty input, then pads that input with
        // single-byte letters to reach exactly 16384 bytes. For example, a 60-byte bare trace gets
        // 16324 letters.
        const qsizetype bare = AwayMode::traceJsonText({gate}).toUtf8().size();
        gate.inputs[QStringLiteral("x")] = QString(16384 - bare, u'a');
        // Exactly 16384 bytes is kept without a warning; one more byte drops the trace and logs
        // one.
        QCOMPARE(AwayService::encodeGateTrace({gate})->toUtf8().size(), 16384);
        QVERIFY(logMessages().isEmpty() || !logMessages().last().contains(QStringLiteral("gate trace dropped")));
        gate.inputs[QStringLiteral("x")] += u'a';
        QVERIFY(!AwayService::encodeGateTrace({gate}));
        QCOMPARE(logMessages().last(), QStringLiteral("⚠️ away: gate trace dropped (unencodable or oversized) — the REPLY "
                                                      "is unaffected; only the diagnostic is lost"));
    }

    void ledgerAndCounts()
    {
        const QDateTime now = this->now();
        // A has a sent and a failed row, B an unconfirmed row two days ago, C a skipped row, and D
        // a blocked row in old window W0. A second call adds two rows for a sender with no
        // display_name.
        m_store->addRows(replies,
                         {replyRow(QStringLiteral("A"), QStringLiteral("+1555"), now.addSecs(-600), QStringLiteral("sent")),
                          replyRow(QStringLiteral("A"), QStringLiteral("+1555"), now.addSecs(-600), QStringLiteral("failed")),
                          replyRow(QStringLiteral("B"), QStringLiteral("+1556"), now.addDays(-2), QStringLiteral("unconfirmed")),
                          replyRow(QStringLiteral("C"), QStringLiteral("+1557"), now.addSecs(-60), QStringLiteral("skipped")),
                          replyRow(QStringLiteral("D"), QStringLiteral("+1558"), now.addSecs(-60), QStringLiteral("blocked"),
                                   QStringLiteral("W0"))});
        QJsonObject stranger = replyRow(QStringLiteral("+1559"), QStringLiteral("+1559"), now.addSecs(-60), QStringLiteral("sent"));
        stranger.remove(QStringLiteral("display_name"));
        m_store->addRows(replies, {stranger, stranger});

        AwayService service = makeService();
        const std::optional<AwayService::Ledger> ledger =
            QCoro::waitFor(service.readReplyLedger(m_user, window, 24 * 3600));
        QVERIFY(ledger);
        // Keys are the names of rows inside the 24 h lookback, skipped rows excepted, whatever
        // their window; the handle stands in when display_name is missing. B falls outside the
        // lookback.
        QCOMPARE(ledger->keys, (QSet<QString>{QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("+1559")}));
        // Counts distinct recipients with a sent or unconfirmed row in this window: A, B and the
        // stranger make 3.
        QCOMPARE(ledger->sentThisWindow, 3); // A once, B, the stranger once

        // Both nameless rows count.
        QCOMPARE(QCoro::waitFor(service.unknownRepliesToday(m_user)), 2);
        // Zero, negative and missing away.rollingDays all give the same counts, so the default
        // rolling period is used for each of them.
        for (const QVariant &days : {QVariant(0), QVariant(-3), QVariant()}) {
            if (days.isValid())
                DefaultsStore::standard().setValue(QStringLiteral("away.rollingDays"), days);
            const AwayService::SendCounts counts = QCoro::waitFor(service.sendCounts(m_user));
            QVERIFY(!counts.failed);
            // Counts rows, not people: A's sent row plus both stranger rows make 3; the rolling
            // count adds B from two days ago, making 4.
            QCOMPARE(counts.sentToday, 3);
            QCOMPARE(counts.sentRolling, 4);
        }
        // Matches the exact handle string; the bare digits do not match.
        QVERIFY(QCoro::waitFor(service.hasRepliedToday(m_user, QStringLiteral("+1555"))));
        QVERIFY(!QCoro::waitFor(service.hasRepliedToday(m_user, QStringLiteral("1555"))));

        // From here on every request fails with status 503.
        m_store->setInterceptor([](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            ScriptedResponse response;
            response.status = 503;
            return response;
        });
        // On failure, unknownRepliesToday returns 3 and hasRepliedToday returns true, both leaning
        // toward not sending. sendCounts sets failed, and readReplyLedger returns nothing.
        QCOMPARE(QCoro::waitFor(service.unknownRepliesToday(m_user)), 3);
        QVERIFY(QCoro::waitFor(service.hasRepliedToday(m_user, QStringLiteral("+1556"))));
        QVERIFY(QCoro::waitFor(service.sendCounts(m_user)).failed);
        QVERIFY(!QCoro::waitFor(service.readReplyLedger(m_user, window, 3600)));
    }

    void outcomesSettleOnlyThePendingRow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("severity");

        QTest::newRow("sent") << int(AwaySendResult::Kind::Sent) << "sent" << QString() << QString() << QString() << QString();
        // Unconfirmed logs a line and reports at error severity; blocked reports critical, and
        // failed logs and reports critical.
        QTest::newRow("unconfirmed") << int(AwaySendResult::Kind::Unconfirmed) << "unconfirmed"
                                     << "sent — not confirmed yet (no outbound row within 90s; may still land)"
                                     << "⚠️ Away reply to Jane UNCONFIRMED — no outbound row appeared"
                                     << "away_reply_unconfirmed" << "error";
        QTest::newRow("blocked") << int(AwaySendResult::Kind::Blocked) << "blocked" << "why" << QString()
                                 << "away_reply_blocked" << "critical";
        QTest::newRow("failed") << int(AwaySendResult::Kind::Failed) << "failed" << "why"
                                << "⚠️ Away reply to Jane FAILED: why — not retrying by design" << "away_reply_failed"
                                << "critical";
    }

    void outcomesSettleOnlyThePendingRow()
    {
        QFETCH(int, kind);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(QString, line);
        QFETCH(QString, code);
        QFETCH(QString, severity);
        // An older sent row for the same contact must keep its status and detail; only the pending
        // row is settled.
        QJsonObject earlier = replyRow(QStringLiteral("Jane"), jane, now().addDays(-2), QStringLiteral("sent"));
        earlier.insert(QStringLiteral("detail"), QStringLiteral("first reply"));
        m_store->addRows(replies, {earlier, replyRow(QStringLiteral("Jane"), jane, now().addSecs(-600), QStringLiteral("pending"))});

        AwayService service = makeService();
        QCoro::waitFor(service.recordOutcome(m_user, window, QStringLiteral("Jane"),
                                             AwaySendResult{AwaySendResult::Kind(kind), QStringLiteral("why")}));
        const QList<QJsonObject> rows = rowsOf(QStringLiteral("Jane"));
        QCOMPARE(text(rows.at(0), "status"), QStringLiteral("sent"));
        QCOMPARE(text(rows.at(0), "detail"), QStringLiteral("first reply"));
        QCOMPARE(text(rows.at(1), "status"), status);
        QCOMPARE(rows.at(1).contains(QLatin1String("detail")), !detail.isEmpty());
        QCOMPARE(text(rows.at(1), "detail"), detail);
        // Only a sent outcome stamps sent_at.
        QCOMPARE(rows.at(1).contains(QLatin1String("sent_at")), status == QLatin1String("sent"));
        if (!line.isEmpty())
            QVERIFY(logMessages().contains(line));
        QCOMPARE(reported(), code.isEmpty() ? QStringList{} : QStringList{code});
        if (!code.isEmpty()) {
            const ErrorLogInsert report = ErrorReporter::shared().pending().first();
            QCOMPARE(report.severity, severity);
            QCOMPARE(report.context.value(QStringLiteral("contact")), QStringLiteral("Jane"));
        }
    }

    void reconciliationConfirmsLateReplies_data()
    {
        QTest::addColumn<int>("isSent");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("status");
        // Only an outbound row with is_sent 1 and error 0 confirms the reply; an error code or an
        // unsent row leaves it unconfirmed.
        QTest::newRow("delivered") << 1 << 0 << "sent";
        QTest::newRow("error") << 1 << 22 << "unconfirmed";
        QTest::newRow("not sent") << 0 << 0 << "unconfirmed";
    }

    void reconciliationConfirmsLateReplies()
    {
        QFETCH(int, isSent);
        QFETCH(int, error);
        QFETCH(QString, status);
        const qint64 handle = addDirectSender(jane, QStringLiteral("Are you free?"), 50);
        const QDateTime trigger = now().addSecs(-45 * 60);
        const qint64 outbound = m_db->addMessage({now().addSecs(-30 * 60), m_chats.value(jane), handle, true, QStringLiteral("Away")});
        // Sets the outbound row's sent flag and error code for each data row with direct SQL.
        m_db->execute(QStringLiteral("UPDATE message SET is_sent = %1, error = %2 WHERE ROWID = %3").arg(isSent).arg(error).arg(outbound));
        QJsonObject earlier = replyRow(QStringLiteral("Jane"), jane, now().addDays(-2), QStringLiteral("sent"));
        earlier.insert(QStringLiteral("detail"), QStringLiteral("first reply"));
        // The row in old window W0 must stay unconfirmed, because reconciliation covers only the
        // window passed in.
        m_store->addRows(replies, {earlier, replyRow(QStringLiteral("Jane"), jane, trigger, QStringLiteral("unconfirmed")),
                                   replyRow(QStringLiteral("Old"), jane, trigger, QStringLiteral("unconfirmed"), QStringLiteral("W0"))});

        AwayService service = makeService();
        QCoro::waitFor(service.reconcileUnconfirmed(m_user, window));
        const QList<QJsonObject> rows = rowsOf(QStringLiteral("Jane"));
        QCOMPARE(text(rows.at(0), "detail"), QStringLiteral("first reply"));
        QCOMPARE(text(rows.at(1), "status"), status);
        QCOMPARE(text(rowsOf(QStringLiteral("Old")).first(), "status"), QStringLiteral("unconfirmed"));
        // A confirmed row gets a detail and a log line giving the lateness in minutes.
        if (status == QLatin1String("sent")) {
            QCOMPARE(text(rows.at(1), "detail"), QStringLiteral("confirmed late — outbound row appeared ~45m after the trigger"));
            QVERIFY(logMessages().contains(QStringLiteral("away: reconciled Jane unconfirmed -> sent (late by ~45m)")));
        }
    }
};

VELMO_TEST_CLASS(AwayServicePartsTest)

#include "away_service_parts_test.moc"
