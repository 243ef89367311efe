/*
 * Records a short fingerprint and the time of each write to a session-like keychain account in the
 * defaults store. At sign-out it compares whatever token is still stored against that fingerprint
 * and returns a verdict text plus the last write time. rawValue and verdict convert between
 * verdicts and their texts. formatWrittenAt renders times in the clock's time zone with a
 * shortened form of the system locale's long formats.
 */
#include "backend/auth/auth_token_provenance.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>

#include <array>

namespace velmo {

namespace {

constexpr std::array<AuthTokenProvenance::Verdict, 3> allVerdicts{
    AuthTokenProvenance::Verdict::sameAsLastWrite,
    AuthTokenProvenance::Verdict::olderThanLastWrite,
    AuthTokenProvenance::Verdict::absent,
};

// The locale's long date without the weekday and with the month abbreviated.
QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Drops the four-letter day pattern (the weekday name) together with a trailing comma or
    // period and spaces, then shortens the full month name to its abbreviation.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The locale's time with seconds but without the zone name.
QString standardTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Drops a run of zone letters, optionally in parentheses, together with the whitespace before
    // it.
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return format.trimmed();
}

} // namespace

QString AuthTokenProvenance::rawValue(Verdict verdict)
{
    switch (verdict) {
    case Verdict::sameAsLastWrite:
        return QStringLiteral("same-as-last-write (rotation-lost)");
    case Verdict::olderThanLastWrite:
        return QStringLiteral("OLDER than last write (stale value served)");
    case Verdict::absent:
        return QStringLiteral("ABSENT (already cleared before we looked — expected on sign-out, says nothing)");
    }
    return {};
}

std::optional<AuthTokenProvenance::Verdict> AuthTokenProvenance::verdict(const QString &text)
{
    // The reverse of rawValue, by exact text match; any other text gives none.
    for (Verdict candidate : allVerdicts) {
        if (rawValue(candidate) == text)
            return candidate;
    }
    return std::nullopt;
}

void AuthTokenProvenance::recordWrite(const QString &account, const QByteArray &value)
{
    // Only accounts whose name contains one of these substrings are recorded; other writes leave
    // the previous record as it was.
    if (!account.contains(QLatin1String("auth-token")) && !account.contains(QLatin1String("session")))
        return;
    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setValue(QLatin1String(fingerprintKey), fingerprint(value));
    defaults.setValue(QLatin1String(writtenAtKey), Clock::current().now());
    defaults.synchronize();
}

QString AuthTokenProvenance::fingerprint(const QByteArray &value)
{
    const QByteArray digest = QCryptographicHash::hash(value, QCryptographicHash::Sha256).toHex();
    // Keeps the first 12 hex digits (48 bits) of the SHA-256 digest, enough to tell writes apart
    // without keeping the token itself.
    return QString::fromLatin1(digest.left(12));
}

std::optional<AuthTokenProvenance::Result> AuthTokenProvenance::check(const std::optional<QByteArray> &stored)
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    // Without a recorded text fingerprint there is no result, and checkSignedOut keeps its
    // no-record texts.
    if (defaults.kind(QLatin1String(fingerprintKey)) != DefaultsStore::Kind::Text)
        return std::nullopt;
    const QString recorded = defaults.value(QLatin1String(fingerprintKey)).toString();
    std::optional<QDateTime> writtenAt;
    if (defaults.kind(QLatin1String(writtenAtKey)) == DefaultsStore::Kind::Date)
        writtenAt = defaults.value(QLatin1String(writtenAtKey)).toDateTime();

    Verdict verdict = Verdict::absent;
    if (stored)
        verdict = fingerprint(*stored) == recorded ? Verdict::sameAsLastWrite : Verdict::olderThanLastWrite;
    return Result{verdict, writtenAt};
}

AuthTokenProvenance::SignedOutCheck
AuthTokenProvenance::checkSignedOut(const std::function<std::optional<QByteArray>(const QString &)> &read,
                                    const QString &sessionKey)
{
    // The account under the current session key is read first, then a fixed account name.
    std::optional<QByteArray> stored = read(QStringLiteral("auth.") + sessionKey);
    if (!stored)
        stored = read(QStringLiteral("auth.supabase.session"));

    // These defaults are replaced only when a record exists, and the date only when the write time
    // was stored as a date.
    SignedOutCheck result{QLatin1String(noRecordText), QLatin1String(unknownDateText)};
    if (const std::optional<Result> found = check(stored)) {
        result.verdictText = rawValue(found->verdict);
        if (found->writtenAt)
            result.lastWrittenText = formatWrittenAt(*found->writtenAt);
    }
    debugLog(QStringLiteral("auth signed out — token provenance: ") + result.verdictText + QStringLiteral(", last written ")
             + result.lastWrittenText);
    return result;
}

QString AuthTokenProvenance::formatWrittenAt(const QDateTime &moment)
{
    const QLocale locale = QLocale::system();
    // Converted to the clock's zone first, so the date and time printed are both local to that
    // zone.
    const QDateTime local = moment.toTimeZone(Clock::current().timeZone());
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + QStringLiteral(", ")
        + locale.toString(local.time(), standardTimeFormat(locale));
}

} // namespace velmo
