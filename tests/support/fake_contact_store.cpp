/*
 * Holds an in-memory address book for tests: setters fill in the status, the access answer,
 * containers with their contacts and per-read failures, and the ContactStore reads answer from
 * that state. Every method takes the one mutex first, so a test thread and the code under test may
 * interleave calls. Access requests and reads are counted, including reads that then fail.
 */
#include "fake_contact_store.h"

#include <QMutexLocker>

namespace velmo::test {

void FakeContactStore::setStatus(AuthorizationStatus status)
{
    const QMutexLocker lock(&m_mutex);
    m_status = status;
}

void FakeContactStore::setAccessAnswer(bool grants, std::optional<Error> error)
{
    const QMutexLocker lock(&m_mutex);
    m_answer = {grants, std::move(error)};
}

void FakeContactStore::addContainer(const Container &container, const QList<Contact> &contacts)
{
    const QMutexLocker lock(&m_mutex);
    m_containers.append(container);
    // Replaces any contacts stored under this identifier but appends the container again, so
    // adding one identifier twice lists it twice in containers() and its contacts twice in
    // allContacts().
    m_contacts[container.identifier] = contacts;
}

void FakeContactStore::addContact(const QString &containerIdentifier, const Contact &contact)
{
    const QMutexLocker lock(&m_mutex);
    // Contacts may be added under an identifier with no container; allContacts() skips them, but
    // contacts(identifier) still returns them.
    m_contacts[containerIdentifier].append(contact);
}

void FakeContactStore::setEnumerateError(std::optional<Error> error)
{
    const QMutexLocker lock(&m_mutex);
    m_enumerateError = std::move(error);
}

void FakeContactStore::setContainersError(std::optional<Error> error)
{
    const QMutexLocker lock(&m_mutex);
    m_containersError = std::move(error);
}

void FakeContactStore::setContainerError(const QString &containerIdentifier, std::optional<Error> error)
{
    const QMutexLocker lock(&m_mutex);
    if (error)
        m_containerErrors.insert(containerIdentifier, *error);
    else
        m_containerErrors.remove(containerIdentifier);
}

int FakeContactStore::accessRequests() const
{
    const QMutexLocker lock(&m_mutex);
    return m_accessRequests;
}

int FakeContactStore::reads() const
{
    const QMutexLocker lock(&m_mutex);
    return m_reads;
}

ContactStore::AuthorizationStatus FakeContactStore::authorizationStatus() const
{
    const QMutexLocker lock(&m_mutex);
    return m_status;
}

ContactStore::AccessAnswer FakeContactStore::requestAccess()
{
    const QMutexLocker lock(&m_mutex);
    ++m_accessRequests;
    // A grant without error authorizes; a refusal, or a grant carrying an error, only moves
    // NotDetermined to Denied and leaves any other status as it was.
    if (m_answer.granted && !m_answer.error)
        m_status = AuthorizationStatus::Authorized;
    else if (m_status == AuthorizationStatus::NotDetermined)
        m_status = AuthorizationStatus::Denied;
    return m_answer;
}

ContactStore::Outcome<QList<ContactStore::Contact>> FakeContactStore::allContacts() const
{
    const QMutexLocker lock(&m_mutex);
    ++m_reads;
    if (m_enumerateError)
        return *m_enumerateError;
    QList<Contact> everyone;
    // Contacts come in container order; a container with no stored list adds nothing.
    for (const Container &container : m_containers)
        everyone.append(m_contacts.value(container.identifier));
    return everyone;
}

ContactStore::Outcome<QList<ContactStore::Container>> FakeContactStore::containers() const
{
    const QMutexLocker lock(&m_mutex);
    ++m_reads;
    if (m_containersError)
        return *m_containersError;
    return m_containers;
}

ContactStore::Outcome<QList<ContactStore::Contact>> FakeContactStore::contacts(const QString &containerIdentifier) const
{
    const QMutexLocker lock(&m_mutex);
    ++m_reads;
    // A container failure takes precedence over stored contacts; an unknown identifier with no
    // failure gives an empty list, not an error.
    if (m_containerErrors.contains(containerIdentifier))
        return m_containerErrors.value(containerIdentifier);
    return m_contacts.value(containerIdentifier);
}

} // namespace velmo::test
