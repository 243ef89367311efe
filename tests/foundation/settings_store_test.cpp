/*
 * Checks VelmoSettings against the defaults store, where the record lives as one JSON blob under
 * settingsDefaultsKey, and against the fake secret store for provider keys. Load tests seed the
 * blob, load it, and compare the result with the default record plus the members a row names; save
 * tests read the blob back. A member that fails to read keeps its default and writes one debug-log
 * line. The free helpers integerDefault, awayTuningSummary and thriceSlotIndex and the news topic
 * lists are checked from their stored inputs.
 */
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"

#include "fake_secret_store.h"
#include "keychain_test_support.h"
#include "test_case.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace velmo;
using namespace Qt::StringLiterals;
using test::keychainService;

namespace {

// The same account is checked against keychainAccount(AIProvider::perplexity) in storeProviderKey.
const QString perplexityAccount = QStringLiteral("ai.provider.key.perplexity");

DefaultsStore &defaults()
{
    return DefaultsStore::standard();
}

// An invalid QVariant means nothing is stored under the settings key.
QVariant storedBlob()
{
    return defaults().value(QLatin1String(settingsDefaultsKey));
}

// The default record with some members replaced.
VelmoSettings defaultsWith(const QJsonObject &changes)
{
    // Expected records go through the same encoder and decoder as load, so a row names only the
    // members that differ from the defaults. Each change replaces a member whole, lists included.
    QJsonObject json = *VelmoSettings::defaults().toJson();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        json.insert(it.key(), it.value());
    return *VelmoSettings::fromJson(json);
}

// Members are set away from their defaults to catch losses on a round trip: an empty keyword,
// quotes and a non-ASCII dash in text, a time with 250 milliseconds, and a byte limit past 32
// bits.
VelmoSettings fullRecord()
{
    VelmoSettings settings;
    settings.provider = AIProvider::gemini;
    settings.velmoHour = 6;
    settings.weatherLatitude = 51.5072;
    settings.weatherLongitude = -0.1276;
    settings.weatherLocationName = QStringLiteral("London, England");
    settings.sportsTeams = {QStringLiteral("Arsenal"), QStringLiteral("Lakers")};
    settings.stockTickers = {QStringLiteral("AAPL"), QStringLiteral("MSFT")};
    settings.newsKeywords = {QStringLiteral("Rust"), QStringLiteral("")};
    settings.scanFrequencyMinutes = 60;
    settings.scanCadence = ScanCadence::thrice;
    settings.filterTier = AIFilterTier::smartFilter;
    settings.swipeLeft = SwipeAction::delete_;
    settings.awayEndsAt = QDateTime(QDate(2026, 2, 1), QTime(8, 30, 0, 250), QTimeZone::utc());
    settings.awayMessage = QStringLiteral("Away — back Monday, \"really\"");
    // 9,000,000,000 is above 2,147,483,647, so it survives only on a 64-bit path; as a JSON double
    // it is exact, being under 2^53.
    settings.rawContentLimit = 9'000'000'000;
    settings.showWeather = false;
    return settings;
}

} // namespace

class SettingsStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void switchOfTheWrongKindLogsOneLine();
    void anUnreadableMemberKeepsItsDefaultAlone_data();
    void anUnreadableMemberKeepsItsDefaultAlone();
    void saveWritesTheWholeRecordAsCompactJson();
    void unencodableRecordKeepsTheEarlierBlob();
    void readsAfterASaveParseNothing();
    void aSaveReachesTheFileAtTheNextFlush();
    void storeProviderKey_data();
    void storeProviderKey();
    void providerKeyNoKeychainKeptFails();
    void integerDefault_data();
    void integerDefault();
    void awayTuningSummary_data();
    void awayTuningSummary();
    void thriceSlotIndex_data();
    void thriceSlotIndex();
    void newsTopicLists();

protected:
    // The keychain store keeps process-wide state, such as the data-protection switches that
    // fixSwitches sets, so each test starts and ends from a reset.
    void setUp() override { KeychainStore::resetForTesting(); }
    void tearDown() override { KeychainStore::resetForTesting(); }
};

