/*
 * Exercises ScanMemory in three ways. The pure unprocessed filter drops already-handled candidates
 * while tracking the highest row id. The coroutine loadProcessed reads handled ids from the fake
 * pending_items table within a time window, with reactions reopening some of them. Nicknames are
 * kept in the defaults store. storeItem seeds backend rows dated against the manual clock, and
 * load runs loadProcessed to the end synchronously through QCoro::waitFor; the backend, user,
 * clock, failure hooks and captured log come from ScanBackendCase.
 */
#include "scanner/settling/scan_memory.h"

#include "scan_backend_case.h"

#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::Literals::StringLiterals;

using Positions = QList<qint64>;

class ScanMemoryTest : public ScanBackendCase
{
    Q_OBJECT

    // A stored item of the scan's source behind the message guid.
    void storeItem(const QString &guid, const QString &status, qint64 hoursAgo)
    {
        // Each row gets a fresh random id, so repeated calls never collide. source_date sits
        // hoursAgo before the manual clock's now, which puts the row inside or outside load's
        // window: 24 still counts, 26 does not.
        m_store->addRows(u"pending_items"_s,
                         {QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                      {u"user_id"_s, m_user.toString(QUuid::WithoutBraces)},
                                      {u"source_type"_s, u"imessage"_s},
                                      {u"source_id"_s, guid},
                                      {u"status"_s, status},
                                      {u"source_date"_s,
                                       FakeTableStore::backendTimestamp(clock().now().addSecs(-3600 * hoursAgo))}}});
    }

    // On success the value is the set of message guids treated as already processed; on failure
    // the error is a ScanResult.
    Result<QSet<QString>, ScanResult> load(std::optional<QUuid> user, const QSet<QString> &reacted)
    {
        // Messages from 24 hours back; ids stored an hour before still count.
        std::optional<Result<QSet<QString>, ScanResult>> loaded;
        // A capture-less lambda whose parameters are copies, so they live in the coroutine's own
        // frame; it fills the caller's optional, and the dereference on return relies on waitFor
        // having run it to the end.
        QCoro::waitFor([](auto *loaded, SupabaseService *service, std::optional<QUuid> user, QDateTime since,
                          QSet<QString> reacted) -> QCoro::Task<> {
            *loaded = co_await ScanMemory::loadProcessed(service, user, u"imessage"_s, since, reacted);
        }(&loaded, m_service.get(), user, clock().now().addSecs(-24 * 3600), reacted));
        return std::move(*loaded);
    }

