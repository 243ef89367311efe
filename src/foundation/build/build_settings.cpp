/*
 * Supplies each configurable service address, key and build value. Each one reads its environment
 * variable when that variable is set and otherwise falls back to the text compiled into the build.
 * The demo first name and the updater placeholder are fixed strings that nothing overrides.
 */
#include "foundation/build/build_settings.h"

#include "foundation/build/build_values_p.h"

namespace velmo {

namespace {

QString setting(const char *name, const char *builtIn)
{
    // A variable that is set but empty still wins and yields an empty string; only an unset
    // variable falls back. The built-in text is decoded as UTF-8.
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return QString::fromUtf8(builtIn);
}

} // namespace

// Nothing is cached: each call reads the environment again, so a variable changed while running
// takes effect on the next call.
QString backendUrl()
{
    return setting("VELMO_BACKEND_URL", VELMO_BUILT_BACKEND_URL);
}

QString backendPublicKey()
{
    return setting("VELMO_BACKEND_PUBLIC_KEY", VELMO_BUILT_BACKEND_PUBLIC_KEY);
}

QString buildSha()
{
    return setting("VELMO_BUILD_SHA", VELMO_BUILT_BUILD_SHA);
}

QString openaiBaseUrl()
{
    return setting("VELMO_OPENAI_BASE_URL", VELMO_BUILT_OPENAI_BASE_URL);
}

QString anthropicBaseUrl()
{
    return setting("VELMO_ANTHROPIC_BASE_URL", VELMO_BUILT_ANTHROPIC_BASE_URL);
}

QString geminiBaseUrl()
{
    return setting("VELMO_GEMINI_BASE_URL", VELMO_BUILT_GEMINI_BASE_URL);
}

QString perplexityBaseUrl()
{
    return setting("VELMO_PERPLEXITY_BASE_URL", VELMO_BUILT_PERPLEXITY_BASE_URL);
}

// The production and sandbox push addresses are configured separately, so either can be redirected
// on its own.
QString apnsProductionUrl()
{
    return setting("VELMO_APNS_PRODUCTION_URL", VELMO_BUILT_APNS_PRODUCTION_URL);
}

QString apnsSandboxUrl()
{
    return setting("VELMO_APNS_SANDBOX_URL", VELMO_BUILT_APNS_SANDBOX_URL);
}

QString updaterPublicKey()
{
    return setting("VELMO_UPDATER_PUBLIC_KEY", VELMO_BUILT_UPDATER_PUBLIC_KEY);
}

QString updaterPublicKeyPlaceholder()
{
    // Fixed text, never read from the environment or the build.
    return QStringLiteral("REPLACE_WITH_UPDATER_PUBLIC_KEY");
}

QString buildNumber()
{
    // Raw value, which may be empty; buildNumberString shows "?" in that case.
    return setting("VELMO_BUILD_NUMBER", VELMO_BUILT_BUILD_NUMBER);
}

QString perplexityKeyPageUrl()
{
    return setting("VELMO_PERPLEXITY_KEY_PAGE_URL", VELMO_BUILT_PERPLEXITY_KEY_PAGE_URL);
}

QString anthropicKeyPageUrl()
{
    return setting("VELMO_ANTHROPIC_KEY_PAGE_URL", VELMO_BUILT_ANTHROPIC_KEY_PAGE_URL);
}

QString openaiKeyPageUrl()
{
    return setting("VELMO_OPENAI_KEY_PAGE_URL", VELMO_BUILT_OPENAI_KEY_PAGE_URL);
}

QString geminiKeyPageUrl()
{
    return setting("VELMO_GEMINI_KEY_PAGE_URL", VELMO_BUILT_GEMINI_KEY_PAGE_URL);
}

QString productWebAddress()
{
    return setting("VELMO_PRODUCT_WEB_ADDRESS", VELMO_BUILT_PRODUCT_WEB_ADDRESS);
}

QString demoEmail()
{
    return setting("VELMO_DEMO_EMAIL", VELMO_BUILT_DEMO_EMAIL);
}

QString demoFirstName()
{
    // Fixed; no environment variable changes it.
    return QStringLiteral("Jules");
}

QString forecastBaseUrl()
{
    // Base addresses for the weather and ZIP services; each can be pointed at another host, such
    // as a local test server, through its variable.
    return setting("VELMO_FORECAST_BASE_URL", VELMO_BUILT_FORECAST_BASE_URL);
}

QString zipLookupBaseUrl()
{
    return setting("VELMO_ZIP_LOOKUP_BASE_URL", VELMO_BUILT_ZIP_LOOKUP_BASE_URL);
}

QString forecastSiteUrl()
{
    return setting("VELMO_FORECAST_SITE_URL", VELMO_BUILT_FORECAST_SITE_URL);
}

QString newsApiBaseUrl()
{
    return setting("VELMO_NEWS_API_BASE_URL", VELMO_BUILT_NEWS_API_BASE_URL);
}

QString bbcFeedsBaseUrl()
{
    // The feed hosts are set one per publisher, so each news source can be redirected
    // independently.
    return setting("VELMO_BBC_FEEDS_BASE_URL", VELMO_BUILT_BBC_FEEDS_BASE_URL);
}

QString nprFeedsBaseUrl()
{
    return setting("VELMO_NPR_FEEDS_BASE_URL", VELMO_BUILT_NPR_FEEDS_BASE_URL);
}

QString guardianFeedsBaseUrl()
{
    return setting("VELMO_GUARDIAN_FEEDS_BASE_URL", VELMO_BUILT_GUARDIAN_FEEDS_BASE_URL);
}

QString scoreboardBaseUrl()
{
    return setting("VELMO_SCOREBOARD_BASE_URL", VELMO_BUILT_SCOREBOARD_BASE_URL);
}

QString chartBaseUrl()
{
    // The chart service has a primary and an alternate base, each with its own variable.
    return setting("VELMO_CHART_BASE_URL", VELMO_BUILT_CHART_BASE_URL);
}

QString chartAlternateBaseUrl()
{
    return setting("VELMO_CHART_ALTERNATE_BASE_URL", VELMO_BUILT_CHART_ALTERNATE_BASE_URL);
}

} // namespace velmo