void SettingsStoreTest::load_data()
{
    QTest::addColumn<QByteArray>("blob");         // empty: nothing stored
    QTest::addColumn<QVariant>("perplexityKey");  // QByteArray item, or invalid for none
    QTest::addColumn<QJsonObject>("expected");    // changes to the default record

    const QVariant none;
    // Builds a blob holding only the old scan frequency, to check which cadence load derives from
    // it.
    const auto cadence = [](int minutes) {
        return QStringLiteral("{\"scanFrequencyMinutes\":%1}").arg(minutes).toUtf8();
    };
    QTest::newRow("nothing stored") << QByteArray() << none << QJsonObject{};
    QTest::newRow("one member") << QByteArray("{\"velmoHour\":7}") << none << QJsonObject{{"velmoHour", 7}};
    QTest::newRow("empty object") << QByteArray("{}") << none << QJsonObject{};
    // A stored frequency of 15 leaves the default cadence, 60 becomes hourly, and 30, 5 and 120
    // become thrice.
    QTest::newRow("cadence from 15") << cadence(15) << none << QJsonObject{{"scanFrequencyMinutes", 15}};
    QTest::newRow("cadence from 60") << cadence(60) << none
                                     << QJsonObject{{"scanFrequencyMinutes", 60}, {"scanCadence", "hourly"}};
    for (int minutes : {30, 5, 120})
        QTest::addRow("cadence from %d", minutes)
            << cadence(minutes) << none << QJsonObject{{"scanFrequencyMinutes", minutes}, {"scanCadence", "thrice"}};
    // A stored cadence is kept as it is, whatever frequency sits beside it.
    QTest::newRow("stored cadence kept") << QByteArray("{\"scanCadence\":\"hourly\",\"scanFrequencyMinutes\":15}")
                                         << none << QJsonObject{{"scanCadence", "hourly"}};
    // A null cadence leaves the default in place, while the other members still load.
    QTest::newRow("null cadence") << QByteArray("{\"scanCadence\":null,\"velmoHour\":7}") << none
                                  << QJsonObject{{"velmoHour", 7}};
    // A wrong JSON kind, an unknown case or a fraction where an integer is wanted keeps that
    // member's default. A top-level array, or text that is not JSON, leaves the whole record at
    // its defaults.
    QTest::newRow("text hour") << QByteArray("{\"velmoHour\":\"7\"}") << none << QJsonObject{};
    QTest::newRow("unknown enum text") << QByteArray("{\"swipeRight\":\"reminder\"}") << none << QJsonObject{};
    QTest::newRow("fraction in an integer") << QByteArray("{\"velmoHour\":7.5}") << none << QJsonObject{};
    QTest::newRow("JSON array") << QByteArray("[{\"velmoHour\":7}]") << none << QJsonObject{};
    QTest::newRow("not JSON") << QByteArray("velmoHour=7") << none << QJsonObject{};
    // A null date reads as no date, and the other members load.
    QTest::newRow("null date is absent") << QByteArray("{\"awayEndsAt\":null,\"velmoHour\":8}") << none
                                         << QJsonObject{{"velmoHour", 8}};
    // A date kept as a plain number loads, and the expected record decodes the same number.
    QTest::newRow("date") << QByteArray("{\"awayStartedAt\":86401.5}") << none
                          << QJsonObject{{"awayStartedAt", 86401.5}};
    // Unknown members are skipped, and the rest of the object still loads.
    QTest::newRow("unknown member ignored") << QByteArray("{\"extra\":[1],\"velmoMinute\":30}") << none
                                            << QJsonObject{{"velmoMinute", 30}};
    // A stored list replaces the default whole, and an empty stored list stays empty rather than
    // falling back to the default.
    QTest::newRow("empty list replaces") << QByteArray("{\"newsCategories\":[],\"sportsTeams\":[\"A\"]}") << none
                                         << QJsonObject{{"newsCategories", QJsonArray{}}, {"sportsTeams", QJsonArray{"A"}}};
    QTest::newRow("list replaced whole") << QByteArray("{\"newsCategories\":[\"Tech\"]}") << none
                                         << QJsonObject{{"newsCategories", QJsonArray{"Tech"}}};

    // A member of the wrong kind keeps its default alone.
    QTest::newRow("text switch") << QByteArray("{\"chiefOfStaffEnabled\":\"yes\",\"velmoHour\":7,"
                                               "\"waitingOnEnabled\":true}")
                                 << none << QJsonObject{{"velmoHour", 7}, {"waitingOnEnabled", true}};
    // A 0, a null, a one-item list and text all fail to fill a switch, while the members beside
    // them load.
    QTest::newRow("number switch") << QByteArray("{\"premiumPreviewEnabled\":0,\"routingMode\":\"velmo\"}") << none
                                   << QJsonObject{{"routingMode", "velmo"}};
    QTest::newRow("null switch") << QByteArray("{\"commitmentsEnabled\":null,\"commitmentTrackingEnabled\":true}")
                                 << none << QJsonObject{{"commitmentTrackingEnabled", true}};
    QTest::newRow("list switch") << QByteArray("{\"waitingOnEnabled\":[true],\"chiefOfStaffEnabled\":true}") << none
                                 << QJsonObject{{"chiefOfStaffEnabled", true}};
    QTest::newRow("other Boolean of the wrong kind") << QByteArray("{\"showWeather\":\"no\",\"velmoHour\":7}") << none
                                                    << QJsonObject{{"velmoHour", 7}};

    // The same blob is loaded with no key, a key, an empty key, and bytes that are not UTF-8.
    const QByteArray perplexity("{\"provider\":\"perplexity\",\"scanCadence\":\"every15Min\"}");
    const QJsonObject keepsPerplexity{{"provider", "perplexity"}};
    // The provider is kept as stored whatever its key: a swapped one would be
    // saved back by the next writer.
    QTest::newRow("perplexity without a key") << perplexity << none << keepsPerplexity;
    QTest::newRow("perplexity with a key") << perplexity << QVariant(QByteArray("pplx-1")) << keepsPerplexity;
    QTest::newRow("perplexity with an empty key") << perplexity << QVariant(QByteArray("")) << keepsPerplexity;
    QTest::newRow("perplexity with non-UTF-8") << perplexity << QVariant(QByteArray("pp\xff\xfe")) << keepsPerplexity;
    QTest::newRow("openai") << QByteArray("{\"provider\":\"openai\"}") << none
                            << QJsonObject{{"provider", "openai"}};
}

