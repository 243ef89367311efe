/*
 * Keeps re-read messages from becoming items twice and holds the names that address the user.
 * loadProcessed builds the set of already handled message ids from the backend, and unprocessed
 * then filters a scan's candidates against that set while advancing the row cursor. nicknames and
 * saveNicknames read and write the name list in the defaults store under nicknamesKey.
 */
#include "scanner/settling/scan_memory.h"

#include "backend/supabase_service.h"
#include "extraction/text/text_terms.h"
#include "platform/defaults_store.h"
#include "scanner/run/scan_failure.h"

#include <QVariant>

namespace velmo::ScanMemory {

namespace {

// Reads before the look-back start reach back this far, so a message just
// before it still finds its item.
constexpr qint64 sourceDateSlackSeconds = 3600;

// Accepts a stored string list, or a generic list whose entries are all strings. Any other type,
// or any non-string entry, gives no names at all.
QStringList storedNicknames()
{
    const QVariant value = DefaultsStore::standard().value(QLatin1String(nicknamesKey));
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList names;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        names.append(item.toString());
    }
    return names;
}

} // namespace

Unprocessed unprocessed(const QList<Candidate> &candidates, const QSet<QString> &processed, qint64 rowIDSoFar)
{
    Unprocessed result;
    result.maxRowID = rowIDSoFar;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates.at(i);
        // With an empty processed set the lookup is skipped and every candidate is kept.
        if (!processed.isEmpty() && processed.contains(candidate.newestGuid))
            ++result.skipped;
        else
            result.kept.append(i);
        // Taken for kept and skipped candidates alike.
        result.maxRowID = std::max(result.maxRowID, candidate.maxRowID);
    }
    return result;
}

QCoro::Task<Result<QSet<QString>, ScanResult>> loadProcessed(QPointer<SupabaseService> backend, std::optional<QUuid> userId,
                                                             QString sourceType, QDateTime lookbackStart,
                                                             QSet<QString> reactedGUIDs)
{
    if (!userId)
        co_return QSet<QString>();
    if (!backend)
        co_return ScanFailure::serviceClosed();
    const QDateTime since = lookbackStart.addSecs(-sourceDateSlackSeconds);
    QSet<QString> known;
    try {
        known = co_await backend->fetchKnownSourceIDs(sourceType, since);
    } catch (const std::exception &error) {
        co_return ScanFailure::abortOnMemoryFailure(error);
    }
    // With no reacted messages there is nothing to put back, so the resolved ids are never
    // fetched. The backend is checked again because the QPointer goes null if the service was
    // destroyed during the await.
    if (reactedGUIDs.isEmpty() || !backend)
        co_return known;
    QSet<QString> resolved;
    try {
        resolved = co_await backend->fetchResolvedSourceIDs(sourceType, since);
    } catch (const std::exception &) {
        // Judging a reacted message again costs a call; skipping it for good
        // could lose an open item.
    }
    // Reacted ids whose item is resolved stay processed, and the rest are judged again. For
    // example, reacted {a, b} and resolved {b} remove a from known while b stays.
    known.subtract(reactedGUIDs.subtract(resolved));
    co_return known;
}

QStringList nicknames(const std::optional<QString> &userName)
{
    QStringList names = storedNicknames();
    if (userName) {
        const QString name = text::trimmedOfSpaces(*userName);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

void saveNicknames(const QStringList &names)
{
    QStringList kept;
    for (const QString &name : names) {
        const QString trimmed = text::trimmedOfSpaces(name);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    DefaultsStore::standard().setValue(QLatin1String(nicknamesKey), kept);
}

} // namespace velmo::ScanMemory
