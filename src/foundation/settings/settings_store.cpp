// Loading and saving the settings record, the provider keys, and the small
// readers of user defaults that go with them.
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/text/strict_json.h"
#include "platform/defaults_store.h"

#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cmath>
#include <limits>

namespace velmo {

namespace {

void logUnreadable(const char *key, bool fallback, const QString &)
{
    debugLog(QStringLiteral("Settings: \"%1\" is not true or false; keeping its default (%2)")
                 .arg(QLatin1String(key), fallback ? QStringLiteral("true") : QStringLiteral("false")));
}

template<typename T>
void logUnreadable(const char *, const T &, const QString &why)
{
    debugLog(QStringLiteral("Settings: cannot read %1; keeping its default").arg(why));
}

// Reads each stored member on its own over the default record. A member
// that cannot be read (the wrong kind, a case only a newer build knows, a
// hand edit) keeps its default, with one log line, and takes no other member
// with it: the next save would write those defaults over the whole record.
// Only a JSON object can decode, so anything else gives none.
std::optional<VelmoSettings> decodeParsed(const QJsonDocument &document, bool parsed)
{
    if (!parsed || !document.isObject())
        return std::nullopt;
    const QJsonObject stored = document.object();
    VelmoSettings settings = VelmoSettings::defaults();
    VelmoSettings::forEachField(settings, [&stored](const char *key, auto &field) {
        if (!stored.contains(QLatin1String(key)))
            return;
        // A reader of its own: a reader stops at its first failure.
        StrictJsonReader reader(stored);
        auto value = field;
        reader.read(key, value);
        if (reader.ok())
            field = std::move(value);
        else
            logUnreadable(key, field, reader.error());
    });
    return settings;
}

QJsonDocument parse(const QByteArray &bytes, bool *ok)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    *ok = error.error == QJsonParseError::NoError;
    return document;
}

ScanCadence cadenceFromMinutes(qint64 minutes)
{
    if (minutes == 15)
        return ScanCadence::every15Min;
    if (minutes == 60)
        return ScanCadence::hourly;
    return ScanCadence::thrice;
}

// The leading integer of a text, as the defaults' integer reading of text
// gives it: blanks skipped, an optional sign, then digits; otherwise 0.
qint64 leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    qsizetype end = i;
    if (end < text.size() && (text.at(end) == QLatin1Char('+') || text.at(end) == QLatin1Char('-')))
        ++end;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    bool ok = false;
    const qint64 value = text.mid(i, end - i).toLongLong(&ok);
    return ok ? value : 0;
}