private slots:
    // Columns are candidate guids with their row ids, the processed ids, the indices expected to
    // be kept, the skipped count and the expected maxRowID, given a starting value of 50 in
    // unprocessed().
    void unprocessed_data()
    {
        QTest::addColumn<QStringList>("guids");
        QTest::addColumn<Positions>("rowIDs");
        QTest::addColumn<QStringList>("processed");
        QTest::addColumn<Positions>("kept");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<qint64>("maxRowID");

        QTest::newRow("no candidates") << QStringList() << Positions() << QStringList{u"a"_s} << Positions() << 0LL
                                       << 50LL;
        QTest::newRow("nothing processed") << QStringList{u"a"_s, u"b"_s} << Positions{60, 70} << QStringList()
                                           << Positions{0, 1} << 0LL << 70LL;
        // Skipped candidates still raise maxRowID: both are processed and nothing is kept, yet the
        // result reaches 70.
        QTest::newRow("all processed, cursor still moves")
            << QStringList{u"a"_s, u"b"_s} << Positions{60, 70} << QStringList{u"a"_s, u"b"_s} << Positions() << 2LL
            << 70LL;
        // Only "b" is skipped because matching is case-sensitive, so "B" matches nothing. Rows 10
        // to 30 sit below the starting 50, so maxRowID stays 50 and kept holds indices 0 and 2.
        QTest::newRow("lower row ids never lower it")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << Positions{10, 20, 30} << QStringList{u"b"_s, u"B"_s}
            << Positions{0, 2} << 1LL << 50LL;
    }
    void unprocessed()
    {
        QFETCH(QStringList, guids);
        QFETCH(Positions, rowIDs);
        QFETCH(QStringList, processed);
        QList<ScanMemory::Candidate> candidates;
        for (qsizetype i = 0; i < guids.size(); ++i)
            candidates.append({guids.at(i), rowIDs.at(i)});

        const ScanMemory::Unprocessed result =
            ScanMemory::unprocessed(candidates, QSet<QString>(processed.cbegin(), processed.cend()), 50);
        QTEST(result.kept, "kept");
        QTEST(result.skipped, "skipped");
        QTEST(result.maxRowID, "maxRowID");
    }

    // Expected memory from the four rows: pending-loved is open and reacted to, so it drops out to
    // be judged again. dismissed-loved stays despite the reaction. plain, at 24 hours, falls
    // inside the slack, and too-old, at 26, falls outside. never-stored adds nothing, since only
    // stored rows come back.
    void reactedOpenItemsAreJudgedAgainButDismissalsStay()
    {
        storeItem(u"pending-loved"_s, u"pending"_s, 2);
        storeItem(u"dismissed-loved"_s, u"dismissed"_s, 2);
        storeItem(u"plain"_s, u"routed"_s, 24);      // within the hour before the look-back
        storeItem(u"too-old"_s, u"pending"_s, 26);

        auto memory = load(m_user, {u"pending-loved"_s, u"dismissed-loved"_s, u"never-stored"_s});
        QVERIFY(memory.ok());
        QCOMPARE(memory.value(), (QSet<QString>{u"dismissed-loved"_s, u"plain"_s}));

        // Without reactions the resolved ids are not asked for.
        const qsizetype requests = m_store->requests(u"pending_items"_s).size();
        memory = load(m_user, {});
        QVERIFY(memory.ok());
        // Three ids: pending-loved now counts as processed because nothing was reacted to, and
        // too-old is still outside the window.
        QCOMPARE(memory.value().size(), 3);
        QCOMPARE(m_store->requests(u"pending_items"_s).size(), requests + 1);
    }

    // With no user, the load is ok and empty and sends no request at all.
    void signedOutAsksNothing()
    {
        storeItem(u"plain"_s, u"pending"_s, 2);
        const auto memory = load(std::nullopt, {u"plain"_s});
        QVERIFY(memory.ok());
        QVERIFY(memory.value().isEmpty());
        QVERIFY(m_store->requests(u"pending_items"_s).isEmpty());
    }

    void aFailedReadOfStoredIdsEndsTheScan()
    {
        storeItem(u"plain"_s, u"pending"_s, 2);
        failRequests(u"pending_items"_s);
        const auto memory = load(m_user, {});
        QVERIFY(!memory.ok());
        QCOMPARE(memory.error().errorMessage,
                 std::optional(u"Couldn't load processing memory — scan skipped to avoid resurfacing dismissed "
                               u"items. Will retry next scan."_s));
        QCOMPARE(memory.error().newCursor, std::nullopt);
        QVERIFY(logMessages().last().startsWith(
            u"⚠️ Processing-memory load FAILED — aborting scan to protect dismissals: "_s));
    }

    // The interceptor fails only requests that carry a status query item and leaves the rest to
    // the fake store. The reacted dismissed-loved then drops out of memory, while the unreacted
    // plain stays.
    void aFailedReadOfResolvedIdsJudgesEveryReaction()
    {
        storeItem(u"dismissed-loved"_s, u"dismissed"_s, 2);
        storeItem(u"plain"_s, u"pending"_s, 2);
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.query.hasQueryItem(u"status"_s))
                return ScriptedResponse::json(QByteArray(R"({"message":"down"})"), 500);
            return std::nullopt;
        });
        const auto memory = load(m_user, {u"dismissed-loved"_s});
        QVERIFY(memory.ok());
        QCOMPARE(memory.value(), QSet<QString>{u"plain"_s});
    }

    // nicknames(name) returns the saved list plus the trimmed name and adds nothing for a blank or
    // absent name. saveNicknames trims and drops blank entries: "\tAl " becomes "Al" and "  " is
    // dropped, while "Jo\n" is stored as is.
    void nicknames()
    {
        QCOMPARE(ScanMemory::nicknames(u" Sam "_s), QStringList{u"Sam"_s});
        ScanMemory::saveNicknames({u"Kit"_s, u"  "_s, u"\tAl "_s, u"Jo\n"_s});
        QCOMPARE(DefaultsStore::standard().value(u"user.nicknames.v1"_s).toStringList(),
                 (QStringList{u"Kit"_s, u"Al"_s, u"Jo\n"_s}));
        QCOMPARE(ScanMemory::nicknames(u" Sam "_s), (QStringList{u"Kit"_s, u"Al"_s, u"Jo\n"_s, u"Sam"_s}));
        QCOMPARE(ScanMemory::nicknames(u"   "_s), (QStringList{u"Kit"_s, u"Al"_s, u"Jo\n"_s}));
        QCOMPARE(ScanMemory::nicknames(std::nullopt).size(), 3);

        // Saving an empty list still stores a string-list value rather than removing the key.
        ScanMemory::saveNicknames({});
        QCOMPARE(DefaultsStore::standard().kind(u"user.nicknames.v1"_s), DefaultsStore::Kind::StringList);
        QVERIFY(ScanMemory::nicknames(std::nullopt).isEmpty());

        // A stored list holding a non-string, or a plain string, reads back as no nicknames at
        // all, never as a partial list.
        DefaultsStore::standard().setValue(u"user.nicknames.v1"_s, QVariantList{u"Kit"_s, 3});
        QVERIFY(ScanMemory::nicknames(std::nullopt).isEmpty());
        DefaultsStore::standard().setValue(u"user.nicknames.v1"_s, u"Kit"_s);
        QVERIFY(ScanMemory::nicknames(std::nullopt).isEmpty());
    }
};

VELMO_TEST_CLASS(ScanMemoryTest)
#include "scan_memory_test.moc"
