# Build settings that the environment variable of the same name overrides at
# run time (see src/foundation/build/build_settings.h). Keys are never written in a
# source file; they come from the cache or the environment. They reach the
# code through one generated header, foundation/build/build_values_p.h (see
# src/foundation/CMakeLists.txt).
set(VELMO_BACKEND_URL "" CACHE STRING "Base URL of the hosted backend")
set(VELMO_BACKEND_PUBLIC_KEY "" CACHE STRING "Public client key of the hosted backend")
set(VELMO_OPENAI_BASE_URL "https://api.openai.com" CACHE STRING "Base URL of the OpenAI API")
set(VELMO_ANTHROPIC_BASE_URL "https://api.anthropic.com" CACHE STRING "Base URL of the Anthropic API")
set(VELMO_GEMINI_BASE_URL "https://generativelanguage.googleapis.com" CACHE STRING "Base URL of the Gemini API")
set(VELMO_PERPLEXITY_BASE_URL "https://api.perplexity.ai" CACHE STRING "Base URL of the Perplexity API")
set(VELMO_APNS_PRODUCTION_URL "https://api.push.apple.com" CACHE STRING "APNs production endpoint")
set(VELMO_APNS_SANDBOX_URL "https://api.sandbox.push.apple.com" CACHE STRING "APNs development (sandbox) endpoint")
# Must match updaterPublicKeyPlaceholder() in src/foundation/build/build_settings.cpp.
set(VELMO_UPDATER_PUBLIC_KEY "REPLACE_WITH_UPDATER_PUBLIC_KEY" CACHE STRING "Public key the software updater checks releases with")
set(VELMO_BUILD_NUMBER "0" CACHE STRING "Release build number; 99 or less is a local build")
set(VELMO_PERPLEXITY_KEY_PAGE_URL "https://www.perplexity.ai" CACHE STRING "Site of Perplexity's API-key page")
set(VELMO_ANTHROPIC_KEY_PAGE_URL "https://console.anthropic.com" CACHE STRING "Site of Anthropic's API-key page")
set(VELMO_OPENAI_KEY_PAGE_URL "https://platform.openai.com" CACHE STRING "Site of OpenAI's API-key page")
set(VELMO_GEMINI_KEY_PAGE_URL "https://aistudio.google.com" CACHE STRING "Site of Google AI Studio's API-key page")
set(VELMO_DEMO_EMAIL "demo@velmo.app" CACHE STRING "E-mail address of the demonstration account, which is served from fixtures")
set(VELMO_PRODUCT_WEB_ADDRESS "velmo.app" CACHE STRING "The product's web address, named in the footer of every automatic reply")
set(VELMO_FORECAST_BASE_URL "https://api.open-meteo.com" CACHE STRING "Base URL of the weather forecast service")
set(VELMO_ZIP_LOOKUP_BASE_URL "https://api.zippopotam.us" CACHE STRING "Base URL of the US ZIP-code place service")
set(VELMO_FORECAST_SITE_URL "https://open-meteo.com" CACHE STRING "Site of the forecast provider, opened by the forecast's attribution link")
set(VELMO_NEWS_API_BASE_URL "https://newsapi.org" CACHE STRING "Base URL of the News API article search")
set(VELMO_BBC_FEEDS_BASE_URL "https://feeds.bbci.co.uk" CACHE STRING "Host of the BBC's RSS feeds")
set(VELMO_NPR_FEEDS_BASE_URL "https://feeds.npr.org" CACHE STRING "Host of NPR's RSS feeds")
set(VELMO_GUARDIAN_FEEDS_BASE_URL "https://www.theguardian.com" CACHE STRING "Host of The Guardian's RSS feeds")
set(VELMO_SCOREBOARD_BASE_URL "https://site.api.espn.com" CACHE STRING "Base URL of the sports scoreboard service")
set(VELMO_CHART_BASE_URL "https://query1.finance.yahoo.com" CACHE STRING "First host of the market chart service")
set(VELMO_CHART_ALTERNATE_BASE_URL "https://query2.finance.yahoo.com" CACHE STRING "Second host of the market chart service, tried on retries")

if(NOT DEFINED CACHE{VELMO_BUILD_SHA} OR "$CACHE{VELMO_BUILD_SHA}" STREQUAL "")
    execute_process(
        COMMAND git rev-parse --short=7 HEAD
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE _velmo_git_sha
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    if(_velmo_git_sha STREQUAL "")
        set(_velmo_git_sha "unknown")
    endif()
    set(VELMO_BUILD_SHA "${_velmo_git_sha}" CACHE STRING "Build identifier (defaults to the short git hash)")
endif()
