# Build settings that the environment variable of the same name overrides at
# run time (see src/foundation/build_settings.h). Keys are never written in a
# source file; they come from the cache or the environment.
set(VELMO_BACKEND_URL "" CACHE STRING "Base URL of the hosted backend")
set(VELMO_BACKEND_PUBLIC_KEY "" CACHE STRING "Public client key of the hosted backend")
set(VELMO_OPENAI_BASE_URL "https://api.openai.com" CACHE STRING "Base URL of the OpenAI API")
set(VELMO_ANTHROPIC_BASE_URL "https://api.anthropic.com" CACHE STRING "Base URL of the Anthropic API")
set(VELMO_GEMINI_BASE_URL "https://generativelanguage.googleapis.com" CACHE STRING "Base URL of the Gemini API")
set(VELMO_PERPLEXITY_BASE_URL "https://api.perplexity.ai" CACHE STRING "Base URL of the Perplexity API")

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
