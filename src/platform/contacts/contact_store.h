#pragma once

#include "foundation/result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo {

// The user's address book: what the program reads of it to name people,
// whatever keeps it on disk. Implementations are safe to call from any thread.
class ContactStore
{
public:
    // Values outside the named ones may come from a platform and are passed
    // through as they are.
    enum class AuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    // Where a container's contacts come from; the numbers are the platform's own.
    enum class ContainerType : int { Unassigned = 0, Local = 1, Exchange = 2, CardDAV = 3 };

    struct Error
    {
        QString description;
        bool operator==(const Error &) const = default;
    };

    // The fields the program reads of a contact.
    struct Contact
    {
        QString givenName;
        QString familyName;
        QString organizationName;
        QStringList phoneNumbers; // as written, in the card's order
        bool operator==(const Contact &) const = default;
    };

    struct Container
    {
        QString identifier;
        QString name;
        ContainerType type = ContainerType::Local;
        bool operator==(const Container &) const = default;
    };

    struct AccessAnswer
    {
        bool granted = false;
        std::optional<Error> error;
    };

    // The value, or the store's error in its place.
    template<typename T>
    using Outcome = Result<T, Error>;

    virtual ~ContactStore() = default;

    virtual AuthorizationStatus authorizationStatus() const = 0;
    // Asks for access; may change what authorizationStatus answers.
    virtual AccessAnswer requestAccess() = 0;

    // Every contact of every container, in a stable order.
    virtual Outcome<QList<Contact>> allContacts() const = 0;
    virtual Outcome<QList<Container>> containers() const = 0;
    virtual Outcome<QList<Contact>> contacts(const QString &containerIdentifier) const = 0;

    // A new store over the user's own address book.
    static std::shared_ptr<ContactStore> makeDefault();
};

} // namespace velmo
