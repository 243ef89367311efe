/*
 * Tests how AppState gives each review item a summary and a category. A judge installed with
 * setItemJudge turns an item's text into an ItemEnrichment, and AppState keeps the results in
 * enrichments() and in DefaultsStore, where loadEnrichments reads them back keyed by the id's
 * text. judgeAfter lets a test hold a judgment open on a QPromise, so two enrichPendingItems runs
 * can overlap in a set order. suggestedCategory then weighs contact tags, contact names, the text
 * and any stored enrichment.
 */
#include "app_state/state/app_state.h"
#include "app_state/rules/contact_tags.h"
#include "extraction/ledgers/item_enrichment.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"
#include "test_case.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// A judgment that waits for the gate when it has one.
QCoro::Task<ItemEnrichment> judgeAfter(std::optional<QFuture<void>> gate, ItemEnrichment result)
{
    // Without a gate the judgment finishes at once; with one it suspends until the future
    // finishes, so the test decides when each answer lands.
    if (gate)
        co_await *gate;
    co_return result;
}

// Each call makes a fresh random id, so two items with the same text are still separate entries.
PendingItem item(const QString &text)
{
    PendingItem made;
    made.id = QUuid::createUuid();
    made.rawContent = text;
    made.status = u"pending"_s;
    return made;
}

// The bytes are stored as given, without parsing, so tests can plant malformed JSON for
// loadContactTags to reject.
void storeTags(const QByteArray &json)
{
    DefaultsStore::standard().setValue(QLatin1String(contactTagsKey), json);
}

} // namespace

// Each review item's summary and category: judged once, cached per item,
// replaced runs, and the suggested category's order of rules.
class EnrichmentTest : public TestCase
{
    Q_OBJECT

private:
    std::unique_ptr<AppState> m_state;
    // Each text handed to the judge, in call order; tests compare it to see which items were
    // judged and how often.
    QStringList m_judged;

    void setUp() override
    {
        AppState::Environment environment;
        environment.backend = BackendConfiguration{QUrl(u"http://127.0.0.1:9"_s), u"public-key"_s};
        m_state = std::make_unique<AppState>(environment);
        // Cleared so a count never carries over from an earlier test.
        m_judged.clear();
    }
    void tearDown() override { m_state.reset(); }

    // Judges every text as category, recording the texts it was given.
    void judgeAs(const QString &category)
    {
        // Answers at once with "about " plus the text, which is how summaryShown tells an enriched
        // summary from the raw text.
        m_state->setItemJudge([this, category](QString text) {
            m_judged.append(text);
            return judgeAfter(std::nullopt, ItemEnrichment{u"about "_s + text, category});
        });
    }

private slots:
    void aReplacedRunStoresTheItemInHandAndStops()
    {
        QList<PendingItem> items;
        for (int i = 1; i <= 10; ++i)
            items.append(item(u"item %1"_s.arg(i)));
        m_state->setPendingItems(items);
        QPromise<void> hold;
        hold.start();
        const QFuture<void> held = hold.future();
        m_state->setItemJudge([this, held](QString text) {
            m_judged.append(text);
            // Only the first judgment of item 3 waits; it answers "old".
            const bool first = text == u"item 3"_s && m_judged.count(text) == 1;
            // Counting after the append means the count is 1 only the first time item 3 arrives; a
            // later run judging it again gets "new".
            return judgeAfter(first ? std::optional(held) : std::nullopt,
                              ItemEnrichment{first ? u"old"_s : u"new"_s, u"Work"_s});
        });

        m_state->enrichPendingItems();
        // The first run is now suspended on item 3's gate, so the item is still marked.
        QVERIFY(m_state->isEnrichmentPending(items[2].id));
        m_state->enrichPendingItems(); // the queue was loaded again
        hold.finish();
        QTRY_COMPARE(m_state->enrichments().value(items[2].id).summary, u"old"_s);

        // The second run skips items 1 and 2, which are already stored, and judges item 3 again
        // and then 4 to 10. The first run, once released, stores its "old" answer for item 3 and
        // judges nothing more. So item 3 appears twice and every other item once.
        QStringList expected{u"item 1"_s, u"item 2"_s, u"item 3"_s};
        for (int i = 3; i <= 10; ++i)
            expected.append(u"item %1"_s.arg(i));
        QCOMPARE(m_judged, expected);
        QCOMPARE(m_state->enrichments().size(), 10);
        QVERIFY(m_state->enriching().isEmpty());
        QVERIFY(!m_state->isEnrichmentPending(items[2].id));
        // The stored copy holds the replaced run's answer as well, not just the in-memory map.
        QCOMPARE(loadEnrichments().value(uuidText(items[2].id)).summary, u"old"_s);
    }

