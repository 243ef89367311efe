/*
 * Builds one day's morning digest. It resolves a place from the stored ZIP code and gathers
 * weather, reminders, news, stocks and sports. With the preview switch on and a model route, it
 * asks a model for the AI sections and the market mood. Custom sections and ledger lines follow
 * for preview users, then the greeting, usage metering and the store-and-push step. Tokens from
 * every successful model call gather in two local totals that are booked once. The backend is held
 * in a QPointer and checked after awaits; once it is gone, the run returns what it has through
 * stoppedEarly.
 */
#include "digest/velmo_generator.h"

#include "ai/chat_provider.h"
#include "ai/cloud_budget.h"
#include "ai/cloud_provider_kit.h"
#include "backend/backend_error.h"
#include "backend/supabase_service.h"
#include "digest/digest_ai.h"
#include "digest/digest_date_formatters.h"
#include "digest/digest_ledger_lines.h"
#include "digest/logging_p.h"
#include "digest/plate_lines.h"
#include "digest/push_address_lookup.h"
#include "digest/velmo_plus_runner.h"
#include "digest/velmo_plus_store.h"
#include "digest/velmo_prompts.h"
#include "feeds/sports_service.h"
#include "feeds/stock_service.h"
#include "feeds/velmo_news.h"
#include "feeds/weather_service.h"
#include "feeds/zip_location.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "mac/calendar/event_kit_service.h"
#include "mac/push/phone_push_notices.h"
#include "records/digest/morning_greeting.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// These are the token caps for the sections call and the one-line market mood on the proxy; an own
// key does not receive them.
constexpr qint64 sectionsMaxTokens = 2000;
constexpr qint64 moodMaxTokens = 120;
// The news fetch size is the topic count plus eight, capped at fourteen: three topics give 11, and
// eight topics give 14.
constexpr int plainNewsExtra = 8;
constexpr int newsLimitCap = 14;

// The model route of a run: the own key, else the proxy for a signed-in
// cloud-tier user, else none.
struct ModelRoute
{
    ChatProviderPtr provider;
    std::optional<CloudProviderKit::ManagedAI> managed;

    bool exists() const { return provider || managed; }
};

ModelRoute resolveRoute(ChatProviderPtr provider, const VelmoSettings &settings, const SupabaseService *backend)
{
    ModelRoute route;
    route.provider = std::move(provider);
    // Managed credentials are sought only without an own key and on the cloudAI tier; backend is
    // dereferenced then, so it must be non-null.
    if (!route.provider && settings.filterTier == AIFilterTier::cloudAI)
        route.managed = CloudProviderKit::managedAI(backend->currentAccessToken());
    return route;
}

// A plain function, so the call holds its own copies rather than a lambda's.
QCoro::Task<velmo::Result<QString, VelmoPlusCallFailure>> modulesCall(QString systemPrompt, QString userPrompt,
                                                                      ModelRoute route, UsageBoxPtr box)
{
    const velmo::Result<QString, DigestAIError> result = co_await completeModulesAI(
        std::move(systemPrompt), std::move(userPrompt), route.provider, std::move(box), route.managed);
    if (!result.ok())
        co_return velmoPlusCallFailure(result.error());
    co_return result.value();
}

// The lambda copies route and box, so every custom-section call shares the same box and keeps it
// alive.
VelmoPlusCompletion modulesCompletion(const ModelRoute &route, const UsageBoxPtr &box)
{
    return [route, box](QString systemPrompt, QString userPrompt) {
        return modulesCall(std::move(systemPrompt), std::move(userPrompt), route, box);
    };
}

QString errorDescription(const std::exception &error)
{
    // Backend errors supply their own localized text; any other exception falls back to what().
    if (const auto *backendError = dynamic_cast<const BackendError *>(&error))
        return backendError->localizedDescription();
    return QString::fromUtf8(error.what());
}

QCoro::Task<std::optional<QString>> zipCodeOf(SupabaseService *backend)
{
    // A failed ZIP read is only logged, and the run goes on with the location stored in the
    // settings.
    try {
        co_return co_await backend->fetchZipCode();
    } catch (const std::exception &error) {
        qCDebug(lcDigest) << "ZIP code read failed:" << errorDescription(error);
    }
    co_return std::nullopt;
}

} // namespace