void SettingsStoreTest::load()
{
    QFETCH(QByteArray, blob);
    QFETCH(QVariant, perplexityKey);
    QFETCH(QJsonObject, expected);

    // Leaving the key unset is not the same as storing empty bytes, so an empty column stores
    // nothing.
    if (!blob.isEmpty())
        defaults().setValue(QLatin1String(settingsDefaultsKey), blob);
    // The key goes into the data-protection keychain under the service name, so a load that
    // consulted it would show up as a call.
    if (perplexityKey.isValid())
        secrets().put(Keychain::DataProtection, keychainService, perplexityAccount, perplexityKey.toByteArray());

    // Seeding counts as calls, so they are cleared here and only load's own calls remain.
    secrets().clearCalls();
    const VelmoSettings loaded = VelmoSettings::load();
    // A mismatch fails with the loaded record written out as compact JSON, to show which member
    // differs.
    if (!(loaded == defaultsWith(expected)))
        QFAIL(qPrintable(QJsonDocument(*loaded.toJson()).toJson(QJsonDocument::Compact)));
    // Loading reads no keychain: a locked one would hold the caller.
    QVERIFY(secrets().calls().isEmpty());
    // Loading never writes: the blob keeps its content, migrations included.
    QCOMPARE(storedBlob(), blob.isEmpty() ? QVariant() : QVariant(blob));
}

void SettingsStoreTest::switchOfTheWrongKindLogsOneLine()
{
    // premiumPreviewEnabled defaults to true, as the assertion and the log line show; the text
    // "off" does not turn it off.
    defaults().setValue(QLatin1String(settingsDefaultsKey),
                        QByteArray("{\"premiumPreviewEnabled\":\"off\",\"chiefOfStaffEnabled\":true}"));
    const VelmoSettings loaded = VelmoSettings::load();
    QVERIFY(loaded.premiumPreviewEnabled);
    QVERIFY(loaded.chiefOfStaffEnabled);
    const QStringList lines = debugLogLines();
    // The one bad member gives one line; the good switch beside it logs nothing.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(
                 QStringLiteral("Settings: \"premiumPreviewEnabled\" is not true or false; keeping its default (true)")),
             qPrintable(lines.first()));

    // A save writes the default back and keeps the rest.
    VelmoSettings changed = loaded;
    changed.velmoHour = 6;
    // After the save the blob holds true for that switch, so the reload matches and adds no second
    // log line.
    VelmoSettings::save(changed);
    QVERIFY(VelmoSettings::load() == changed);
    QCOMPARE(debugLogLines().size(), 1);
}