// A stored double as an integer, towards zero. Values past the 64-bit range
// (or infinite) saturate and NaN gives 0: converting those directly is
// undefined behaviour, and the defaults file is editable by hand.
qint64 saturatedInteger(double number)
{
    if (std::isnan(number))
        return 0;
    if (number >= 9223372036854775808.0) // 2^63
        return std::numeric_limits<qint64>::max();
    if (number < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

bool booleanDefault(const QString &key)
{
    const QVariant value = DefaultsStore::standard().value(key);
    switch (DefaultsStore::kindOf(value)) {
    case DefaultsStore::Kind::Boolean:
        return value.toBool();
    case DefaultsStore::Kind::Integer:
    case DefaultsStore::Kind::Double:
        return value.toDouble() != 0;
    case DefaultsStore::Kind::Text: {
        const QString text = value.toString().trimmed().toLower();
        return text.startsWith(QLatin1Char('y')) || text.startsWith(QLatin1Char('t')) || leadingInteger(text) != 0;
    }
    default:
        return false;
    }
}

// The record last decoded or saved, with the stored bytes it came from.
// Readers call load() at every use (a scan for every page and batch, the
// settings form at every write, appearance and activation): unchanged bytes
// are not parsed again, and a save leaves its own record for the next one.
struct LastRecord
{
    QMutex mutex;
    QByteArray bytes;
    std::optional<VelmoSettings> settings;
    std::atomic<quint64> decodes{0};
};

LastRecord &lastRecord()
{
    static LastRecord last;
    return last;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

std::optional<VelmoSettings> VelmoSettings::decodeLenient(const QByteArray &stored)
{
    bool parsed = false;
    const QJsonDocument document = parse(stored, &parsed);
    return decodeParsed(document, parsed);
}

VelmoSettings VelmoSettings::load()
{
    const QVariant stored = DefaultsStore::standard().value(QLatin1String(settingsDefaultsKey));
    if (DefaultsStore::kindOf(stored) != DefaultsStore::Kind::Data)
        return defaults();
    const QByteArray bytes = stored.toByteArray();
    LastRecord &last = lastRecord();
    {
        const QMutexLocker lock(&last.mutex);
        if (last.settings && last.bytes == bytes)
            return *last.settings;
    }
    bool parsed = false;
    const QJsonDocument document = parse(bytes, &parsed);
    std::optional<VelmoSettings> settings = decodeParsed(document, parsed);
    ++last.decodes;
    if (!settings) {
        debugLog(QStringLiteral("Settings: the stored record is not a JSON object; using the defaults"));
        settings = defaults();
    }
    // Records older than the cadence choice keep only the interval. Neither
    // migration is saved: the blob changes only when a writer saves.
    if (document.isObject() && !document.object().contains(QLatin1String("scanCadence")))
        settings->scanCadence = cadenceFromMinutes(settings->scanFrequencyMinutes);
    const QMutexLocker lock(&last.mutex);
    last.bytes = bytes;
    last.settings = settings;
    // The provider is returned as stored, whether or not its key can be read:
    // writers save what they load, so a swapped provider would become the
    // stored one. A run that finds no key falls back when it reads the key.
    return *settings;
}

quint64 VelmoSettings::decodedSoFar()
{
    return lastRecord().decodes;
}

void VelmoSettings::save(const VelmoSettings &settings)
{
    const std::optional<QJsonObject> json = settings.toJson();
    if (!json)
        return;
    const QByteArray bytes = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    // What a reader would decode from these bytes, taken from the object
    // they were written from: every member is there, so nothing is merged
    // or migrated, and the next load() parses nothing.
    std::optional<VelmoSettings> written = fromJson(*json).toOptional();
    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setValue(QLatin1String(settingsDefaultsKey), bytes);
    {
        // Another thread's save in between only costs a parse: readers
        // compare the bytes.
        LastRecord &last = lastRecord();
        const QMutexLocker lock(&last.mutex);
        last.bytes = bytes;
        last.settings = std::move(written);
    }
    // Written to the file with the store's next flush (within a second, and
    // at exit), not here: a settings switch is flipped on the main thread,
    // and writing the whole defaults file there at each flip held it for up
    // to tens of milliseconds.
}

Result<void, QString> VelmoSettings::storeProviderKey(const std::optional<QString> &key, AIProvider provider)
{
    const QString account = keychainAccount(provider);
    const bool saved = key && !key->isEmpty();
    if (saved) {
        const Result<void, QString> written = KeychainStore::set(key->toUtf8(), account);
        if (!written)
            return written;
    } else {
        KeychainStore::remove(account);
    }
    DefaultsStore::standard().setValue(QLatin1String(providerKeyEverSavedKey), saved);
    return Result<void, QString>::success();
}

const QStringList &VelmoSettings::newsPresets()
{
    static const QStringList presets{
        QStringLiteral("Politics"), QStringLiteral("Business"), QStringLiteral("Tech"),
        QStringLiteral("Sports"),   QStringLiteral("Science"),  QStringLiteral("Health"),
        QStringLiteral("Entertainment"), QStringLiteral("World News"),
    };
    return presets;
}

const QStringList &VelmoSettings::moreNewsPresets()
{
    static const QStringList presets{
        QStringLiteral("Finance"), QStringLiteral("Real Estate"), QStringLiteral("Crime"),
        QStringLiteral("Education"), QStringLiteral("Environment"), QStringLiteral("Travel"),
        QStringLiteral("Food"), QStringLiteral("Automotive"), QStringLiteral("Legal"),
        QStringLiteral("Medical"), QStringLiteral("Local News"),
    };
    return presets;
}

const QStringList &VelmoSettings::newsTopicSuggestions()
{
    static const QStringList suggestions = newsPresets() + moreNewsPresets()
        + QStringList{
            QStringLiteral("AI"), QStringLiteral("Startups"), QStringLiteral("Crypto"),
            QStringLiteral("Markets"), QStringLiteral("Housing"), QStringLiteral("Construction"),
            QStringLiteral("Sports Betting"), QStringLiteral("NBA"), QStringLiteral("NFL"),
            QStringLiteral("MLB"), QStringLiteral("Weather"), QStringLiteral("Space"),
            QStringLiteral("Gaming"), QStringLiteral("Music"), QStringLiteral("Movies"),
            QStringLiteral("Climate"), QStringLiteral("Elections"), QStringLiteral("Small Business"),
            QStringLiteral("Personal Finance"), QStringLiteral("Mortgage Rates"),
        };
    return suggestions;
}

QString keychainAccount(std::optional<AIProvider> provider)
{
    return QStringLiteral("ai.provider.key.") + rawValue(provider.value_or(AIProvider::anthropic));
}

qint64 integerDefault(const QString &key, qint64 fallback)
{
    const QVariant value = DefaultsStore::standard().value(key);
    switch (DefaultsStore::kindOf(value)) {
    case DefaultsStore::Kind::Absent:
        return fallback;
    case DefaultsStore::Kind::Integer:
    case DefaultsStore::Kind::Boolean:
        return value.toLongLong();
    case DefaultsStore::Kind::Double:
        return saturatedInteger(value.toDouble());
    case DefaultsStore::Kind::Text:
        return leadingInteger(value.toString());
    default:
        return 0;
    }
}

QString awayTuningSummary()
{
    qint64 cadence = integerDefault(QStringLiteral("away.cadenceMinutes"), 0);
    if (cadence < 1)
        cadence = 4;
    qint64 rollingDays = integerDefault(QStringLiteral("away.rollingDays"), 0);
    if (rollingDays < 1)
        rollingDays = 7;
    const qint64 holdBack = integerDefault(QStringLiteral("away.holdBackMinutes"), 5);
    const qint64 dailyCap = integerDefault(QStringLiteral("away.dailyCap"), 10);
    const qint64 rollingCap = integerDefault(QStringLiteral("away.rollingCap"), 25);
    const bool unknownSenders = booleanDefault(QStringLiteral("away.gate.unknownSenders"));

    QString line = QStringLiteral("cadence=%1m holdBack=%2m caps=%3/day,%4/%5d replyWorthy=%6 unknownSenders=%7")
                       .arg(cadence)
                       .arg(holdBack)
                       .arg(dailyCap)
                       .arg(rollingCap)
                       .arg(rollingDays)
                       .arg(flag(booleanDefault(QStringLiteral("away.gate.replyWorthy"))), flag(unknownSenders));
    if (unknownSenders)
        line += booleanDefault(QStringLiteral("away.gate.unknownSenders.live")) ? QStringLiteral(" (LIVE)")
                                                                                : QStringLiteral(" (DRY RUN)");
    return line + QStringLiteral(" groupChats=") + flag(booleanDefault(QStringLiteral("away.gate.groupChats")));
}

std::optional<int> thriceSlotIndex(int minuteOfDay)
{
    if (minuteOfDay >= 1200)
        return 2;
    if (minuteOfDay >= 780)
        return 1;
    if (minuteOfDay >= 285)
        return 0;
    return std::nullopt;
}

} // namespace velmo
