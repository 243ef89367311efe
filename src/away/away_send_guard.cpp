/*
 * Keeps a process-wide set of held person keys and hands out move-only holds that remove their
 * keys when destroyed. take refuses when any key for the person is already held; otherwise it
 * inserts all of that person's keys and returns a Hold that owns them. isSending tests the same
 * keys without taking them. keysOf gives a handle key and, when the contact key names someone
 * else, a contact key, so two paths that reach the same person by number or by name collide.
 */
#include "away/away_send_guard.h"

#include "away/away_service.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

AwaySendGuard::Hold::Hold(QStringList keys)
    : m_keys(std::move(keys))
{
}

// The source is left empty, so its destructor frees nothing.
AwaySendGuard::Hold::Hold(Hold &&other) noexcept
    : m_keys(std::exchange(other.m_keys, {}))
{
}

AwaySendGuard::Hold &AwaySendGuard::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        // Keys held by this object are freed before it takes over the others.
        release();
        m_keys = std::exchange(other.m_keys, {});
    }
    return *this;
}

AwaySendGuard::Hold::~Hold()
{
    release();
}

void AwaySendGuard::Hold::release()
{
    for (const QString &key : std::exchange(m_keys, {}))
        held().remove(key);
}

std::optional<AwaySendGuard::Hold> AwaySendGuard::take(const QString &handle, const QString &contactKey)
{
    if (isSending(handle, contactKey))
        return std::nullopt;
    const QStringList keys = keysOf(handle, contactKey);
    for (const QString &key : keys)
        held().insert(key);
    return Hold(keys);
}

bool AwaySendGuard::isSending(const QString &handle, const QString &contactKey)
{
    const QStringList keys = keysOf(handle, contactKey);
    return std::any_of(keys.cbegin(), keys.cend(), [](const QString &key) { return held().contains(key); });
}

QStringList AwaySendGuard::keysOf(const QString &handle, const QString &contactKey)
{
    // Numbers match however they are written; a handle with no digits keeps
    // its text, so such handles never share the empty key.
    QString person = AwayService::candidateKey(handle);
    if (person.isEmpty())
        person = handle.trimmed().toLower();
    QStringList keys{u"handle:"_s + person};
    const QString name = contactKey.trimmed().toLower();
    // A contact key that is the handle itself names no one else.
    if (!name.isEmpty() && name != handle.trimmed().toLower() && AwayService::candidateKey(contactKey) != person)
        keys.append(u"contact:"_s + name);
    return keys;
}

QSet<QString> &AwaySendGuard::held()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace velmo