QString VelmoGenerator::marketMoodFallback(const QList<VelmoStock> &quotes)
{
    double sum = 0;
    for (const VelmoStock &quote : quotes)
        sum += quote.changePercent;
    // An empty list divides by one, so its average is 0 and it reads as flat. Quotes of +0.5 and
    // -0.1 average 0.2, also flat, because only averages beyond ±0.3 count as up or down.
    const double average = sum / double(std::max<qsizetype>(quotes.size(), 1));
    if (average > 0.3)
        return u"Markets are up across your watchlist."_s;
    if (average < -0.3)
        return u"Markets are down across your watchlist."_s;
    return u"Markets are roughly flat across your watchlist."_s;
}

namespace {

// The backend service can go, or the quit end its request, while a
// generation waits (the program quits): what was made so far is returned and
// nothing more is asked of it.
VelmoGenerator::Result stoppedEarly(VelmoContent content, QStringList notes)
{
    // The note tells the caller that the content is partial.
    notes.append(u"stopped: the account service closed"_s);
    debugLog(u"Velmo generation stopped: the account service closed."_s);
    return VelmoGenerator::Result{std::move(content), std::move(notes)};
}

} // namespace

QCoro::Task<VelmoGenerator::Result> VelmoGenerator::generate(VelmoSettings settings, SupabaseService *service,
                                                             QUuid userId)
{
    // The QPointer turns null if the service is destroyed during an await, and the later checks
    // rely on that.
    const QPointer<SupabaseService> backend(service);
    const QDateTime start = Clock::current().now();
    // Both strings come from the same start instant, so the day key and the display date always
    // agree.
    const QString dayKey = digestDayKeyFormatter().string(start);
    const QString displayDate = digestLongDateFormatter().string(start);
    QStringList notes;
    qint64 inTokens = 0;
    qint64 outTokens = 0;

    // Place.
    const std::optional<QString> zip = co_await zipCodeOf(backend);
    // Without a ZIP an empty string is resolved; if no place comes back, the settings' coordinates
    // and name stay in use.
    const std::optional<ZipLocation::Resolved> place = co_await ZipLocation::resolve(zip.value_or(QString()));
    double latitude = settings.weatherLatitude;
    double longitude = settings.weatherLongitude;
    QString placeName = settings.weatherLocationName;
    if (place) {
        latitude = place->lat;
        longitude = place->lon;
        placeName = place->city + u", "_s + place->state;
    }

    // News topics; the local topic does not count towards the limit.
    QStringList topics = settings.newsCategories + settings.newsKeywords;
    // The limit is computed before the local topic is prepended, so that topic never counts toward
    // it.
    const int newsLimit = int(std::min<qsizetype>(newsLimitCap, topics.size() + plainNewsExtra));
    if (place)
        topics.prepend(place->city + u" local news"_s);

    VelmoContent content;
    content.date = dayKey;

    if (settings.showWeather) {
        content.weather = co_await WeatherService::fetchCurrent(latitude, longitude, placeName, false);
        if (!content.weather)
            notes.append(u"weather unavailable"_s);
    }

    {
        // The EventKit service exists only inside this block and is destroyed once dueSoon has
        // finished.
        const EventKitService reminders;
        content.onYourPlate = co_await dueSoon(reminders);
    }

    // The run's one read of the own key. A keychain that does not answer in
    // time leaves the proxy, as a missing key does (the read logs the time-out).
    const ChatProviderPtr ownKey = co_await ownKeyChatProvider(settings);
    // The keychain read was an await, so the backend may already be gone here.
    if (!backend)
        co_return stoppedEarly(std::move(content), std::move(notes));
    const ModelRoute route = resolveRoute(ownKey, settings, backend);
    // This path needs both the preview switch and a route; otherwise the feeds-only path below
    // runs.
    if (settings.premiumPreviewEnabled && route.exists()) {
        // Model path.
        VelmoPrompts::AISections sections;
        const velmo::Result<DigestCompletion, DigestAIError> reply =
            co_await completeDigestAI(VelmoPrompts::aiSectionsSystemPrompt(),
                                      VelmoPrompts::aiSectionsPrompt(displayDate, dayKey, settings), sectionsMaxTokens,
                                      route.provider, route.managed);
        if (reply.ok()) {
            inTokens += reply.value().inTokens;
            outTokens += reply.value().outTokens;
            // A reply that fails or cannot be parsed leaves sections default-built, so the news,
            // bets and big stories taken from it are empty.
            if (std::optional<VelmoPrompts::AISections> parsed = VelmoPrompts::parseAISections(reply.value().text))
                sections = std::move(*parsed);
            else
                notes.append(u"AI response could not be parsed"_s);
        } else {
            notes.append(u"AI provider error: "_s + reply.error().text);
            debugLog(u"Velmo AI provider error: "_s + reply.error().text);
        }

        if (settings.showNews) {
            // Perplexity searches the web itself; any other model (the proxy
            // included, as when the Perplexity key is missing) has news fetched.
            if (route.provider && settings.provider == AIProvider::perplexity) {
                content.news = sections.news;
            } else {
                content.news = co_await VelmoNews::fetchNews(topics, newsLimit);
                // An empty feed result falls back to the model's own news.
                if (content.news.isEmpty())
                    content.news = sections.news;
            }
        }

        if (settings.showBets)
            content.bets = sections.bets;

        if (settings.showStocks && !settings.stockTickers.isEmpty()) {
            const QList<VelmoStock> quotes = co_await StockService::fetchQuotes(settings.stockTickers);
            if (!quotes.isEmpty()) {
                content.stocks = quotes;
                // The mood uses the same route and is metered only when it succeeds; a failure
                // uses the watchlist average instead.
                const velmo::Result<DigestCompletion, DigestAIError> mood =
                    co_await completeDigestAI(VelmoPrompts::marketMoodSystemPrompt(),
                                              VelmoPrompts::marketMoodPrompt(quotes), moodMaxTokens, route.provider,
                                              route.managed);
                if (mood.ok()) {
                    content.marketMood = mood.value().text.trimmed();
                    inTokens += mood.value().inTokens;
                    outTokens += mood.value().outTokens;
                } else {
                    content.marketMood = marketMoodFallback(quotes);
                }
            }
        }

        if (settings.showSports) {
            VelmoSports sports;
            if (!settings.sportsTeams.isEmpty())
                sports.nyTeams = co_await SportsService::fetchTeamUpdates(settings.sportsTeams);
            // The model's own team lines are never used: the scoreboards are.
            if (sections.sports)
                sports.bigStories = sections.sports->bigStories;
            content.sports = sports;
        }
    } else {
        // Feeds path.
        if (settings.showNews)
            content.news = co_await VelmoNews::fetchNews(topics, newsLimit);
        // On the feeds path, sports appear only for preview users, with scoreboards and no big
        // stories.
        if (settings.showSports && settings.premiumPreviewEnabled) {
            VelmoSports sports;
            if (!settings.sportsTeams.isEmpty())
                sports.nyTeams = co_await SportsService::fetchTeamUpdates(settings.sportsTeams);
            content.sports = sports;
        }
    }

    if (settings.premiumPreviewEnabled) {
        QList<VelmoPlusModule> modules = loadVelmoPlusModules();
        // Disabled modules are removed before the empty check, so a list of only disabled modules
        // runs nothing.
        modules.removeIf([](const VelmoPlusModule &module) { return !module.enabled; });
        if (!modules.isEmpty() && backend) {
            // The route is resolved afresh from the same own key, this time reading the backend's
            // current access token.
            const ModelRoute modulesRoute = resolveRoute(ownKey, settings, backend);
            if (modulesRoute.exists()) {
                const UsageBoxPtr box = std::make_shared<UsageBox>();
                const bool grounded = settings.velmoPlusGroundingEnabled;
                // With grounding on, live quote and team fetchers are handed to the runner;
                // otherwise empty ones are passed.
                const QList<VelmoPlusSection> produced = co_await runVelmoPlusModules(
                    modules, displayDate, content.onYourPlate, 0,
                    grounded ? VelmoPlusQuoteFetcher(&StockService::fetchQuotes) : VelmoPlusQuoteFetcher(),
                    grounded ? VelmoPlusTeamUpdateFetcher(&SportsService::fetchTeamUpdates)
                             : VelmoPlusTeamUpdateFetcher(),
                    settings.stockTickers, settings.sportsTeams, modulesCompletion(modulesRoute, box));
                // The box now holds the summed tokens of every successful custom-section call.
                inTokens += box->inTokens;
                outTokens += box->outTokens;
                if (produced.isEmpty())
                    notes.append(u"Velmo Plus produced no sections"_s);
                else
                    content.velmoPlus = produced;
            } else {
                notes.append(u"Velmo Plus skipped — sign in (managed) or add a provider key"_s);
            }
        }
        // Ledger lines are set for every preview user, even when no modules ran.
        content.commitmentsDue = commitmentsDueLines(settings);
        content.waitingOn = waitingOnLines(settings);
    }

    if (!backend)
        co_return stoppedEarly(std::move(content), std::move(notes));
    // The greeting reads the first_name metadata, so it needs a live backend.
    content.greeting = morningGreeting(backend->userMetadataString(u"first_name"_s), displayDate);

    // Nothing is metered when every model call failed or none ran.
    if (inTokens + outTokens > 0)
        co_await recordUsage(settings, backend, userId, start, inTokens, outTokens);
    // Metering awaited the backend, so it is checked again before the store.
    if (!backend)
        co_return stoppedEarly(std::move(content), std::move(notes));
    co_return co_await storeAndAnnounce(backend, userId, dayKey, start, std::move(content), std::move(notes));
}