void SettingsStoreTest::anUnreadableMemberKeepsItsDefaultAlone_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("stored");

    // Each row replaces one member of the full record with a value load cannot read: a wrong kind,
    // a case unknown to this build, a null, or a list with a number in it.
    QTest::newRow("text") << u"weatherLocationName"_s << QJsonValue(5);
    QTest::newRow("integer as text") << u"velmoHour"_s << QJsonValue(u"6"_s);
    QTest::newRow("fraction in an integer") << u"velmoHour"_s << QJsonValue(6.5);
    QTest::newRow("number as text") << u"weatherLatitude"_s << QJsonValue(u"51.5"_s);
    QTest::newRow("case of a newer build") << u"provider"_s << QJsonValue(u"mistral"_s);
    QTest::newRow("case as a number") << u"swipeLeft"_s << QJsonValue(2);
    QTest::newRow("null case") << u"scanCadence"_s << QJsonValue(QJsonValue::Null);
    QTest::newRow("Boolean as text") << u"showWeather"_s << QJsonValue(u"no"_s);
    QTest::newRow("date as text") << u"awayEndsAt"_s << QJsonValue(u"2026-02-01T08:30:00Z"_s);
    QTest::newRow("list as text") << u"sportsTeams"_s << QJsonValue(u"Arsenal"_s);
    QTest::newRow("list with a number") << u"stockTickers"_s << QJsonValue(QJsonArray{u"AAPL"_s, 5});
}

// One member that cannot be read (a hand edit, a newer build's case) costs
// that member alone, with one log line naming it: every other member loads,
// and survives the next save.
void SettingsStoreTest::anUnreadableMemberKeepsItsDefaultAlone()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, stored);

    QJsonObject record = *fullRecord().toJson();
    QJsonObject expectedJson = record;
    const QJsonObject defaultsJson = *VelmoSettings::defaults().toJson();
    // The expected record takes the member's default, or drops the member when the default
    // record's JSON has none.
    if (defaultsJson.contains(member))
        expectedJson.insert(member, defaultsJson.value(member));
    else
        expectedJson.remove(member);
    const VelmoSettings expected = *VelmoSettings::fromJson(expectedJson);
    // Guards the test itself: if the full record already held the default for this member, a reset
    // would go unseen.
    QVERIFY(!(expected == fullRecord()));
    record.insert(member, stored);
    defaults().setValue(QLatin1String(settingsDefaultsKey), QJsonDocument(record).toJson(QJsonDocument::Compact));

    const VelmoSettings loaded = VelmoSettings::load();
    if (!(loaded == expected))
        QFAIL(qPrintable(QJsonDocument(*loaded.toJson()).toJson(QJsonDocument::Compact)));
    const QStringList lines = debugLogLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(member) && lines.first().contains(u"keeping its default"_s),
             qPrintable(lines.first()));

    // The next save (any switch flipped) writes the default over that member
    // and every other member as it was.
    VelmoSettings::save(loaded);
    // The saved object equals expectedJson member for member: the default replaced the bad value,
    // and every other member was written unchanged.
    QCOMPARE(QJsonDocument::fromJson(storedBlob().toByteArray()).object(), expectedJson);
    QVERIFY(VelmoSettings::load() == expected);
    QCOMPARE(debugLogLines().size(), 1);
}

