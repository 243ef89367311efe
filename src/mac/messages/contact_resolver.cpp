/*
 * Turns the phone handles of a batch into contact names. Each handle that looks like a phone
 * number is reduced to a key of its last ten number characters and looked up in an index of key →
 * name. The index is built on the thread pool when first needed and after access is granted, then
 * kept. It lives in a mutex-guarded State that the coroutines hold, so they can finish after the
 * resolver is gone. indexContacts fills the index from two passes, the unified contact list and
 * then each container. lookUpNames returns the names together with the log line that resolveNames
 * writes.
 */
#include "mac/messages/contact_resolver.h"

#include "foundation/debug_log.h"
#include "foundation/text/unicode_text.h"

#include <QCoro/QCoroFuture>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace velmo {

namespace {

// A key keeps at most this many number characters, taken from the end, so +1 555 123 4567 and
// 555-123-4567 both give 5551234567.
constexpr qsizetype keyLength = 10;
// Shorter keys are never indexed, so a contact's short code cannot match; looksLikePhoneNumber
// asks for the same seven before any lookup.
constexpr qsizetype shortestKey = 7;

using Status = ContactStore::AuthorizationStatus;

// Used only for the per-source debug line; a value outside the four cases gives "Unknown".
QString containerTypeName(ContactStore::ContainerType type)
{
    switch (type) {
    case ContactStore::ContainerType::Unassigned:
        return QStringLiteral("Other");
    case ContactStore::ContainerType::Local:
        return QStringLiteral("On My Mac"); // the debug log's name for a local source; no screen shows it
    case ContactStore::ContainerType::Exchange:
        return QStringLiteral("Exchange");
    case ContactStore::ContainerType::CardDAV:
        return QStringLiteral("iCloud/CardDAV");
    }
    return QStringLiteral("Unknown");
}

// Files every number of the contact under the given and family names joined by a space, or else
// the organization; a contact with neither gets no entry. QHash::insert overwrites, so a later
// contact sharing a key replaces the earlier name.
void addToIndex(ContactResolver::Index &index, const ContactStore::Contact &contact)
{
    QStringList parts;
    if (!contact.givenName.isEmpty())
        parts.append(contact.givenName);
    if (!contact.familyName.isEmpty())
        parts.append(contact.familyName);
    QString name = parts.join(u' ');
    if (name.isEmpty())
        name = contact.organizationName;
    if (name.isEmpty())
        return;
    for (const QString &number : contact.phoneNumbers) {
        const QString key = normalizePhoneNumber(number);
        if (key.size() >= shortestKey)
            index.insert(key, name);
    }
}

} // namespace

// Both run for every handle of every batch a scan settles: they read the
// text in place rather than through a copy of its code points.
QString normalizePhoneNumber(const QString &text)
{
    // Walks back by code point and fills the array from its end, so digits keep their order and
    // only the filled tail is returned. For "+1 (555) 123-4567", 7,6,5,4,3,2,1,5,5,5 fill slots 9
    // down to 0, the walk stops at ten, and the result is 5551234567. For "12-34" only four slots
    // fill and the result is 1234.
    std::array<char32_t, keyLength> key;
    qsizetype found = 0;
    for (qsizetype end = text.size(); end > 0 && found < keyLength;) {
        const char32_t codePoint = text::previousCodePoint(text, end);
        if (QChar::isNumber(codePoint))
            key[keyLength - ++found] = codePoint;
    }
    return QString::fromUcs4(key.data() + keyLength - found, found);
}

// An "@" rejects the handle before any counting. The count runs from the end and stops at seven,
// so a long handle is not read through.
bool looksLikePhoneNumber(const QString &text)
{
    // Trimming the blanks around it (tabs and space separators) changes
    // neither: a blank is neither "@" nor a number.
    if (text.contains(u'@'))
        return false;
    constexpr qsizetype enough = 7;
    qsizetype numbers = 0;
    for (qsizetype end = text.size(); end > 0 && numbers < enough;) {
        if (QChar::isNumber(text::previousCodePoint(text, end)))
            ++numbers;
    }
    return numbers == enough;
}

ContactResolver::ContactResolver(std::shared_ptr<ContactStore> store)
    : m_store(std::move(store))
{
}

// A function-local static, built with the default store on first call.
ContactResolver &ContactResolver::shared()
{
    static ContactResolver resolver;
    return resolver;
}

QString ContactResolver::statusName(ContactStore::AuthorizationStatus status)
{
    switch (status) {
    case Status::NotDetermined:
        return QStringLiteral("notDetermined");
    case Status::Restricted:
        return QStringLiteral("restricted");
    case Status::Denied:
        return QStringLiteral("denied");
    case Status::Authorized:
        return QStringLiteral("authorized");
    }
    // Any status outside the four known ones is named "limited?".
    return QStringLiteral("limited?");
}

// Returns a copy taken under the lock, so the caller reads it without holding the mutex.
std::optional<ContactResolver::Index> ContactResolver::State::current()
{
    const QMutexLocker lock(&mutex);
    return index;
}

