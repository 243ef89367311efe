#pragma once

#include <QString>

namespace velmo {

// Values fixed when the program is built; an environment variable of the same
// name replaces each at run time.

// "VELMO_BACKEND_URL": base URL of the hosted backend (empty when unset).
QString backendUrl();
// "VELMO_BACKEND_PUBLIC_KEY": the backend's public client key.
QString backendPublicKey();
// "VELMO_BUILD_SHA": the build identifier, by default the short git hash.
QString buildSha();

// Base URLs of the model vendors' APIs ("VELMO_OPENAI_BASE_URL",
// "VELMO_ANTHROPIC_BASE_URL", "VELMO_GEMINI_BASE_URL", "VELMO_PERPLEXITY_BASE_URL").
QString openaiBaseUrl();
QString anthropicBaseUrl();
QString geminiBaseUrl();
QString perplexityBaseUrl();

// APNs provider endpoints ("VELMO_APNS_PRODUCTION_URL", "VELMO_APNS_SANDBOX_URL").
QString apnsProductionUrl();
QString apnsSandboxUrl();

// "VELMO_UPDATER_PUBLIC_KEY": the key the software updater checks releases
// with; the placeholder until a real key is configured.
QString updaterPublicKey();
QString updaterPublicKeyPlaceholder();
// "VELMO_BUILD_NUMBER": the release build number as text ("0" by default).
QString buildNumber();

// Sites of the vendors' API-key pages ("VELMO_PERPLEXITY_KEY_PAGE_URL",
// "VELMO_ANTHROPIC_KEY_PAGE_URL", "VELMO_OPENAI_KEY_PAGE_URL",
// "VELMO_GEMINI_KEY_PAGE_URL").
QString perplexityKeyPageUrl();
QString anthropicKeyPageUrl();
QString openaiKeyPageUrl();
QString geminiKeyPageUrl();

// "VELMO_PRODUCT_WEB_ADDRESS": the product's web address, as automatic
// replies name it.
QString productWebAddress();

// "VELMO_DEMO_EMAIL": the e-mail address of the demonstration account, which
// the program serves from fixtures instead of the user's own data.
QString demoEmail();
// The first name the demonstration account goes by ("Jules"): its digest
// greets it, and its offline session carries it.
QString demoFirstName();

// Public feeds: the forecast service ("VELMO_FORECAST_BASE_URL"), the US
// ZIP-code place service ("VELMO_ZIP_LOOKUP_BASE_URL") and the forecast
// provider's site that the forecast credits ("VELMO_FORECAST_SITE_URL").
QString forecastBaseUrl();
QString zipLookupBaseUrl();
QString forecastSiteUrl();

// The news sources: the News API article search ("VELMO_NEWS_API_BASE_URL")
// and the hosts of the BBC, NPR and Guardian RSS feeds
// ("VELMO_BBC_FEEDS_BASE_URL", "VELMO_NPR_FEEDS_BASE_URL",
// "VELMO_GUARDIAN_FEEDS_BASE_URL").
QString newsApiBaseUrl();
QString bbcFeedsBaseUrl();
QString nprFeedsBaseUrl();
QString guardianFeedsBaseUrl();

// The sports scoreboard service ("VELMO_SCOREBOARD_BASE_URL") and the two
// hosts of the market chart service ("VELMO_CHART_BASE_URL",
// "VELMO_CHART_ALTERNATE_BASE_URL").
QString scoreboardBaseUrl();
QString chartBaseUrl();
QString chartAlternateBaseUrl();

} // namespace velmo