QCoro::Task<> VelmoGenerator::recordUsage(VelmoSettings settings, SupabaseService *backend, QUuid userId,
                                          QDateTime start, qint64 inTokens, qint64 outTokens)
{
    // Tokens are booked under the settings' provider and its chat model, whichever route produced
    // them.
    const QString model = chatModel(settings.provider);
    CloudBudget::shared().recordUsage(settings.provider, model, u"morning_velmo"_s, inTokens, outTokens, 0, 0,
                                      Clock::current().now());

    const CloudProviderKit::Prices prices = CloudProviderKit::pricePerMillion(model, settings.provider);
    // Prices are per million tokens. For example, 2000 input tokens at 3.0 and 500 output tokens
    // at 15.0 cost 0.006 + 0.0075 = 0.0135.
    const double cost = double(inTokens) / 1e6 * prices.input + double(outTokens) / 1e6 * prices.output;
    ScanUsageInsert row;
    row.userId = userId;
    row.scanType = u"velmo"_s;
    row.messagesScanned = 0;
    row.judgmentModel = model;
    row.inputTokens = inTokens;
    row.outputTokens = outTokens;
    row.estimatedCostUsd = cost;
    // The duration runs from the start of the generation, not just from this insert.
    row.durationMs = start.msecsTo(Clock::current().now());
    row.budgetFallback = false;
    co_await backend->insertScanUsage(std::move(row));

    debugLog(u"Velmo metered: "_s + model + u" in="_s + QString::number(inTokens) + u" out="_s
             + QString::number(outTokens) + u" $"_s + QString::asprintf("%.4f", cost));
}

