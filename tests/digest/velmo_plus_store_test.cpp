/*
 * Tests the store for the user's module list: how loading treats unreadable stored values, how
 * saving caps and orders the list, and how seeding adds the starter modules in two marked steps.
 * The tests read and write the defaults key directly, so the raw stored form is checked beside the
 * loaded list. Every seeding test ends by clearing the list and seeding again, to prove that a
 * cleared list stays cleared.
 */
#include "digest/velmo_plus_store.h"

#include "platform/defaults_store.h"
#include "test_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Defaults key the list is saved under; the tests read and write it raw to check the stored form
// beside what loading returns.
const QString modulesKey = u"velmoplus.modules.v1"_s;

VelmoPlusModule module(VelmoPlusTemplate kind, const QString &blank, bool enabled = true)
{
    return {QUuid::createUuid(), kind, blank, enabled};
}

QList<VelmoPlusModule> unrelatedModules(int count)
{
    QList<VelmoPlusModule> modules;
    for (int i = 0; i < count; ++i)
        modules.append(module(VelmoPlusTemplate::stocks, u"TICK%1"_s.arg(i)));
    return modules;
}

// Template and blank of each module: what seeding compares.
QStringList keysOf(const QList<VelmoPlusModule> &modules)
{
    QStringList keys;
    for (const VelmoPlusModule &m : modules)
        keys.append(storedText(m.template_) + u'|' + m.blank + (m.enabled ? u"|on"_s : u"|off"_s));
    return keys;
}

} // namespace

class VelmoPlusStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void unreadableListsLoadEmptyAndStayStored_data();
    void unreadableListsLoadEmptyAndStayStored();
    void savingKeepsOrderAndAtMostSix();
    void firstLaunchStoresTheStartersOnce();
    void secondStepAppendsOnlyMissingStarters_data();
    void secondStepAppendsOnlyMissingStarters();
};

// Each row is a stored value that must load as an empty list. One bad entry among good ones, a
// single object instead of an array, broken JSON, or the right bytes stored as text rather than as
// a byte array each reject the whole list.
void VelmoPlusStoreTest::unreadableListsLoadEmptyAndStayStored_data()
{
    QTest::addColumn<QVariant>("stored");
    const QByteArray good = R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","template":"workout","blank":"","enabled":true})";
    QTest::newRow("not an array") << QVariant(QByteArray(good));
    QTest::newRow("not JSON") << QVariant(QByteArray("[{"));
    QTest::newRow("an entry of template news")
        << QVariant(QByteArray("[" + good + R"(,{"id":"1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","template":"news","blank":"","enabled":true}])"));
    QTest::newRow("an entry without enabled")
        << QVariant(QByteArray("[" + good + R"(,{"id":"1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","template":"custom","blank":""}])"));
    QTest::newRow("a number in the list") << QVariant(QByteArray("[" + good + ",3]"));
    QTest::newRow("text, not data") << QVariant(QString::fromUtf8("[" + good + "]"));
}

void VelmoPlusStoreTest::unreadableListsLoadEmptyAndStayStored()
{
    QFETCH(QVariant, stored);
    QVERIFY(loadVelmoPlusModules().isEmpty());
    DefaultsStore::standard().setValue(modulesKey, stored);

    QVERIFY(loadVelmoPlusModules().isEmpty());
    // Loading must leave the unreadable value as it was, down to its stored type, rather than
    // clearing or rewriting it.
    QCOMPARE(DefaultsStore::standard().value(modulesKey), stored);
}

void VelmoPlusStoreTest::savingKeepsOrderAndAtMostSix()
{
    // Seven modules is one over the cap, so only the first six are kept, in their order.
    QList<VelmoPlusModule> modules = unrelatedModules(7);
    modules[0].enabled = false;
    // A blank with leading, trailing and newline whitespace, together with the disabled first
    // module, must come back unchanged, so saving neither trims blanks nor drops disabled entries.
    modules[1].blank = u"  spaced \n"_s;
    saveVelmoPlusModules(modules);

    QCOMPARE(loadVelmoPlusModules(), modules.first(6));
    const QJsonArray stored = QJsonDocument::fromJson(DefaultsStore::standard().value(modulesKey).toByteArray()).array();
    QCOMPARE(stored.size(), 6);
    // Ids are written upper-case, as the other records write them.
    QCOMPARE(stored.at(0)["id"].toString(), modules[0].id.toString(QUuid::WithoutBraces).toUpper());
}

void VelmoPlusStoreTest::firstLaunchStoresTheStartersOnce()
{
    seedVelmoPlusModules();
    const QList<VelmoPlusModule> seeded = loadVelmoPlusModules();
    QCOMPARE(keysOf(seeded), keysOf(starterVelmoPlusModules()));
    QCOMPARE(keysOf(seeded),
             QStringList({u"workout|a 30-minute mix: 10 min run, 10 min weights, 10 min jog|on"_s,
                          u"custom|Word of the day: pick one genuinely useful word — give the word, a one-line "
                          u"definition, and a one-sentence example.|off"_s,
                          u"custom|On this day in history: 1–2 notable events that happened on today's date, one "
                          u"short line each with the year.|off"_s}));
    QVERIFY(seeded[0].id != seeded[1].id);

    // The user empties the list; later launches leave it empty.
    saveVelmoPlusModules({});
    seedVelmoPlusModules();
    QVERIFY(loadVelmoPlusModules().isEmpty());
}

void VelmoPlusStoreTest::secondStepAppendsOnlyMissingStarters_data()
{
    QTest::addColumn<QList<VelmoPlusModule>>("before");
    QTest::addColumn<QStringList>("appended");

    const QList<VelmoPlusModule> starters = starterVelmoPlusModules();
    // This is the user's own workout, with the starter's template and blank but a new id and
    // disabled. It still counts as present, so only the two custom starters follow it.
    VelmoPlusModule ownWorkout = starters[0];
    ownWorkout.id = QUuid::createUuid();
    ownWorkout.enabled = false;
    QTest::newRow("workout already there") << QList<VelmoPlusModule>{ownWorkout} << keysOf(starters.mid(1));
    // Five unrelated modules leave room for one more under the cap of six, so only the first
    // starter is added; with six, none is added.
    QTest::newRow("five unrelated") << unrelatedModules(5) << keysOf(starters.first(1));
    QTest::newRow("six unrelated") << unrelatedModules(6) << QStringList();
}

void VelmoPlusStoreTest::secondStepAppendsOnlyMissingStarters()
{
    QFETCH(QList<VelmoPlusModule>, before);
    QFETCH(QStringList, appended);
    // An install from before the second step: the first already ran.
    DefaultsStore::standard().setValue(u"velmoplus.seeded.v1"_s, true);
    saveVelmoPlusModules(before);

    seedVelmoPlusModules();
    const QList<VelmoPlusModule> after = loadVelmoPlusModules();
    // Existing modules stay at the front unchanged, and starters are only appended after them.
    QCOMPARE(after.first(before.size()), before);
    QCOMPARE(keysOf(after.mid(before.size())), appended);
    QVERIFY(DefaultsStore::standard().value(u"velmoplus.seeded.v2"_s).toBool());

    saveVelmoPlusModules({});
    seedVelmoPlusModules();
    QVERIFY(loadVelmoPlusModules().isEmpty());
}

VELMO_TEST_CLASS(VelmoPlusStoreTest)

#include "velmo_plus_store_test.moc"