// Asks only while the status is NotDetermined; Restricted and Denied give false without asking.
// The blocking request runs on the thread pool with its own reference to the store. An error in
// the answer counts as refused even when granted is set.
QCoro::Task<bool> ContactResolver::requestAccess()
{
    const Status status = m_store->authorizationStatus();
    if (status == Status::Authorized)
        co_return true;
    if (status != Status::NotDetermined)
        co_return false;
    const std::shared_ptr<ContactStore> store = m_store;
    auto answer = QtConcurrent::run([store] { return store->requestAccess(); });
    const ContactStore::AccessAnswer result = co_await answer;
    co_return !result.error && result.granted;
}

QCoro::Task<bool> ContactResolver::buildIndex()
{
    // Nothing of the resolver itself is touched after a suspension.
    const std::shared_ptr<State> state = m_state;
    const std::shared_ptr<ContactStore> store = m_store;
    // An index from an earlier call returns true at once, skipping the access check.
    if (state->current())
        co_return true;
    auto access = requestAccess();
    if (!co_await access)
        co_return false;
    // A granted answer alone is not enough: the build also needs the status itself to read
    // Authorized.
    if (store->authorizationStatus() != Status::Authorized)
        co_return false;
    auto built = QtConcurrent::run([store] { return indexContacts(*store); });
    Index index = co_await built;
    // Stored under the same mutex that current() takes.
    const QMutexLocker lock(&state->mutex);
    state->index = std::move(index);
    co_return true;
}

QCoro::Task<QHash<QString, QString>> ContactResolver::resolveNames(QStringList handles)
{
    Lookup lookup = co_await lookUpNames(std::move(handles));
    if (!lookup.logLine.isEmpty())
        debugLog(lookup.logLine);
    co_return std::move(lookup.names);
}

// Filtering comes first, so a batch with no phone-like handles gives an empty Lookup, with no log
// line and no store access. The status is read before buildIndex, so the log shows it as it stood
// before any request. Each name is keyed by the handle as passed, e.g. "+1 555-123-4567" maps to
// the name indexed under 5551234567.
QCoro::Task<ContactResolver::Lookup> ContactResolver::lookUpNames(QStringList handles)
{
    QStringList phoneHandles;
    for (const QString &handle : handles) {
        if (looksLikePhoneNumber(handle))
            phoneHandles.append(handle);
    }
    if (phoneHandles.isEmpty())
        co_return Lookup();

    const std::shared_ptr<State> state = m_state;
    const QString status = statusName(m_store->authorizationStatus());
    auto build = buildIndex();
    const bool available = co_await build;
    const std::optional<Index> index = state->current();
    // A skipped lookup still carries a log line naming the status.
    if (!available || !index)
        co_return Lookup{{}, QStringLiteral("Contacts: lookup skipped — auth=%1 (not granted)").arg(status)};

    Lookup lookup;
    int found = 0;
    for (const QString &handle : std::as_const(phoneHandles)) {
        const auto match = index->constFind(normalizePhoneNumber(handle));
        if (match == index->cend())
            continue;
        lookup.names.insert(handle, *match);
        ++found;
    }
    lookup.logLine = QStringLiteral("Contacts: %1/%2 handles resolved (index=%3 numbers, auth=%4)")
                         .arg(found)
                         .arg(phoneHandles.size())
                         .arg(index->size())
                         .arg(status);
    co_return lookup;
}

// When one pass fails, it is logged and the other still runs. Contacts seen in both passes are
// added twice under the same keys. enumerated counts only the unified pass.
ContactResolver::Index ContactResolver::indexContacts(const ContactStore &store)
{
    Index index;
    qsizetype enumerated = 0;

    const ContactStore::Outcome<QList<ContactStore::Contact>> everyone = store.allContacts();
    if (everyone) {
        for (const ContactStore::Contact &contact : everyone.value()) {
            ++enumerated;
            addToIndex(index, contact);
        }
    } else {
        debugLog(QStringLiteral("Contacts: enumerate failed — %1").arg(everyone.error().description));
    }

    const ContactStore::Outcome<QList<ContactStore::Container>> containers = store.containers();
    if (containers) {
        for (const ContactStore::Container &container : containers.value()) {
            const ContactStore::Outcome<QList<ContactStore::Contact>> fetched = store.contacts(container.identifier);
            if (fetched) {
                for (const ContactStore::Contact &contact : fetched.value())
                    addToIndex(index, contact);
                debugLog(QStringLiteral("Contacts: source '%1' [%2] → %3 contacts")
                             .arg(container.name, containerTypeName(container.type), QString::number(fetched->size())));
            } else {
                debugLog(QStringLiteral("Contacts: source '%1' fetch failed — %2")
                             .arg(container.name, fetched.error().description));
            }
        }
    }

    debugLog(QStringLiteral("Contacts: index built — %1 numbers (unified enumerated %2)").arg(index.size()).arg(enumerated));
    return index;
}

} // namespace velmo