QCoro::Task<VelmoGenerator::Result> VelmoGenerator::storeAndAnnounce(QPointer<SupabaseService> backend, QUuid userId,
                                                                     QString dayKey, QDateTime start,
                                                                     VelmoContent content, QStringList notes)
{
    DailyVelmoInsert row;
    row.userId = userId;
    row.date = dayKey;
    row.contentJSON = content;
    std::optional<QString> storeError;
    if (!backend)
        co_return stoppedEarly(std::move(content), std::move(notes));
    bool quitting = false;
    // Store failures are caught so the run still returns its content; only a quit cancellation
    // ends it early.
    try {
        co_await backend->upsertDailyVelmo(std::move(row));
    } catch (const std::exception &error) {
        // isQuitCancellation separates the program quitting from a genuine store failure.
        quitting = isQuitCancellation(error);
        storeError = errorDescription(error);
    }
    if (quitting)
        co_return stoppedEarly(std::move(content), std::move(notes));

    if (storeError) {
        notes.append(u"could not store Velmo: "_s + *storeError);
        debugLog(u"Velmo store error: "_s + *storeError);
        // Announcing a digest the phone cannot load would only mislead.
        debugLog(u"Velmo-ready push not sent (store failed)."_s);
    } else if (!backend) {
        co_return stoppedEarly(std::move(content), std::move(notes));
    } else {
        // The push is tried only after a successful store, and the lookup borrows the backend by
        // reference.
        const std::optional<QDateTime> sentAt =
            co_await notifyPhoneDailyVelmoReady(userId, pushAddressLookup(*backend));
        // The sent time is written only if the backend survived the push await.
        if (sentAt && backend)
            co_await backend->markDailyVelmoPushSent(dayKey, *sentAt);
        else
            debugLog(u"Velmo-ready push not sent (disabled, no token, or APNs refused — see above)."_s);
    }

    // The elapsed time is logged with one decimal; for example, 12345 ms prints as 12.3s.
    const double seconds = double(start.msecsTo(Clock::current().now())) / 1000.0;
    debugLog(QString::asprintf("Velmo generated in %.1fs", seconds));
    co_return Result{std::move(content), std::move(notes)};
}

} // namespace velmo