    void onlyTheRunThatMarkedAnItemClearsIt()
    {
        const PendingItem only = item(u"item"_s);
        m_state->setPendingItems({only});
        QPromise<void> first;
        QPromise<void> second;
        first.start();
        second.start();
        QList<QFuture<void>> gates{first.future(), second.future()};
        // Gates are taken in call order, so the first run gets the first gate and the second run
        // gets the second.
        m_state->setItemJudge([&gates](QString) {
            return judgeAfter(gates.takeFirst(), ItemEnrichment{u"summary"_s, u"Work"_s});
        });

        m_state->enrichPendingItems();
        m_state->enrichPendingItems(); // the queue was loaded again
        // Both runs have reached the judge, so each is now holding its own gate.
        QVERIFY(gates.isEmpty());
        first.finish();
        // The older run's answer is kept, but the newer run still judges.
        QTRY_VERIFY(m_state->enrichments().contains(only.id));
        // The older run stored its answer but must not clear the mark, since the newer run set it
        // and is still waiting.
        QCOMPARE(m_state->enriching(), QSet<QUuid>{only.id});

        second.finish();
        QTRY_VERIFY(m_state->enriching().isEmpty());
    }

    void cachedEntriesAreNotJudgedAgain()
    {
        PendingItem cached = item(u"cached"_s);
        PendingItem summarised = item(u"the raw text"_s);
        summarised.aiSummary = u"Kept summary"_s;
        saveEnrichments(cached.id, u"from before"_s, u"Personal"_s);
        judgeAs(u"Work"_s);

        // The cached item is never judged. The item with a summary keeps that summary and takes
        // only the judged category.
        QCoro::waitFor(m_state->enrichItems({cached, summarised}));
        // By the second call both items are cached, so the judge is not called again.
        QCoro::waitFor(m_state->enrichItems({cached, summarised}));

        QCOMPARE(m_judged, QStringList{u"the raw text"_s});
        QCOMPARE(m_state->enrichments().value(cached.id), (ItemEnrichment{u"from before"_s, u"Personal"_s}));
        QCOMPARE(m_state->enrichments().value(summarised.id), (ItemEnrichment{u"Kept summary"_s, u"Work"_s}));
        QCOMPARE(loadEnrichments().value(uuidText(summarised.id)), (ItemEnrichment{u"Kept summary"_s, u"Work"_s}));
    }

    void anUnreadableCacheIsReplaced()
    {
        // Invalid JSON under the enrichments key; after one item is enriched, the stored map holds
        // only that item.
        DefaultsStore::standard().setValue(QLatin1String(enrichmentsStorageKey), QByteArray("{not json"));
        const PendingItem fresh = item(u"hello"_s);
        judgeAs(u"Personal"_s);

        QCoro::waitFor(m_state->enrichItems({fresh}));

        QCOMPARE(loadEnrichments().keys(), QStringList{uuidText(fresh.id)});
    }

    void emptyScannedTextsAreJudgedOnThisMachine()
    {
        // Scanned items arrive without their text: the keyword rules see an
        // empty message.
        const PendingItem scanned = item(QString());
        // No judge is set here, and an empty text comes out as Personal.
        QCoro::waitFor(m_state->enrichItems({scanned}));
        QCOMPARE(m_state->enrichments().value(scanned.id).category, u"Personal"_s);
    }

