/*
 * Checks the scanner's unit-selection helpers with Qt Test slots: sender bar lookup, dedup seeding
 * by age and status, manual keyword detection, triage index sets, picking units by position,
 * outbound filtering and a few small lookups. Each slot ending in _data supplies rows that QTest
 * runs through the slot of the same name. Helpers in the anonymous namespace build one-message
 * units paired with a context line and read their texts back, so expectations can be written as
 * plain strings. One slot feeds each of the three ledgers twice, once through their own detection
 * and once from a page's precomputed readings, and compares the stored entries with ids cleared.
 */
#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/delegation.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "scanner/settling/sender_bar.h"
#include "scanner/units/sent_readings.h"
#include "scanner/units/unit_selection.h"

#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a one-message unit whose guid and content both equal text, with one context line "context
// of " plus text, so a test can tell units and their context apart by text alone.
UnitWithContext pairWithText(const QString &text, bool fromMe = false)
{
    ChatDatabase::RawMessage message;
    message.guid = text;
    message.content = text;
    message.isFromMe = fromMe;
    return {ThreadUnit{{message}}, {u"context of "_s + text}};
}

// Keeps the input order, so picked lists can be compared as ordered string lists.
QStringList texts(const QList<UnitWithContext> &pairs)
{
    QStringList out;
    for (const UnitWithContext &pair : pairs)
        out.append(pair.unit.text());
    return out;
}

} // namespace

class SelectionTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void senderBar_data()
    {
        QTest::addColumn<std::optional<QString>>("handle");
        QTest::addColumn<std::optional<double>>("bar");

        QTest::newRow("exact") << std::optional(u"+15550001111"_s) << std::optional(0.85);
        // The handle is trimmed before lookup, so surrounding spaces and a line break still find
        // the key.
        QTest::newRow("padded with spaces and a line break") << std::optional(u"  +15550001111\n"_s)
                                                             << std::optional(0.85);
        // The handle is lowercased before lookup, so mixed case finds the lowercase key.
        QTest::newRow("lowercased lookup") << std::optional(u"Sam@Example.com"_s) << std::optional(0.7);
        // Because the handle is lowercased, a stored key with capitals can never be matched.
        QTest::newRow("a key with capitals is never found") << std::optional(u"Boss@Work.com"_s)
                                                            << std::optional<double>();
        QTest::newRow("absent") << std::optional<QString>() << std::optional<double>();
        // A blank handle gets no bar, so it never reaches the table's empty key.
        QTest::newRow("blank, despite an empty key") << std::optional(u" \t\n"_s) << std::optional<double>();
        QTest::newRow("unknown") << std::optional(u"+15559999999"_s) << std::optional<double>();
    }

    void senderBar()
    {
        QFETCH(std::optional<QString>, handle);
        QFETCH(std::optional<double>, bar);
        const SenderBars bars{{u"+15550001111"_s, 0.85}, {u"sam@example.com"_s, 0.7},
                              {u"Boss@Work.com"_s, 0.9}, {QString(), 0.5}};
        QCOMPARE(velmo::senderBar(handle, bars), bar);
        // Every row, including the exact match, must give no bar from an empty table.
        QCOMPARE(velmo::senderBar(handle, emptySenderBars()), std::optional<double>());
        QVERIFY(emptySenderBars().isEmpty());
    }

    void dedupSeed_data()
    {
        QTest::addColumn<qint64>("secondsBeforeScan");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("seeds");

        QTest::newRow("pending, recent") << qint64(60) << u"pending"_s << true;
        QTest::newRow("routed") << qint64(60) << u"routed"_s << true;
        QTest::newRow("dismissed") << qint64(60) << u"dismissed"_s << true;
        // The cutoff is 86,400 seconds before the scan, and an item created exactly at the cutoff
        // still seeds, so the age test includes its bound.
        QTest::newRow("already done, at the cutoff") << qint64(86'400) << u"already_done"_s << true;
        QTest::newRow("one second too old") << qint64(86'401) << u"pending"_s << false;
        QTest::newRow("other status") << qint64(60) << u"archived"_s << false;
        // Status matching is case-sensitive: only the lowercase spellings in the rows above seed.
        QTest::newRow("status in capitals") << qint64(60) << u"Pending"_s << false;
    }

    void dedupSeed()
    {
        QFETCH(qint64, secondsBeforeScan);
        QFETCH(QString, status);
        QFETCH(bool, seeds);
        const QDateTime scan(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
        PendingItem item;
        item.createdAt = scan.addSecs(-secondsBeforeScan);
        item.status = status;
        // The cutoff passed in is the scan time minus one day, e.g. a 60-second-old item is well
        // inside it.
        QCOMPARE(isDedupSeedItem(item, scan.addSecs(-86'400)), seeds);
    }

    void manualKeyword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");

        // Leading whitespace and letter case are ignored, but the keyword must be followed, after
        // optional spaces, by a colon or a dash.
        QTest::newRow("spaces, capitals, colon") << u"  VELMO: buy milk"_s << true;
        QTest::newRow("hyphen") << u"velmo - call mum"_s << true;
        QTest::newRow("en dash") << u"Velmo– book it"_s << true;
        QTest::newRow("em dash") << u"velmo—remind me"_s << true;
        QTest::newRow("after a line break") << u"\n\tvelmo:x"_s << true;
        // A no-break space counts as leading whitespace, like spaces, tabs and line breaks.
        QTest::newRow("after a no-break space") << u"\u00A0velmo: buy milk"_s << true;
        QTest::newRow("another word first") << u"hey velmo: buy milk"_s << false;
        QTest::newRow("no dash or colon") << u"velmo buy milk"_s << false;
        // Only the start of the whole text counts, not the start of a later line.
        QTest::newRow("keyword on a later line") << u"first\nvelmo: x"_s << false;
    }

    void manualKeyword()
    {
        QFETCH(QString, text);
        QFETCH(bool, matches);
        // The tested text sits at index 1 behind a plain unit, so a match yields exactly {1} and
        // shows the plain unit is never picked.
        const QList<UnitWithContext> pairs{pairWithText(u"plain"_s), pairWithText(text)};
        QCOMPARE(manualKeywordIndices(positionsOf(pairs), pairs), matches ? QList<qint64>{1} : QList<qint64>{});
    }

    // The keyword units skip triage, so triage's word on them is ignored.
    void triageKeepsBypassedOrNonNoiseUnits()
    {
        const PositionRange range{0, 5};
        // The range {0, 5} covers indices 0 to 4. Index 1 appears in both sets and stays, while
        // index 2 appears only in the last set and is dropped, giving {0, 1, 3, 4}.
        QCOMPARE(keptAfterTriage(range, {1}, {1, 2}), (QList<qint64>{0, 1, 3, 4}));
        // Returns the indices of the range that are not listed, in ascending order; the end 5 is
        // excluded and the start 0 included.
        QCOMPARE(indicesOutside(range, {1, 3}), (QList<qint64>{0, 2, 4}));
        // An empty range yields nothing whatever the sets hold.
        QCOMPARE(keptAfterTriage({0, 0}, {}, {}), QList<qint64>{});
    }

    void picksAndLabelsUnitsByPosition()
    {
        const QList<UnitWithContext> pairs{pairWithText(u"a"_s), pairWithText(u"b\nb2"_s), pairWithText(u"c"_s)};
        // Results follow the order of the requested indices, and 7 and -1, which fall outside the
        // three pairs, are skipped without error.
        const QList<UnitWithContext> picked = pickByIndex({2, 0, 7, -1}, pairs);
        QCOMPARE(texts(picked), (QStringList{u"c"_s, u"a"_s}));
        // Each picked unit keeps its own context alongside it.
        QCOMPARE(picked[0].context, QStringList{u"context of c"_s});
        // Each index is paired with its unit's full text, internal line break included.
        QCOMPARE(indexedUnitTexts({1, 2}, pairs),
                 (QList<IndexedUnitText>{{1, u"b\nb2"_s}, {2, u"c"_s}}));
    }

    void outboundUnitsAreThoseTheUserOpened()
    {
        // A unit with no messages sits between the sent ones and must be left out.
        const QList<UnitWithContext> pairs{pairWithText(u"in"_s), pairWithText(u"out"_s, true),
                                           {ThreadUnit{}, {}}, pairWithText(u"out2"_s, true)};
        QCOMPARE(texts(outboundUnitsWithContext(pairs)), (QStringList{u"out"_s, u"out2"_s}));
        QList<ThreadUnit> units;
        for (const UnitWithContext &pair : pairs)
            units.append(pair.unit);
        // The bare-unit overload must select the same two units as the paired one.
        const QList<ThreadUnit> outbound = outboundUnits(units);
        QCOMPARE(outbound.size(), 2);
        QCOMPARE(outbound[1].text(), u"out2"_s);
    }

    // The ledgers take the same entries from a page's readings as from
    // their own detection, for every kind of sent text.
    void sentReadingsFillTheLedgersAsTheirOwnDetection()
    {
        const QDateTime at(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
        QList<ThreadUnit> units;
        const QStringList sentTexts{u"Sam, can you send me the Q3 deck by Friday? Thanks"_s,
                                    u"Did you get my invoice?"_s, u"I'll send the contract tomorrow"_s,
                                    u"ok thanks"_s};
        // Each sent message is followed by an incoming copy with the same text, so the readings
        // must count only the four sent ones.
        for (qsizetype i = 0; i < sentTexts.size(); ++i) {
            ChatDatabase::RawMessage message;
            message.guid = u"sent%1"_s.arg(i);
            message.content = sentTexts.at(i);
            message.isFromMe = true;
            message.date = at.addSecs(60 * i);
            message.senderHandle = u"+15550102030"_s;
            units.append(ThreadUnit{{message}});
            message.guid = u"in%1"_s.arg(i);
            message.isFromMe = false;
            units.append(ThreadUnit{{message}});
        }
        const SentReadings read = SentReadings::read(units);
        QCOMPARE(read.units, sentTexts.size());
        QCOMPARE(read.messages.size(), sentTexts.size());

        // Runs a ledger's own detection, snapshots its entries, then clears it and ingests the
        // readings. Ids are blanked before both comparisons, so only entry content must match.
        const auto both = [](auto ingest, auto ingestRead, auto load) {
            const auto withoutIds = [&load] {
                auto entries = load();
                for (auto &entry : entries)
                    entry.id = QUuid();
                return entries;
            };
            ingest();
            const auto own = withoutIds();
            ingestRead();
            // An empty first result would make the equality check pass without testing anything.
            QVERIFY(!own.isEmpty());
            QCOMPARE(withoutIds(), own);
        };
        both([&] { Delegation::ingestOutbound(read.messages); },
             [&] {
                 // Emptying the ledger first keeps entries from the first run from sitting beside
                 // the second run's.
                 Delegation::saveAll({});
                 Delegation::ingestOutbound(read.messages, read.delegations);
             },
             &Delegation::loadAll);
        both([&] { CommitmentLedger::ingestOutbound(read.messages); },
             [&] {
                 CommitmentLedger::saveAll({});
                 CommitmentLedger::ingestOutbound(read.messages, read.commitments);
             },
             &CommitmentLedger::loadAll);
        both([&] { WaitingOnLedger::ingestOutbound(read.messages); },
             [&] {
                 WaitingOnLedger::saveAll({});
                 // The waiting-on ledger takes readings through a scan copy's applyPage with the
                 // asks, not through ingestOutbound.
                 WaitingOnLedger::ScanCopy().applyPage(read.messages, read.asks, {});
             },
             &WaitingOnLedger::loadAll);
    }

    void smallLookups()
    {
        // Only names flagged true are returned, in the given order.
        QCOMPARE(enabledLedgerNames({{u"commitments"_s, true}, {u"waitingOn"_s, false}, {u"delegations"_s, true}}),
                 (QStringList{u"commitments"_s, u"delegations"_s}));

        ThreadUnit unit;
        for (const QString &guid : {u"g1"_s, u"g2"_s}) {
            ChatDatabase::RawMessage message;
            message.guid = guid;
            unit.messages.append(message);
        }
        // True when any message guid in the unit is in the reacted set; here g2 matches.
        QVERIFY(unitHasReactedMessage(unit, {u"x"_s, u"g2"_s}));
        QVERIFY(!unitHasReactedMessage(unit, {u"x"_s}));
        QVERIFY(!unitHasReactedMessage(ThreadUnit{}, {u"g1"_s}));

        const QHash<QString, QString> names{{u"+15550001111"_s, u"Sam"_s}};
        QCOMPARE(contactName(u"+15550001111"_s, names), std::optional(u"Sam"_s));
        // The handle is not trimmed, so a leading space misses the entry.
        QCOMPARE(contactName(u" +15550001111"_s, names), std::optional<QString>());
        QCOMPARE(contactName(std::nullopt, names), std::optional<QString>());
    }

    void nonBlank_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");

        QTest::newRow("empty") << QString() << false;
        // The Unicode line separator counts as blank, like spaces, tabs and line breaks.
        QTest::newRow("spaces, tabs, line breaks") << u"  \t\r\n \u2028"_s << false;
        QTest::newRow("one letter, padded") << u"  x  "_s << true;
    }

    void nonBlank()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        // Text with any non-blank character comes back unchanged, padding included, as the "  x  "
        // row shows.
        QCOMPARE(velmo::nonBlank(text), kept ? std::optional(text) : std::nullopt);
    }
};

VELMO_TEST_CLASS(SelectionTest)
#include "selection_test.moc"
