/*
 * Turns recipient handles into Contacts names keyed by normalised phone number, so differently
 * written handles of one number meet at a single key.
 */
#include "extraction/ledgers/contact_names.h"

#include <QSet>

namespace velmo {

QList<QPair<QString, QString>> phoneKeyedEntries(const QHash<QString, QString> &namesByHandle)
{
    QList<QPair<QString, QString>> entries;
    entries.reserve(namesByHandle.size());
    for (auto it = namesByHandle.begin(); it != namesByHandle.end(); ++it)
        entries.append({normalizePhoneNumber(it.key()), it.value()});
    return entries;
}

QCoro::Task<QHash<QString, QString>> contactNamesByPhoneKey(QStringList handles, ContactResolver *resolver)
{
    // A null resolver falls back to the shared one.
    ContactResolver &contacts = resolver ? *resolver : ContactResolver::shared();
    // The set drops duplicate handles, so each is asked once.
    QSet<QString> phoneHandles;
    for (const QString &handle : std::as_const(handles)) {
        if (looksLikePhoneNumber(handle))
            phoneHandles.insert(handle);
    }
    // No lookup is made when nothing is phone-like or Contacts is not authorised.
    if (phoneHandles.isEmpty() || contacts.authorizationStatus() != ContactStore::AuthorizationStatus::Authorized)
        co_return QHash<QString, QString>();
    auto resolving = contacts.resolveNames(phoneHandles.values());
    const QHash<QString, QString> byHandle = co_await resolving;
    QHash<QString, QString> byKey;
    // insert overwrites, so on a shared key the later entry's name stays.
    for (const auto &[key, name] : phoneKeyedEntries(byHandle))
        byKey.insert(key, name);
    co_return byKey;
}

} // namespace velmo