void SettingsStoreTest::saveWritesTheWholeRecordAsCompactJson()
{
    const VelmoSettings settings = fullRecord();
    VelmoSettings::save(settings);

    const QVariant stored = storedBlob();
    // The blob is stored as bytes, not as a string.
    QCOMPARE(DefaultsStore::kindOf(stored), DefaultsStore::Kind::Data);
    QVERIFY(!stored.toByteArray().contains('\n'));
    // 57 is every member of the record, so the save writes defaults too, not only the changed
    // members.
    QCOMPARE(QJsonDocument::fromJson(stored.toByteArray()).object().size(), 57);
    QVERIFY(VelmoSettings::load() == settings);
    // decodeLenient on the same bytes gives the same record as load.
    QVERIFY(VelmoSettings::decodeLenient(stored.toByteArray()) == settings);
}

void SettingsStoreTest::unencodableRecordKeepsTheEarlierBlob()
{
    VelmoSettings::save(fullRecord());
    const QVariant before = storedBlob();
    VelmoSettings broken = VelmoSettings::defaults();
    // NaN has no JSON number form, so the record cannot be encoded and the save leaves the blob
    // written before.
    broken.weatherLatitude = std::nan("");
    VelmoSettings::save(broken);
    QCOMPARE(storedBlob(), before);
}

// The settings form reads the record at every write, appearance and
// activation: after a save, and while the bytes stay as they were, a read
// parses nothing, yet it still sees what another writer stores.
void SettingsStoreTest::readsAfterASaveParseNothing()
{
    VelmoSettings::save(fullRecord());
    // decodedSoFar counts the parses load makes; it is unchanged after the decodeLenient call
    // below, so that call is not counted.
    const quint64 before = VelmoSettings::decodedSoFar();
    QVERIFY(VelmoSettings::load() == fullRecord());
    QVERIFY(VelmoSettings::load() == *VelmoSettings::decodeLenient(storedBlob().toByteArray()));
    QCOMPARE(VelmoSettings::decodedSoFar(), before);

    // Bytes another writer stored (another process, picked up by the store).
    defaults().setValue(QLatin1String(settingsDefaultsKey), QByteArray("{\"velmoHour\":7}"));
    QCOMPARE(VelmoSettings::load().velmoHour, 7);
    QCOMPARE(VelmoSettings::decodedSoFar(), before + 1);
    QCOMPARE(VelmoSettings::load().velmoHour, 7);
    QCOMPARE(VelmoSettings::decodedSoFar(), before + 1);
}

