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

} // namespace velmo
