// The stored settings blob, which a crash or a hand edit can damage: decoded
// over the defaults, then strictly; what decodes must encode and decode to
// the same record.

#include "fuzz_environment.h"

#include "foundation/settings/velmo_settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using velmo::VelmoSettings;
    const QByteArray stored = velmo::fuzz::bytes(data, size);
    const std::optional<VelmoSettings> lenient = VelmoSettings::decodeLenient(stored);
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    std::optional<VelmoSettings> strict;
    if (document.isObject())
        strict = VelmoSettings::fromJson(document.object());
    if (strict) {
        // A stored date reads as the instant its number names.
        const QJsonObject encoded = *strict->toJson();
        for (const char *key : {"awayEndsAt", "awayStartedAt"}) {
            const QJsonValue written = document.object().value(QLatin1String(key));
            if (!written.isDouble())
                continue;
            const double read = encoded.value(QLatin1String(key)).toDouble();
            velmo::fuzz::check(std::abs(read - written.toDouble()) <= 0.001, "a stored date reads as written");
        }
    }
    for (const std::optional<VelmoSettings> &settings : {lenient, strict}) {
        if (!settings)
            continue;
        const std::optional<QJsonObject> json = settings->toJson();
        velmo::fuzz::check(json.has_value(), "decoded settings encode");
        const std::optional<VelmoSettings> again = VelmoSettings::fromJson(*json);
        velmo::fuzz::check(again && *again == *settings, "decoded settings survive encoding");
    }
    return 0;
}
