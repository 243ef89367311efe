#pragma once

#include "platform/contacts/contact_store.h"

#include <QMap>
#include <QMutex>

namespace velmo::test {

// An address book in memory whose every answer a test can set: the access
// status and the answer to a request, containers and their contacts, and
// failures of each read. Safe to call from any thread.
class FakeContactStore final : public ContactStore
{
public:
    void setStatus(AuthorizationStatus status);
    // A granting answer also makes the status authorized.
    void setAccessAnswer(bool grants, std::optional<Error> error = std::nullopt);
    void addContainer(const Container &container, const QList<Contact> &contacts = {});
    void addContact(const QString &containerIdentifier, const Contact &contact);
    void setEnumerateError(std::optional<Error> error);
    void setContainersError(std::optional<Error> error);
    void setContainerError(const QString &containerIdentifier, std::optional<Error> error);

    int accessRequests() const;
    // Calls of allContacts, containers and contacts together.
    int reads() const;

    AuthorizationStatus authorizationStatus() const override;
    AccessAnswer requestAccess() override;
    Outcome<QList<Contact>> allContacts() const override;
    Outcome<QList<Container>> containers() const override;
    Outcome<QList<Contact>> contacts(const QString &containerIdentifier) const override;

private:
    mutable QMutex m_mutex;
    AuthorizationStatus m_status = AuthorizationStatus::Authorized;
    AccessAnswer m_answer{true, std::nullopt};
    QList<Container> m_containers;
    QMap<QString, QList<Contact>> m_contacts;
    QMap<QString, Error> m_containerErrors;
    std::optional<Error> m_enumerateError;
    std::optional<Error> m_containersError;
    int m_accessRequests = 0;
    mutable int m_reads = 0;
};

} // namespace velmo::test
