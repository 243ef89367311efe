/*
 * Tests for WaitingOnLedger, which turns asks found in sent messages into WaitingOn entries and
 * closes them when the same contact replies. detectAsk decides whether a text is an ask and what
 * of it to keep. ingestOutbound adds entries from a page of sent messages, and markReplied and
 * markRepliedAll stamp repliedAt. ScanCopy applies both steps page by page. Entries are kept as
 * JSON bytes under storageKey in DefaultsStore::standard(), newest first. Further slots check
 * those bytes, memory shared with input pages, backend sync, and unreadable stored values.
 */
#include "extraction/ledgers/waiting_on_ledger.h"
#include "foundation/text/text_memo.h"

#include "ledger_fixture.h"
#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// Both optionals are registered so that QTest can use them as column types.
Q_DECLARE_METATYPE(std::optional<velmo::WaitingOnLedger::Ask>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The fixed UTC instant asks are made at by default; reply times are given as offsets from it.
const QDateTime askedAt = QDateTime(QDate(2026, 1, 14), QTime(9, 0), QTimeZone::utc());

// Builds an expected detectAsk result: the kept ask text and, when the message opened with a name,
// that name as contact.
std::optional<WaitingOnLedger::Ask> ask(const QString &text, std::optional<QString> contact = std::nullopt)
{
    return WaitingOnLedger::Ask{text, std::move(contact)};
}

// Builds an open entry with no repliedAt and a fresh random id, so two calls never give equal
// entries.
WaitingOn open(const QString &guid, std::optional<QString> handle, const QDateTime &createdAt = askedAt)
{
    WaitingOn entry;
    entry.id = QUuid::createUuid();
    entry.sourceGUID = guid;
    entry.ask = u"Any update on the lease"_s;
    entry.contactHandle = std::move(handle);
    entry.createdAt = createdAt;
    return entry;
}

} // namespace

