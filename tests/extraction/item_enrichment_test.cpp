/*
 * Tests the per-item store that saves a summary and category under an item's id in one JSON object
 * kept at `enrichmentsStorageKey`. `saveEnrichments` adds or replaces the entry for one id, and
 * `loadEnrichments` reads the whole map back, keyed by the text of the id. The cases cover
 * merging, the upper-case key form, and reading any malformed stored bytes as an empty map that
 * the next save then overwrites.
 */
#include "extraction/ledgers/item_enrichment.h"

#include "ledger_fixture.h"
#include "records/uuid_text.h"
#include "test_case.h"

#include <QJsonObject>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

class ItemEnrichmentTest : public TestCase
{
    Q_OBJECT

private slots:
    void savesMergeByUpperCaseItemId()
    {
        QVERIFY(loadEnrichments().isEmpty());
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        saveEnrichments(first, u"Pay the plumber"_s, u"Personal"_s);
        saveEnrichments(second, u"Send the deck"_s, u"Work"_s);
        // A second save for the same id replaces its entry, so two ids still give two entries, and
        // the first one holds the later summary and category.
        saveEnrichments(first, u"Pay the plumber by Friday"_s, u"Work"_s);

        const QMap<QString, ItemEnrichment> stored = loadEnrichments();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.value(uuidText(first)), (ItemEnrichment{u"Pay the plumber by Friday"_s, u"Work"_s}));
        // The keys are the upper-case form from `uuidText`, which the lookups here rely on.
        QVERIFY(uuidText(first) == uuidText(first).toUpper());
        QCOMPARE(storedJson(enrichmentsStorageKey).object().value(uuidText(second)).toObject(),
                 (QJsonObject{{u"summary"_s, u"Send the deck"_s}, {u"category"_s, u"Work"_s}}));
    }

    void unreadableMapsReadAsEmptyAndAreReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("summary");
        QTest::newRow("an array") << QByteArray(R"([{"summary":"a","category":"Work"}])");
        // One bad entry is enough to make the whole map read as empty, valid neighbours included.
        QTest::newRow("entry without category")
            << QByteArray(R"({"6F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B":{"summary":"a","category":"Work"},)"
                          R"("7F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B":{"summary":"b"}})");
        QTest::newRow("category not a text")
            << QByteArray(R"({"6F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B":{"summary":"a","category":null}})");
    }

    void unreadableMapsReadAsEmptyAndAreReplaced()
    {
        QFETCH(QByteArray, bytes);
        storeBytes(enrichmentsStorageKey, bytes);
        QVERIFY(loadEnrichments().isEmpty());
        const QUuid id = QUuid::createUuid();
        saveEnrichments(id, u"Call Sam"_s, u"Personal"_s);
        // After the unreadable bytes, the save leaves only the new entry.
        QCOMPARE(loadEnrichments().keys(), QStringList{uuidText(id)});
    }

    void aLowerCaseIdIsAnotherMember()
    {
        const QUuid id = QUuid::createUuid();
        storeBytes(enrichmentsStorageKey, R"({")" + id.toString(QUuid::WithoutBraces).toLower().toUtf8()
                                              + R"(":{"summary":"a","category":"Work"}})");
        // Keys are matched as exact text, so a lower-case id is not found under its upper-case
        // form.
        QVERIFY(!loadEnrichments().contains(uuidText(id)));
    }
};

VELMO_TEST_CLASS(ItemEnrichmentTest)
#include "item_enrichment_test.moc"