// A save is not written through at once; the store's flush (on its timer,
// and at exit) puts it in the file, where the next run reads it.
void SettingsStoreTest::aSaveReachesTheFileAtTheNextFlush()
{
    VelmoSettings::save(fullRecord());
    // synchronize forces the flush, so the file holds the save without waiting for the store's
    // timer.
    defaults().synchronize();
    QFile file(defaults().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // decodeFile parses the file's bytes into a key-to-value map, giving an empty optional when it
    // cannot.
    const std::optional<QVariantMap> values = DefaultsStore::decodeFile(file.readAll());
    QVERIFY(values);
    const QVariant blob = values->value(QLatin1String(settingsDefaultsKey));
    QVERIFY(VelmoSettings::decodeLenient(blob.toByteArray()) == fullRecord());
}

void SettingsStoreTest::storeProviderKey_data()
{
    QTest::addColumn<QVariant>("key"); // QString, or invalid for none
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("everSaved");

    // A key is stored as its UTF-8 bytes with spaces kept. An empty or absent key deletes the
    // item, and the ever-saved flag then reads false.
    QTest::newRow("one character") << QVariant(QStringLiteral("k")) << QVariant(QByteArray("k")) << true;
    QTest::newRow("kept untrimmed") << QVariant(QStringLiteral(" sk-ü ")) << QVariant(QStringLiteral(" sk-ü ").toUtf8())
                                    << true;
    QTest::newRow("empty deletes") << QVariant(QString()) << QVariant() << false;
    QTest::newRow("none deletes") << QVariant() << QVariant() << false;
}

void SettingsStoreTest::storeProviderKey()
{
    QFETCH(QVariant, key);
    QFETCH(QVariant, stored);
    QFETCH(bool, everSaved);

    const QString account = QStringLiteral("ai.provider.key.openai");
    // Both keychains start with "old", so each row shows both items written or both cleared.
    for (Keychain keychain : {Keychain::DataProtection, Keychain::Legacy})
        secrets().put(keychain, keychainService, account, "old");

    // An invalid key column becomes std::nullopt; otherwise the call gets its text, which may be
    // empty.
    VelmoSettings::storeProviderKey(key.isValid() ? std::optional(key.toString()) : std::nullopt, AIProvider::openai);
    const std::optional<QByteArray> expected =
        stored.isValid() ? std::optional(stored.toByteArray()) : std::nullopt;
    QCOMPARE(secrets().item(Keychain::DataProtection, keychainService, account), expected);
    QCOMPARE(secrets().item(Keychain::Legacy, keychainService, account), expected);
    QCOMPARE(defaults().value(QLatin1String(providerKeyEverSavedKey)), QVariant(everSaved));
    // Seeded keys contain "sk-", so any log line quoting a key would fail this check.
    QVERIFY(!debugLogLines().join(QLatin1Char('\n')).contains(QLatin1String("sk-")));

    // With no provider, the account is anthropic's.
    QCOMPARE(keychainAccount(std::nullopt), QStringLiteral("ai.provider.key.anthropic"));
    QCOMPARE(keychainAccount(AIProvider::perplexity), perplexityAccount);
}

void SettingsStoreTest::providerKeyNoKeychainKeptFails()
{
    // Both data-protection probes fail, which leaves the legacy keychain, and its add is scripted
    // to fail with NotAvailable.
    test::fixSwitches(secrets(), false, false);
    secrets().scriptStatus(test::FakeSecretStore::Operation::Add, Keychain::Legacy, SecretStatus::NotAvailable);

    const Result<void, QString> stored = VelmoSettings::storeProviderKey(QStringLiteral("sk-abcdefgh"), AIProvider::openai);
    QVERIFY(!stored);
    // The failure comes back as text, and the log holds nothing of the key.
    QCOMPARE(stored.error(), QStringLiteral("no keyring service is available"));
    // Nothing was kept, so nothing claims a key was ever saved.
    QCOMPARE(defaults().value(QLatin1String(providerKeyEverSavedKey)), QVariant());
    QVERIFY(!debugLogLines().join(QLatin1Char('\n')).contains(QLatin1String("sk-")));
}

void SettingsStoreTest::integerDefault_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<qint64>("expected");

    // An absent value gives the default of 10, while a stored 0 is kept rather than replaced.
    QTest::newRow("absent") << QVariant() << qint64(10);
    QTest::newRow("zero") << QVariant(0) << qint64(0);
    QTest::newRow("integer") << QVariant(qint64(-3)) << qint64(-3);
    // Doubles are cut toward zero (3.9 to 3, -3.9 to -3) and held to the qint64 range; infinity
    // gives the maximum and NaN gives 0.
    QTest::newRow("double") << QVariant(3.9) << qint64(3);
    QTest::newRow("negative double") << QVariant(-3.9) << qint64(-3);
    QTest::newRow("double past the range") << QVariant(1e300) << std::numeric_limits<qint64>::max();
    QTest::newRow("double below the range") << QVariant(-1e300) << std::numeric_limits<qint64>::min();
    QTest::newRow("infinity") << QVariant(qInf()) << std::numeric_limits<qint64>::max();
    QTest::newRow("NaN") << QVariant(qQNaN()) << qint64(0);
    // true reads as 1. Text gives its leading number after spaces (" 12abc" gives 12) and
    // otherwise 0, and bytes give 0 even when they hold digits.
    QTest::newRow("Boolean") << QVariant(true) << qint64(1);
    QTest::newRow("numeric text") << QVariant(QStringLiteral(" 12abc")) << qint64(12);
    QTest::newRow("other text") << QVariant(QStringLiteral("many")) << qint64(0);
    QTest::newRow("bytes") << QVariant(QByteArray("12")) << qint64(0);
}

void SettingsStoreTest::integerDefault()
{
    QFETCH(QVariant, stored);
    QFETCH(qint64, expected);
    defaults().setValue(QStringLiteral("away.dailyCap"), stored);
    QCOMPARE(velmo::integerDefault(QStringLiteral("away.dailyCap"), 10), expected);
}