    void suggestedCategory_data()
    {
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<QString>("contactName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<QString>("enriched"); // empty: no enrichment
        QTest::addColumn<QString>("expected");
        const std::optional<QString> none;
        const std::optional<QString> phone(u"+15550001111"_s);
        // The sender is trimmed and lowercased before lookup: " Bob \n" finds the "bob" tag. That
        // tag wins over both the work words in the text and an enrichment of Work.
        QTest::newRow("a tag beats work words") << std::optional<QString>(u" Bob \n"_s) << QString()
                                                << u"invoice for the project meeting"_s
                                                << QByteArray(R"({"bob":"Golf buddies"})") << u"Work"_s
                                                << u"Golf buddies"_s;
        // A sender of only blanks matches no tag, not even one stored under the empty key.
        QTest::newRow("a sender of blanks has no tag") << std::optional<QString>(u"   "_s) << QString() << u"hi"_s
                                                       << QByteArray(R"({"":"Empty"})") << QString() << u"Personal"_s;
        // A tag value that is not a string makes the tags unreadable, so the result falls back to
        // Personal.
        QTest::newRow("unreadable tags") << phone << QString() << u"hi"_s << QByteArray(R"({"+15550001111":3})")
                                         << QString() << u"Personal"_s;
        // A work word in the contact's name outranks an enrichment of Personal.
        QTest::newRow("work in the contact's name") << phone << u"Acme Invoice Desk"_s << u"see you soon"_s
                                                    << QByteArray() << u"Personal"_s << u"Work"_s;
        QTest::newRow("a dollar sign") << none << QString() << u"pay $40 today"_s << QByteArray() << u"Personal"_s
                                       << u"Work"_s;
        // With both a dollar sign and a kid, the result follows the enrichment: Work here, and
        // Personal in the next row, which has no enrichment.
        QTest::newRow("a dollar sign and a kid") << none << QString() << u"pay $40 for the kid's lunch"_s
                                                 << QByteArray() << u"Work"_s << u"Work"_s;
        QTest::newRow("a kid, not enriched yet") << none << QString() << u"pay $40 for the kid's lunch"_s
                                                 << QByteArray() << QString() << u"Personal"_s;
        QTest::newRow("nothing to go on") << phone << QString() << u"see you soon"_s << QByteArray() << QString()
                                          << u"Personal"_s;
    }

    void suggestedCategory()
    {
        QFETCH(std::optional<QString>, sender);
        QFETCH(QString, contactName);
        QFETCH(QString, text);
        QFETCH(QByteArray, tags);
        QFETCH(QString, enriched);
        QFETCH(QString, expected);
        PendingItem subject = item(text);
        subject.sender = sender;
        // Only rows that give a contact name also give a sender, so the dereference has a value.
        if (!contactName.isEmpty())
            m_state->setContactNames({{*sender, contactName}});
        if (!tags.isEmpty())
            storeTags(tags);
        // An enrichment is stored only when a category is given, so the other rows exercise
        // suggestedCategory with nothing cached.
        if (!enriched.isEmpty()) {
            judgeAs(enriched);
            QCoro::waitFor(m_state->enrichItems({subject}));
        }

        QCOMPARE(m_state->suggestedCategory(subject), expected);
    }

    void summaryShown()
    {
        PendingItem blankSummary = item(u"raw"_s);
        blankSummary.aiSummary = QString();
        // An empty summary is shown as empty rather than falling back to the item's text.
        QCOMPARE(m_state->enrichmentFor(blankSummary), QString());
        PendingItem edited = item(u"raw"_s);
        edited.editedContent = u"edited"_s;
        QCOMPARE(m_state->enrichmentFor(edited), u"edited"_s);
        QCOMPARE(m_state->enrichmentFor(item(u"raw"_s)), u"raw"_s);
        judgeAs(u"Work"_s);
        QCoro::waitFor(m_state->enrichItems({edited}));
        // Once enriched, the judged summary wins over the edit; the judge was given the raw text,
        // not the edited one.
        QCOMPARE(m_state->enrichmentFor(edited), u"about raw"_s);
    }

    void contactTags()
    {
        QCOMPARE(loadContactTags(), (QHash<QString, QString>{}));
        storeTags(R"({"bob":"Family","+1555":"Work"})");
        QCOMPARE(loadContactTags(), (QHash<QString, QString>{{u"bob"_s, u"Family"_s}, {u"+1555"_s, u"Work"_s}}));
        // An array, broken JSON and a null value each load as an empty map, and the stored bytes
        // are left as they were.
        for (const QByteArray &bad : {QByteArray("[1,2]"), QByteArray("{oops"), QByteArray(R"({"bob":null})")}) {
            storeTags(bad);
            QCOMPARE(loadContactTags(), (QHash<QString, QString>{}));
            QCOMPARE(DefaultsStore::standard().value(QLatin1String(contactTagsKey)).toByteArray(), bad);
        }
    }
};

VELMO_TEST_CLASS(EnrichmentTest)

} // namespace velmo::test

#include "enrichment_test.moc"
