#pragma once

#include "foundation/result.h"
#include "foundation/settings/stored_enum.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The cloud provider used with the user's own key.
enum class AIProvider { perplexity, anthropic, openai, gemini };
// Where accepted items go.
enum class RoutingMode { appleApps, velmo, ask };
// The engine that judges messages.
enum class AIFilterTier { appleIntelligence, cloudAI, smartFilter };
// When scheduled scans run.
enum class ScanCadence { every15Min, hourly, thrice };
// What a swipe on a review-queue item does.
enum class SwipeAction { reminders, calendar, work, personal, dismiss, delete_ };
// How much the smart filter lets through.
enum class FilterSensitivity { conservative, balanced, permissive };

template<>
struct StoredEnumCases<AIProvider>
{
    static constexpr std::array<std::pair<AIProvider, const char *>, 4> cases{{
        {AIProvider::perplexity, "perplexity"},
        {AIProvider::anthropic, "anthropic"},
        {AIProvider::openai, "openai"},
        {AIProvider::gemini, "gemini"},
    }};
};

template<>
struct StoredEnumCases<RoutingMode>
{
    static constexpr std::array<std::pair<RoutingMode, const char *>, 3> cases{{
        {RoutingMode::appleApps, "appleApps"},
        {RoutingMode::velmo, "velmo"},
        {RoutingMode::ask, "ask"},
    }};
};

template<>
struct StoredEnumCases<AIFilterTier>
{
    static constexpr std::array<std::pair<AIFilterTier, const char *>, 3> cases{{
        {AIFilterTier::appleIntelligence, "apple_intelligence"},
        {AIFilterTier::cloudAI, "cloud_ai"},
        {AIFilterTier::smartFilter, "smart_filter"},
    }};
};

template<>
struct StoredEnumCases<ScanCadence>
{
    static constexpr std::array<std::pair<ScanCadence, const char *>, 3> cases{{
        {ScanCadence::every15Min, "every15Min"},
        {ScanCadence::hourly, "hourly"},
        {ScanCadence::thrice, "thrice"},
    }};
};

template<>
struct StoredEnumCases<SwipeAction>
{
    static constexpr std::array<std::pair<SwipeAction, const char *>, 6> cases{{
        {SwipeAction::reminders, "reminders"},
        {SwipeAction::calendar, "calendar"},
        {SwipeAction::work, "work"},
        {SwipeAction::personal, "personal"},
        {SwipeAction::dismiss, "dismiss"},
        {SwipeAction::delete_, "delete"},
    }};
};

template<>
struct StoredEnumCases<FilterSensitivity>
{
    static constexpr std::array<std::pair<FilterSensitivity, const char *>, 3> cases{{
        {FilterSensitivity::conservative, "conservative"},
        {FilterSensitivity::balanced, "balanced"},
        {FilterSensitivity::permissive, "permissive"},
    }};
};

// The stored text of a provider ("anthropic").
inline QString rawValue(AIProvider provider)
{
    return storedText(provider);
}

// The names the filtering settings and the scan audit show.
QString displayName(AIFilterTier tier);
QString displayName(FilterSensitivity sensitivity);

// Every user preference, stored whole as one JSON object. A plain value.
struct VelmoSettings
{
    // The default place of the weather section.
    static constexpr double defaultWeatherLatitude = 37.7749;
    static constexpr double defaultWeatherLongitude = -122.4194;
    static constexpr auto defaultWeatherLocationName = "San Francisco, CA";

