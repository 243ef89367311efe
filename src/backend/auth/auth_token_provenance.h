#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// Where a stored session came from: every session write is fingerprinted, so
// that a later sign-out can tell whether storage still held the value last
// written, an older one, or nothing.
class AuthTokenProvenance
{
public:
    enum class Verdict { sameAsLastWrite, olderThanLastWrite, absent };

    static constexpr auto fingerprintKey = "auth.provenance.fingerprint";
    static constexpr auto writtenAtKey = "auth.provenance.writtenAt";
    static constexpr auto noRecordText = "no prior write recorded";
    static constexpr auto unknownDateText = "unknown";

    // The logged and reported text of a verdict, and back (exact match only).
    static QString rawValue(Verdict verdict);
    static std::optional<Verdict> verdict(const QString &rawValue);

    struct Result
    {
        Verdict verdict;
        std::optional<QDateTime> writtenAt;
    };

    // Records the fingerprint and time of a write to a session account (one
    // whose name contains "auth-token" or "session"); other accounts are
    // ignored.
    static void recordWrite(const QString &account, const QByteArray &value);
    // First 12 lower-case hex digits of the SHA-256 digest.
    static QString fingerprint(const QByteArray &value);
    // None when no write was ever recorded.
    static std::optional<Result> check(const std::optional<QByteArray> &stored);

    // The signed-out check's texts, also used in the sign-out report.
    struct SignedOutCheck
    {
        QString verdictText;     // a verdict's raw value, or "no prior write recorded"
        QString lastWrittenText; // the write time, or "unknown"
    };
    // Reads the stored session straight from the store (bypassing the cache),
    // first under "auth." + sessionKey, then "auth.supabase.session"; checks
    // it and logs the verdict line.
    static SignedOutCheck checkSignedOut(const std::function<std::optional<QByteArray>(const QString &)> &read,
                                         const QString &sessionKey);

    // A date as "Jan 15, 2026, 12:00:00 PM" in the user's locale:
    // abbreviated month, standard time with seconds.
    static QString formatWrittenAt(const QDateTime &moment);
};

} // namespace velmo