void SettingsStoreTest::awayTuningSummary_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("expected");

    // With nothing stored the summary shows a cadence of 4 minutes, a hold-back of 5, caps of 10 a
    // day and 25 per 7 days, and every gate off.
    QTest::newRow("nothing stored") << QVariantMap{}
                                    << QStringLiteral("cadence=4m holdBack=5m caps=10/day,25/7d replyWorthy=false "
                                                      "unknownSenders=false groupChats=false");
    // A cadence of 0 and -3 rolling days fall back to 4 and 7, while a hold-back of 0 is kept.
    QTest::newRow("out of range")
        << QVariantMap{{"away.cadenceMinutes", 0}, {"away.rollingDays", -3}, {"away.holdBackMinutes", 0}}
        << QStringLiteral("cadence=4m holdBack=0m caps=10/day,25/7d replyWorthy=false unknownSenders=false "
                          "groupChats=false");
    // A gate that is on without its live flag shows as a dry run; groupChats carries no such mark.
    QTest::newRow("dry run") << QVariantMap{{"away.gate.unknownSenders", true}, {"away.gate.groupChats", true}}
                             << QStringLiteral("cadence=4m holdBack=5m caps=10/day,25/7d replyWorthy=false "
                                               "unknownSenders=true (DRY RUN) groupChats=true");
    // Stored values replace each default, and with the unknown-senders gate and its live flag both
    // on, the text says LIVE.
    QTest::newRow("live") << QVariantMap{{"away.cadenceMinutes", 10}, {"away.dailyCap", 3}, {"away.rollingCap", 9},
                                         {"away.rollingDays", 2}, {"away.gate.replyWorthy", true},
                                         {"away.gate.unknownSenders", true}, {"away.gate.unknownSenders.live", true}}
                          << QStringLiteral("cadence=10m holdBack=5m caps=3/day,9/2d replyWorthy=true "
                                            "unknownSenders=true (LIVE) groupChats=false");
    // The live flag alone turns no gate on.
    QTest::newRow("live without the gate") << QVariantMap{{"away.gate.unknownSenders.live", true}}
                                           << QStringLiteral("cadence=4m holdBack=5m caps=10/day,25/7d "
                                                             "replyWorthy=false unknownSenders=false groupChats=false");
}

void SettingsStoreTest::awayTuningSummary()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, expected);
    // Each stored pair is set under its own key before the summary is read.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        defaults().setValue(it.key(), it.value());
    QCOMPARE(velmo::awayTuningSummary(), expected);
}

void SettingsStoreTest::thriceSlotIndex_data()
{
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("slot"); // -1: none

    // Minutes of the day: no slot before 285 (04:45), slot 0 from 285, slot 1 from 780 (13:00),
    // and slot 2 from 1200 (20:00) through 1439, the day's last minute.
    const QList<std::pair<int, int>> cases{{0, -1},   {284, -1}, {285, 0},  {779, 0},
                                           {780, 1},  {1199, 1}, {1200, 2}, {1439, 2}};
    for (const auto &[minute, slot] : cases)
        QTest::addRow("%d", minute) << minute << slot;
}

void SettingsStoreTest::thriceSlotIndex()
{
    QFETCH(int, minute);
    QFETCH(int, slot);
    QCOMPARE(velmo::thriceSlotIndex(minute), slot < 0 ? std::nullopt : std::optional(slot));
}

void SettingsStoreTest::newsTopicLists()
{
    // The suggestions begin with the 8 presets, then the 11 more presets. Index 19, the first
    // entry after them, is "AI", and 20 further topics follow, 39 in all.
    QCOMPARE(VelmoSettings::newsPresets().size(), 8);
    QCOMPARE(VelmoSettings::moreNewsPresets().size(), 11);
    const QStringList &suggestions = VelmoSettings::newsTopicSuggestions();
    QCOMPARE(suggestions.size(), 39);
    QCOMPARE(suggestions.mid(0, 8), VelmoSettings::newsPresets());
    QCOMPARE(suggestions.mid(8, 11), VelmoSettings::moreNewsPresets());
    QCOMPARE(suggestions.at(19), QStringLiteral("AI"));
    QCOMPARE(suggestions.last(), QStringLiteral("Mortgage Rates"));
    QCOMPARE(VelmoSettings::moreNewsPresets().last(), QStringLiteral("Local News"));
}

VELMO_TEST_CLASS(SettingsStoreTest)
#include "settings_store_test.moc"
