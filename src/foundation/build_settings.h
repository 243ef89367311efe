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

} // namespace velmo
