#pragma once

#include "platform/contacts/contact_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace velmo {

// An address book kept as vCard files, the way address-book sync tools keep
// one: each folder under the root holding ".vcf" files is a container (named
// by the "displayname" file in it, else by the folder), and files in the root
// itself form one more container. A readable root means access; a missing
// root means access was never set up, and asking for it does not create it.
// Files are parsed again only when they change, so reading every container
// right after reading everything costs little more than the listing.
class VcardContactStore final : public ContactStore
{
public:
    explicit VcardContactStore(QString root);

    // $VELMO_CONTACTS_DIR when set, else ~/.contacts.
    static QString defaultRoot();
    // The identifier of the container made of the files in the root.
    static QString rootContainerIdentifier();

    QString root() const { return m_root; }

    AuthorizationStatus authorizationStatus() const override;
    AccessAnswer requestAccess() override;
    Outcome<QList<Contact>> allContacts() const override;
    Outcome<QList<Container>> containers() const override;
    Outcome<QList<Contact>> contacts(const QString &containerIdentifier) const override;

private:
    struct ReadFile
    {
        QDateTime modified;
        qint64 size = 0;
        QList<Contact> contacts;
    };

    using FolderCache = QHash<QString, ReadFile>; // by file path

    // The cards of one file, read again only when it changed since the read
    // that left it in `previous`; kept in `current`.
    static std::optional<QList<Contact>> cardsOf(const QFileInfo &file, const FolderCache &previous,
                                                 FolderCache &current);

    QString m_root;
    mutable QMutex m_cacheMutex;
    // By folder path; each folder holds only the files its last read found,
    // and folders that are gone are dropped by the next full read.
    mutable QHash<QString, FolderCache> m_cache;
};

} // namespace velmo