class WaitingOnLedgerTest : public TestCase
{
    Q_OBJECT

private slots:
    void detectAsk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<WaitingOnLedger::Ask>>("expected");
        const std::optional<WaitingOnLedger::Ask> none;
        // The leading name and comma are dropped and the ask is capitalised; the name becomes the
        // contact.
        QTest::newRow("name dropped, question mark kept")
            << u"Sam, did you get a chance to look at the proposal?"_s
            << ask(u"Did you get a chance to look at the proposal?"_s, u"Sam"_s);
        // A known asking phrase counts without a question mark, and the text is cut at its first
        // sentence end.
        QTest::newRow("phrase, cut at the period") << u"Any update on the lease. Thanks!"_s
                                                   << ask(u"Any update on the lease"_s);
        // A question alone is not enough; it needs a you or an asking phrase.
        QTest::newRow("no phrase, no you") << u"Where are we meeting?"_s << none;
        QTest::newRow("question to you") << u"Are you coming tonight?"_s << ask(u"Are you coming tonight?"_s);
        // The cut at the exclamation mark leaves one word, too few for an ask.
        QTest::newRow("one word after the cut") << u"Hey! Let me know when you land"_s << none;
        // Two words are enough.
        QTest::newRow("two pieces") << u"Did you?"_s << ask(u"Did you?"_s);
        // Asking the contact to do something gives no ask.
        QTest::newRow("a delegation") << u"Sam, can you send the invoice?"_s << none;
        // With a question mark later in the text, it is kept up to that mark, the earlier period
        // and line break included.
        QTest::newRow("line break kept up to the question")
            << u"Thanks for lunch.\nDid you get my invoice?"_s << ask(u"Thanks for lunch.\nDid you get my invoice?"_s);
        QTest::newRow("phrase without a question") << u"Checking in about the youth league form"_s
                                                   << ask(u"Checking in about the youth league form"_s);
        // A you with neither a question nor a phrase gives nothing.
        QTest::newRow("you without a question") << u"thank you for the help"_s << none;
        // The you test matches inside a word, so this question counts.
        QTest::newRow("you inside a word") << u"Is the youth league on?"_s << ask(u"Is the youth league on?"_s);
        // Only the straight apostrophe matches the phrase; the next row shows the kept text is
        // capitalised.
        QTest::newRow("typographic apostrophe") << u"What’s the plan"_s << none;
        QTest::newRow("straight apostrophe") << u"what's the plan"_s << ask(u"What's the plan"_s);
        // 14 characters of phrase plus 150 are capped to the first 140 characters and an ellipsis.
        QTest::newRow("long ask capped") << u"any update on "_s + QString(150, u'x')
                                         << ask(u"Any update on "_s + QString(126, u'x') + u"…"_s);
        // 12 characters plus 589 make 601; a text this long gives no ask.
        QTest::newRow("601 characters") << u"did you see "_s + QString(589, u'x') << none;
    }

    void detectAsk()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<WaitingOnLedger::Ask>, expected);
        QCOMPARE(WaitingOnLedger::detectAsk(text), expected);
    }

    void capturesAsksWithUntrimmedEvidence()
    {
        // The text starts with blanks and runs past 200 characters, so the evidence check sees
        // where the raw text is cut.
        const QString text = u"\n\t Sam, did you get my invoice? "_s + QString(250, u'x');
        // m2 is no ask and the GUID m3 comes twice but yields one entry, so three entries are
        // stored.
        WaitingOnLedger::ingestOutbound({{u"m1"_s, text, u"+15550102030"_s, askedAt},
                                         {u"m2"_s, u"sounds good"_s, std::nullopt, askedAt},
                                         {u"m3"_s, u"any news?"_s, std::nullopt, askedAt.addSecs(60)},
                                         {u"m3"_s, u"any word?"_s, std::nullopt, askedAt.addSecs(120)}});
        const QList<WaitingOn> ledger = WaitingOnLedger::loadAll();
        QCOMPARE(ledger.size(), 3);
        // The list is newest first, so m1, the earliest, is last.
        const WaitingOn &first = ledger.last();
        QCOMPARE(first.ask, u"Did you get my invoice?"_s);
        QCOMPARE(first.contact, u"Sam"_s);
        QCOMPARE(first.contactHandle, u"+15550102030"_s);
        // Evidence is the first 200 UTF-16 units of the raw text, leading blanks included.
        QCOMPARE(first.evidence, text.left(200));
        QVERIFY(!first.repliedAt);
        // QJsonObject::keys is sorted; an open entry stores just these keys, with no repliedAt.
        QCOMPARE(storedJson(WaitingOnLedger::storageKey).array().last().toObject().keys(),
                 (QStringList{u"ask"_s, u"contact"_s, u"contactHandle"_s, u"createdAt"_s, u"evidence"_s, u"id"_s,
                              u"sourceGUID"_s}));

        // A GUID already in the ledger adds nothing, even with a new text.
        WaitingOnLedger::ingestOutbound({{u"m1"_s, u"any update?"_s, std::nullopt, askedAt}});
        QCOMPARE(WaitingOnLedger::loadAll(), ledger);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("contactHandle");
        QTest::addColumn<std::optional<QString>>("from");
        QTest::addColumn<int>("secondsAfterAsk");
        QTest::addColumn<bool>("closes");
        // Numbers compare by digits only, so a plus sign, spaces, parentheses and dashes are
        // ignored.
        QTest::newRow("same number, other spelling") << u"5550102030"_s << std::optional(u"+1 (555) 010-2030"_s) << 60
                                                     << true;
        // A reply at the ask's own instant closes it; one second earlier does not.
        QTest::newRow("exactly at the ask") << u"5550102030"_s << std::optional(u"5550102030"_s) << 0 << true;
        QTest::newRow("before the ask") << u"5550102030"_s << std::optional(u"5550102030"_s) << -1 << false;
        // Short numbers must match in all their digits; the next two rows show one being a suffix
        // of the other is not enough.
        QTest::newRow("short numbers, other spelling") << u"12345"_s << std::optional(u"1-23-45"_s) << 60 << true;
        QTest::newRow("short number within a longer") << u"12345"_s << std::optional(u"912345"_s) << 60 << false;
        QTest::newRow("longer number ending in a short") << u"912345"_s << std::optional(u"12345"_s) << 60 << false;
        // Longer numbers compare on their last ten digits, so different country codes still match.
        QTest::newRow("the last ten of longer numbers") << u"15550102030"_s << std::optional(u"+44 5550102030"_s) << 60
                                                        << true;
        // Digits of other scripts are compared as they are, so Arabic-Indic digits match only
        // Arabic-Indic ones.
        QTest::newRow("Arabic-Indic digits, other spelling") << u"٥٥٥٠١٠٢٠٣٠"_s << std::optional(u"+٥٥٥ ٠١٠٢٠٣٠"_s) << 60
                                                     << true;
        QTest::newRow("Arabic-Indic against ASCII digits") << u"٥٥٥٠١٠٢٠٣٠"_s << std::optional(u"5550102030"_s) << 60
                                                       << false;
        // Digits stored as surrogate pairs are still read as digits.
        QTest::newRow("digits beyond 16 bits") << u"𝟓𝟓𝟓𝟎𝟏𝟎𝟐𝟎𝟑𝟎"_s << std::optional(u"(𝟓𝟓𝟓) 𝟎𝟏𝟎𝟐𝟎𝟑𝟎"_s) << 60
                                               << true;
        QTest::newRow("other number") << u"5550102030"_s << std::optional(u"5550109999"_s) << 60 << false;
        // Equal addresses match, although they hold no digits.
        QTest::newRow("the same address") << u"sam@example.com"_s << std::optional(u"sam@example.com"_s) << 60
                                          << true;
        // Both normalise to an empty number; that is no match.
        QTest::newRow("another address") << u"sam@example.com"_s << std::optional(u"ann@example.com"_s) << 60
                                         << false;
        QTest::newRow("address against a number") << u"5550102030"_s << std::optional(u"ann@example.com"_s) << 60
                                                   << false;
        // An absent or empty sender closes nothing.
        QTest::newRow("no handle") << u"5550102030"_s << std::optional<QString>() << 60 << false;
        QTest::newRow("empty handle") << u"sam@example.com"_s << std::optional(QString()) << 60 << false;
    }

    void replies()
    {
        QFETCH(QString, contactHandle);
        QFETCH(std::optional<QString>, from);
        QFETCH(int, secondsAfterAsk);
        QFETCH(bool, closes);
        // Each row starts from one open entry made at askedAt.
        WaitingOnLedger::saveAll({open(u"m1"_s, contactHandle)});
        const QDateTime at = askedAt.addSecs(secondsAfterAsk);
        WaitingOnLedger::markReplied(from, at);
        // A closing reply sets repliedAt to the reply's time; any other leaves it absent.
        QCOMPARE(WaitingOnLedger::loadAll().first().repliedAt, closes ? std::optional(at) : std::nullopt);
    }

    void everyMatchingAskClosesOnce()
    {
        const QDateTime earlier = askedAt.addSecs(-600);
        // An entry replied to before this test's reply; it must stay untouched.
        WaitingOn replied = open(u"m0"_s, u"5550102030"_s, earlier);
        replied.repliedAt = earlier.addSecs(60);
        const QList<WaitingOn> ledger{open(u"m1"_s, u"5550102030"_s), open(u"m2"_s, u"+15550102030"_s),
                                      open(u"m3"_s, std::nullopt), replied};
        WaitingOnLedger::saveAll(ledger);

        // One reply closes every open entry whose handle matches, here in two spellings; the entry
        // without a handle stays open.
        WaitingOnLedger::markReplied(u"(555) 010-2030"_s, askedAt.addSecs(60));
        const QList<WaitingOn> after = WaitingOnLedger::loadAll();
        QCOMPARE(after.at(0).repliedAt, askedAt.addSecs(60));
        QCOMPARE(after.at(1).repliedAt, askedAt.addSecs(60));
        QVERIFY(!after.at(2).repliedAt);
        // The earlier repliedAt is not overwritten.
        QCOMPARE(after.at(3), replied);
    }

    void markingAPageMatchesMarkingEachReply()
    {
        const QList<WaitingOn> ledger{open(u"m1"_s, u"5550102030"_s), open(u"m2"_s, u"sam@example.com"_s),
                                      open(u"m3"_s, u"5550109999"_s, askedAt.addSecs(120))};
        const QList<QPair<std::optional<QString>, QDateTime>> replies{
            {u"5550109999"_s, askedAt.addSecs(60)}, // before its ask
            {u"sam@example.com"_s, askedAt.addSecs(90)},
            {std::nullopt, askedAt.addSecs(100)},
            {u"5550109999"_s, askedAt.addSecs(180)},
            {u"+15550102030"_s, askedAt.addSecs(200)},
            {u"5550102030"_s, askedAt.addSecs(300)},
        };
        WaitingOnLedger::saveAll(ledger);
        for (const auto &[handle, date] : replies)
            WaitingOnLedger::markReplied(handle, date);
        const QList<WaitingOn> oneByOne = WaitingOnLedger::loadAll();

        WaitingOnLedger::saveAll(ledger);
        // markRepliedAll over the same list must store exactly what replying one by one stored.
        WaitingOnLedger::markRepliedAll(replies);
        QCOMPARE(WaitingOnLedger::loadAll(), oneByOne);
        // Loaded newest first, m3 is first: its number's reply at +60 predates the ask and is
        // skipped, so it closes at +180. m1 closes at the first match, +200, not +300, and m2
        // closes at +90.
        QCOMPARE(oneByOne.at(0).repliedAt, askedAt.addSecs(180));
        QCOMPARE(oneByOne.at(1).repliedAt, askedAt.addSecs(200));
        QCOMPARE(oneByOne.at(2).repliedAt, askedAt.addSecs(90));
    }

    // A scan's pages through one copy store what each page's two steps
    // store, and keep a change made elsewhere between two pages.
    void aScanCopyStoresWhatTheTwoStepsStore()
    {
        using Replies = WaitingOnLedger::Replies;
        // Builds a sent message at an offset in seconds from askedAt.
        const auto sent = [](const QString &guid, const QString &text, const QString &handle, qint64 at) {
            return OutboundMessage{guid, text, handle, askedAt.addSecs(at)};
        };
        // Each page pairs sent messages with the replies seen alongside. The first page's reply
        // predates its ask, and the third page has no messages. The fourth page repeats m1 and
        // includes a reply from the entry added elsewhere.
        const QList<QPair<QList<OutboundMessage>, Replies>> pages{
            {{sent(u"m1"_s, u"Sam, did you get my invoice?"_s, u"5550102030"_s, 0),
              sent(u"m2"_s, u"ok thanks"_s, u"5550102030"_s, 10)},
             {{u"5550102030"_s, askedAt.addSecs(-60)}, {std::nullopt, askedAt}}},
            {{sent(u"m3"_s, u"Any update on the lease?"_s, u"sam@example.com"_s, 60)},
             {{u"+15550102030"_s, askedAt.addSecs(120)}}},
            {{}, {{u"ann@example.com"_s, askedAt.addSecs(150)}}},
            {{sent(u"m1"_s, u"Sam, did you get my invoice?"_s, u"5550102030"_s, 0)},
             {{u"sam@example.com"_s, askedAt.addSecs(180)}, {u"5550107777"_s, askedAt.addSecs(200)}}},
        };
        // What the scan reads back, ids aside (each run makes new ones).
        const auto stored = [] {
            QList<WaitingOn> entries = WaitingOnLedger::loadAll();
            for (WaitingOn &entry : entries)
                entry.id = QUuid();
            return entries;
        };
        // An entry another writer adds before the third page; the scan copy must keep it.
        const WaitingOn elsewhere = open(u"m9"_s, u"5550107777"_s, askedAt.addSecs(30));
        const auto changeElsewhere = [&elsewhere] {
            QList<WaitingOn> entries = WaitingOnLedger::loadAll();
            entries.append(elsewhere);
            WaitingOnLedger::saveAll(entries);
        };

        // The reference run does each page as ingestOutbound then markRepliedAll and records the
        // stored ledger after each.
        QList<QList<WaitingOn>> stepByStep;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            if (i == 2)
                changeElsewhere();
            WaitingOnLedger::ingestOutbound(pages.at(i).first);
            WaitingOnLedger::markRepliedAll(pages.at(i).second);
            stepByStep.append(stored());
        }

        // Empties the ledger before replaying the same pages through one ScanCopy.
        WaitingOnLedger::saveAll({});
        WaitingOnLedger::ScanCopy copy;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            if (i == 2)
                changeElsewhere();
            // After every page the stored ledger must equal the reference, so the copy writes each
            // page through and picks up the change made elsewhere.
            copy.applyPage(pages.at(i).first, pages.at(i).second);
            QCOMPARE(stored(), stepByStep.at(i));
        }
        const QList<WaitingOn> last = stepByStep.last();
        // Three entries: m1 once despite its repeat, the entry from elsewhere, and m3.
        QCOMPARE(last.size(), 3);
        // Newest first, m3 closes at the address reply at +180 and m9 at its own number at +200.
        // m1 closes at +120, because the first page's reply predates its ask.
        QCOMPARE(last.at(0).repliedAt, askedAt.addSecs(180));
        QCOMPARE(last.at(1).sourceGUID, u"m9"_s);
        QCOMPARE(last.at(1).repliedAt, askedAt.addSecs(200));
        QCOMPARE(last.at(2).repliedAt, askedAt.addSecs(120));
    }

    // Entries stored before are not encoded again: each store still writes
    // the compact form of the whole sorted, capped list.
    void eachStoreWritesTheCompactFormOfTheWholeList()
    {
        // The expected bytes come from sorting newest first, stable for equal times, capping at
        // 300 and encoding as compact JSON with reference-second dates.
        const auto compactForm = [](QList<WaitingOn> entries) {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const WaitingOn &a, const WaitingOn &b) { return a.createdAt > b.createdAt; });
            entries.resize(std::min<qsizetype>(entries.size(), 300));
            return QJsonDocument(*encodeRecordList(entries, DateCoding::referenceSeconds))
                .toJson(QJsonDocument::Compact);
        };
        QList<WaitingOn> entries;
        for (int i = 0; i < 6; ++i)
            entries.append(open(u"g%1"_s.arg(i), u"555010203%1"_s.arg(i), askedAt.addMSecs(1500 * i)));
        // Quotes, a backslash, an accent and an emoji exercise JSON escaping.
        entries[1].contact = u"Sam \"S\" \\ Café 👍🏽"_s;
        // A line break, a tab and an unpaired high surrogate in the evidence.
        entries[2].evidence = u"line\nbreak\t"_s + QChar(0xd83d);

        // The versions are stored in turn, the first an empty ledger.
        QList<QList<WaitingOn>> versions{{}, entries};
        entries[0].repliedAt = askedAt.addSecs(60);
        entries.removeAt(3);
        // An entry without a handle, created before all the others.
        entries.append(open(u"g9"_s, std::nullopt, askedAt.addSecs(-1)));
        // The same instant in another zone is an equal entry.
        entries[4].createdAt = entries[4].createdAt.toTimeZone(QTimeZone(7200));
        versions.append(entries);
        entries.append(entries.first()); // the same entry twice
        versions.append(entries);
        // 300 older entries push the list past the cap of 300.
        for (int i = 0; i < 300; ++i)
            entries.append(open(u"many%1"_s.arg(i), u"5550109999"_s, askedAt.addDays(-1 - i)));
        versions.append(entries);
        // A short list stored after a long one must not keep bytes of the long one.
        versions.append(entries.mid(0, 4));

        for (const QList<WaitingOn> &version : std::as_const(versions)) {
            WaitingOnLedger::saveAll(version);
            // Each store's bytes must equal a fresh encoding of that whole version.
            QCOMPARE(DefaultsStore::standard().value(QLatin1String(WaitingOnLedger::storageKey)).toByteArray(),
                     compactForm(version));
        }
    }

    // A store writes over the memory of an earlier store's bytes only once
    // nothing holds them: bytes read back stay as they were read.
    void bytesReadBackStayAsTheyWere()
    {
        // Stored values kept alive across later stores.
        QList<QByteArray> held;
        QList<QByteArray> expected;
        for (int version = 0; version < 6; ++version) {
            QList<WaitingOn> entries;
            for (int i = 0; i <= version; ++i)
                entries.append(open(u"v%1-%2"_s.arg(version).arg(i), u"5550102030"_s, askedAt.addSecs(i)));
            WaitingOnLedger::saveAll(entries);
            const QByteArray stored =
                DefaultsStore::standard().value(QLatin1String(WaitingOnLedger::storageKey)).toByteArray();
            // A deep copy of the bytes that does not depend on what the store shares.
            expected.append(QByteArray(stored.constData(), stored.size()));
            // Every other store's bytes are let go of.
            if (version % 2 == 0)
                held.append(stored);
        }
        // Held bytes come from even versions, so held[i] matches expected[2 * i].
        for (qsizetype i = 0; i < held.size(); ++i)
            QCOMPARE(held.at(i), expected.at(2 * i));
        // The last store's bytes must still be intact in the store.
        QCOMPARE(DefaultsStore::standard().value(QLatin1String(WaitingOnLedger::storageKey)).toByteArray(),
                 expected.last());
    }

    // The ledger outlives the scan's pages: what it keeps of a sent message
    // is its own, or a few entries would hold the pages' memory in use.
    void keptEntriesShareNothingWithThePage()
    {
        WaitingOnLedger::saveAll({});
        // Texts in blocks of their own, as a page read from the database has.
        QString guid = QString::number(4711);
        // toUpper and QString::number build strings with their own data, unlike a literal.
        QString text = u"Did you book the table?"_s.toUpper();
        QString handle = QString::number(5550102030);
        {
            const QList<OutboundMessage> page{{guid, text, handle, askedAt}};
            WaitingOnLedger::ScanCopy copy;
            // The scan copy and the direct ingest get the same page, so neither path may keep
            // shared data.
            copy.applyPage(page, {});
            WaitingOnLedger::ingestOutbound(page);
            const QList<WaitingOn> kept = WaitingOnLedger::loadAll();
            QCOMPARE(kept.size(), 1);
            QCOMPARE(kept.first().sourceGUID, guid);
            QCOMPARE(kept.first().contactHandle, handle);
            QCOMPARE(kept.first().evidence, text);
        }
        // The thread's memos keep the last text asked about, not the ledger.
        forgetTextMemos();
        // isDetached is true only when nothing else shares a string's data, so no kept entry still
        // holds the page's strings.
        QVERIFY(guid.isDetached());
        QVERIFY(text.isDetached());
        QVERIFY(handle.isDetached());
    }

    void syncSendsTheWholeLedgerOnlySignedIn()
    {
        // A backend fixture whose store records requests per table.
        LedgerBackend backend;
        WaitingOn replied = open(u"m2"_s, std::nullopt, askedAt.addSecs(-60));
        replied.repliedAt = askedAt;
        WaitingOnLedger::saveAll({open(u"m1"_s, u"5550102030"_s), replied});
        // Before sign-in a sync sends nothing.
        QCoro::waitFor(WaitingOnLedger::syncToBackend());
        QVERIFY(backend.store.requests(u"waiting_on"_s).isEmpty());

        const QUuid user = backend.signIn();
        QCoro::waitFor(WaitingOnLedger::syncToBackend());
        const QList<RecordedRequest> sent = backend.store.requests(u"waiting_on"_s);
        // One request carries the whole ledger, open and replied entries alike.
        QCOMPARE(sent.size(), 1);
        const QJsonArray rows = sent.first().json().array();
        QCOMPARE(rows.size(), 2);
        // Newest first, the replied entry, created earlier, is second and is encoded as a
        // WaitingOnRow for the signed-in user.
        QCOMPARE(rows.at(1).toObject(), WaitingOnRow::fromWaitingOn(replied, user).toJson());
    }

    void unreadableStoredValuesReadAsEmpty()
    {
        // This stored value does not decode as a ledger, so loading it gives an empty list.
        storeBytes(WaitingOnLedger::storageKey, R"([{"id":"6F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B","ask":"x","createdAt":1}])");
        QVERIFY(WaitingOnLedger::loadAll().isEmpty());
        // A reply that finds nothing readable leaves the stored bytes exactly as they were.
        WaitingOnLedger::markReplied(u"5550102030"_s, askedAt);
        QCOMPARE(DefaultsStore::standard().value(QLatin1String(WaitingOnLedger::storageKey)).toByteArray(),
                 QByteArray(R"([{"id":"6F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B","ask":"x","createdAt":1}])"));
    }
};

VELMO_TEST_CLASS(WaitingOnLedgerTest)
#include "waiting_on_ledger_test.moc"