    bool premiumPreviewEnabled = true;
    bool commitmentsEnabled = false;
    bool commitmentTrackingEnabled = false;
    bool waitingOnEnabled = false;
    bool chiefOfStaffEnabled = false;
    bool velmoPlusGroundingEnabled = true;
    qint64 waitingOnHours = 48;
    AIProvider provider = AIProvider::anthropic;
    qint64 velmoHour = 5;
    qint64 velmoMinute = 0;
    double weatherLatitude = defaultWeatherLatitude;
    double weatherLongitude = defaultWeatherLongitude;
    QString weatherLocationName = QString::fromLatin1(defaultWeatherLocationName);
    QStringList sportsTeams;
    QStringList stockTickers;
    QStringList newsCategories{QStringLiteral("Business"), QStringLiteral("Tech"), QStringLiteral("World News")};
    QStringList newsKeywords;
    qint64 scanFrequencyMinutes = 15;
    ScanCadence scanCadence = ScanCadence::every15Min;
    bool quietHoursEnabled = true;
    bool keepAwakeEnabled = false;
    qint64 iosPullHours = 4;
    qint64 lookbackDays = 1;
    FilterSensitivity filterSensitivity = FilterSensitivity::balanced;
    AIFilterTier filterTier = AIFilterTier::cloudAI;
    bool triageEnabled = true;
    bool reactionBoostEnabled = true;
    bool useByokAdvanced = false;
    bool dragDiagnosticsEnabled = false;
    RoutingMode routingMode = RoutingMode::appleApps;
    SwipeAction swipeRight = SwipeAction::reminders;
    SwipeAction swipeLeft = SwipeAction::dismiss;
    qint64 autoDismissDays = 7;
    bool awayModeEnabled = false;
    std::optional<QDateTime> awayEndsAt;
    std::optional<QDateTime> awayStartedAt;
    QString awayWindowID;
    QString awayMessage;
    QString awayEscalation;
    qint64 awayReArmHours = 24;
    qint64 awayReplyFreshnessHours = 6;
    bool badgeEnabled = true;
    bool morningVelmoNotificationEnabled = true;
    bool eveningReminderEnabled = true;
    qint64 eveningReminderHour = 20;
    bool newItemsNotificationEnabled = true;
    bool showWeather = true;
    bool showNews = true;
    bool showSports = true;
    bool showStocks = true;
    bool showBets = true;
    bool showAppleReminders = true;
    bool showVelmoCalendar = true;
    bool showAppleCalendar = true;
    qint64 defaultReminderHour = 9;
    qint64 defaultReminderMinute = 0;
    QString defaultRemindersList;
    qint64 rawContentLimit = 200;

    // The default record; reads nothing.
    static VelmoSettings defaults() { return {}; }

    bool operator==(const VelmoSettings &other) const = default;

    // One member per field; absent away dates are left out. Fails (none) only
    // when a double is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every member but the two dates must be present with the right
    // type; extra members are ignored. The error names the failing member.
    static Result<VelmoSettings, QString> fromJson(const QJsonObject &object);

    // The store: one JSON blob under "velmo.settings.v1" in the standard
    // defaults (held in memory, written to its file by the store). Callable
    // from any thread. The record last decoded or saved is kept with its
    // bytes, so a read after a save or of unchanged bytes parses nothing.
    //
    // The stored record laid over the defaults, as decodeLenient gives it;
    // the defaults when nothing is stored or the blob is not a JSON object
    // (with a debug-log line). Migrations apply to the copy only. Reads no
    // keychain: the provider is the stored one even when its key is missing
    // (runs that read the key fall back then).
    static VelmoSettings load();
    // The stored members laid over the defaults, each decoded strictly on its
    // own; none when the bytes are not a JSON object. A member that cannot be
    // read (wrong kind, unknown case) keeps its default alone, with one
    // debug-log line naming it.
    static std::optional<VelmoSettings> decodeLenient(const QByteArray &stored);
    // How many times load() has parsed stored bytes in this process.
    static quint64 decodedSoFar();
    // Replaces the whole blob, at once for every reader in this process and
    // in the file with the defaults store's next flush; a record that cannot
    // be encoded writes nothing.
    static void save(const VelmoSettings &settings);
    // Keeps the user's own provider key in the keychain; no key or an empty
    // one deletes it. Records under "byok.key.everSaved.v1" which was done.
    // Fails, with the reason, when no keychain kept the key; the flag then
    // stays as it was.
    static Result<void, QString> storeProviderKey(const std::optional<QString> &key, AIProvider provider);

    // News topics the settings screen offers, in order.
    static const QStringList &newsPresets();
    static const QStringList &moreNewsPresets();
    static const QStringList &newsTopicSuggestions();

    // Calls f(key, field) for each of the 58 fields in declaration order.
    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f);
};

inline constexpr auto settingsDefaultsKey = "velmo.settings.v1";
inline constexpr auto providerKeyEverSavedKey = "byok.key.everSaved.v1";

// The keychain account of a provider's own key; no provider counts as anthropic.
QString keychainAccount(std::optional<AIProvider> provider);
// The integer the standard defaults hold under key, or fallback when they hold
// nothing there (a value that is not a number reads as 0).
qint64 integerDefault(const QString &key, qint64 fallback);
// One line describing the away-mode tuning keys, for the debug log.
QString awayTuningSummary();
// Which daily slot of the thrice cadence (04:45, 13:00, 20:00) the minute of
// the day has reached; none before the first.
std::optional<int> thriceSlotIndex(int minuteOfDay);

template<typename Self, typename F>
void VelmoSettings::forEachField(Self &s, F &&f)
{
    f("premiumPreviewEnabled", s.premiumPreviewEnabled);
    f("commitmentsEnabled", s.commitmentsEnabled);
    f("commitmentTrackingEnabled", s.commitmentTrackingEnabled);
    f("waitingOnEnabled", s.waitingOnEnabled);
    f("chiefOfStaffEnabled", s.chiefOfStaffEnabled);
    f("velmoPlusGroundingEnabled", s.velmoPlusGroundingEnabled);
    f("waitingOnHours", s.waitingOnHours);
    f("provider", s.provider);
    f("velmoHour", s.velmoHour);
    f("velmoMinute", s.velmoMinute);
    f("weatherLatitude", s.weatherLatitude);
    f("weatherLongitude", s.weatherLongitude);
    f("weatherLocationName", s.weatherLocationName);
    f("sportsTeams", s.sportsTeams);
    f("stockTickers", s.stockTickers);
    f("newsCategories", s.newsCategories);
    f("newsKeywords", s.newsKeywords);
    f("scanFrequencyMinutes", s.scanFrequencyMinutes);
    f("scanCadence", s.scanCadence);
    f("quietHoursEnabled", s.quietHoursEnabled);
    f("keepAwakeEnabled", s.keepAwakeEnabled);
    f("iosPullHours", s.iosPullHours);
    f("lookbackDays", s.lookbackDays);
    f("filterSensitivity", s.filterSensitivity);
    f("filterTier", s.filterTier);
    f("triageEnabled", s.triageEnabled);
    f("reactionBoostEnabled", s.reactionBoostEnabled);
    f("useByokAdvanced", s.useByokAdvanced);
    f("dragDiagnosticsEnabled", s.dragDiagnosticsEnabled);
    f("routingMode", s.routingMode);
    f("swipeRight", s.swipeRight);
    f("swipeLeft", s.swipeLeft);
    f("autoDismissDays", s.autoDismissDays);
    f("awayModeEnabled", s.awayModeEnabled);
    f("awayEndsAt", s.awayEndsAt);
    f("awayStartedAt", s.awayStartedAt);
    f("awayWindowID", s.awayWindowID);
    f("awayMessage", s.awayMessage);
    f("awayEscalation", s.awayEscalation);
    f("awayReArmHours", s.awayReArmHours);
    f("awayReplyFreshnessHours", s.awayReplyFreshnessHours);
    f("badgeEnabled", s.badgeEnabled);
    f("morningVelmoNotificationEnabled", s.morningVelmoNotificationEnabled);
    f("eveningReminderEnabled", s.eveningReminderEnabled);
    f("eveningReminderHour", s.eveningReminderHour);
    f("newItemsNotificationEnabled", s.newItemsNotificationEnabled);
    f("showWeather", s.showWeather);
    f("showNews", s.showNews);
    f("showSports", s.showSports);
    f("showStocks", s.showStocks);
    f("showBets", s.showBets);
    f("showAppleReminders", s.showAppleReminders);
    f("showVelmoCalendar", s.showVelmoCalendar);
    f("showAppleCalendar", s.showAppleCalendar);
    f("defaultReminderHour", s.defaultReminderHour);
    f("defaultReminderMinute", s.defaultReminderMinute);
    f("defaultRemindersList", s.defaultRemindersList);
    f("rawContentLimit", s.rawContentLimit);
}

} // namespace velmo
