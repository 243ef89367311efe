/*
 * Reads an address book from vCard files in folders under a root and caches the parsed files per
 * folder. containers lists the subfolders by name, then the root when it holds cards; contacts
 * checks an identifier, reads each file through cardsOf and replaces that folder's cache with what
 * it found; allContacts first drops cache entries of vanished folders, then calls contacts for
 * each container in listing order. The mutex guards only the map, so two reads of one folder may
 * parse at once and the later insert wins.
 */
#include "platform/contacts/vcard_contact_store.h"

#include "platform/contacts/vcard_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

namespace velmo {

namespace {

const QStringList cardFilters{QStringLiteral("*.vcf")};
constexpr QDir::Filters cardFiles = QDir::Files;

bool isReadableFolder(const QFileInfo &info)
{
    // On Unix-like systems a folder without execute permission cannot be entered, so readable
    // alone is not enough.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

ContactStore::Error unreadableFolder(const QString &path)
{
    return {QStringLiteral("The folder “%1” cannot be read.").arg(QDir::toNativeSeparators(path))};
}

// The first line of the folder's "displayname" file, else the folder's name.
QString containerName(const QString &folder)
{
    QFile file(folder + QStringLiteral("/displayname"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromUtf8(file.readLine()).trimmed();
        // A blank first line falls back to the folder name as well.
        if (!name.isEmpty())
            return name;
    }
    return QFileInfo(folder).fileName();
}

bool holdsCards(const QString &folder)
{
    QDir dir(folder, QString(), QDir::Name, cardFiles);
    dir.setNameFilters(cardFilters);
    return !dir.isEmpty();
}

} // namespace

VcardContactStore::VcardContactStore(QString root)
    : m_root(QDir::cleanPath(std::move(root)))
{
}

QString VcardContactStore::defaultRoot()
{
    const QString configured = qEnvironmentVariable("VELMO_CONTACTS_DIR");
    if (!configured.isEmpty())
        return configured;
    return QDir::homePath() + QStringLiteral("/.contacts");
}

QString VcardContactStore::rootContainerIdentifier()
{
    return QStringLiteral(".");
}

ContactStore::AuthorizationStatus VcardContactStore::authorizationStatus() const
{
    const QFileInfo info(m_root);
    // exists() follows links, so a dangling link is not taken for a missing root; it fails
    // isReadableFolder and reads as Denied.
    if (!info.exists() && !info.isSymLink())
        return AuthorizationStatus::NotDetermined;
    return isReadableFolder(info) ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
}

ContactStore::AccessAnswer VcardContactStore::requestAccess()
{
    // Nothing to ask: access is whatever the file system grants.
    return {authorizationStatus() == AuthorizationStatus::Authorized, std::nullopt};
}

ContactStore::Outcome<QList<ContactStore::Container>> VcardContactStore::containers() const
{
    if (!isReadableFolder(QFileInfo(m_root)))
        return unreadableFolder(m_root);
    QList<Container> found;
    const QDir root(m_root);
    // Dot entries are left out; identifiers are the bare folder names, which contacts joins back
    // onto the root.
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders)
        found.append({folder, containerName(root.filePath(folder)), ContainerType::Local});
    // The root container comes after every subfolder and only when the root itself has at least
    // one ".vcf" file.
    if (holdsCards(m_root))
        found.append({rootContainerIdentifier(), containerName(m_root), ContainerType::Local});
    return found;
}

ContactStore::Outcome<QList<ContactStore::Contact>> VcardContactStore::contacts(const QString &containerIdentifier) const
{
    // Only a folder directly under the root names a container.
    const bool isRoot = containerIdentifier == rootContainerIdentifier();
    // Empty names, any slash and ".." are refused so the joined path is always one folder below
    // the root; "." is taken only as the root container.
    if (!isRoot && (containerIdentifier.isEmpty() || containerIdentifier.contains(u'/') || containerIdentifier == QLatin1String("..")))
        return Error{QStringLiteral("No container “%1”.").arg(containerIdentifier)};
    const QString folder = isRoot ? m_root : m_root + u'/' + containerIdentifier;
    if (!isReadableFolder(QFileInfo(folder)))
        return unreadableFolder(folder);

    QDir dir(folder, QString(), QDir::Name, cardFiles);
    dir.setNameFilters(cardFilters);
    // The cache is copied out under the lock so that parsing runs without holding it.
    FolderCache previous;
    {
        const QMutexLocker lock(&m_cacheMutex);
        previous = m_cache.value(folder);
    }
    FolderCache current;
    QList<Contact> found;
    const QFileInfoList files = dir.entryInfoList();
    for (const QFileInfo &file : files) {
        // One unreadable file fails the whole container, and the return comes before the insert,
        // so that folder's earlier cache stays as it was.
        std::optional<QList<Contact>> cards = cardsOf(file, previous, current);
        if (!cards)
            return Error{QStringLiteral("The file “%1” cannot be read.").arg(QDir::toNativeSeparators(file.filePath()))};
        found.append(std::move(*cards));
    }
    // Only the files found now: a deleted file's cards must not come back
    // for a new file that happens to share its name, time and size.
    const QMutexLocker lock(&m_cacheMutex);
    m_cache.insert(folder, std::move(current));
    return found;
}

std::optional<QList<ContactStore::Contact>> VcardContactStore::cardsOf(const QFileInfo &file,
                                                                       const FolderCache &previous, FolderCache &current)
{
    const QString path = file.filePath();
    const QDateTime modified = file.lastModified();
    const qint64 size = file.size();
    const auto cached = previous.constFind(path);
    // A file is parsed again when its modification time or size differs; either way its entry goes
    // into current, so current holds just the files listed now.
    if (cached != previous.cend() && cached->modified == modified && cached->size == size) {
        current.insert(path, *cached);
        return cached->contacts;
    }
    QFile reader(path);
    // A failed open yields none, which contacts turns into an error naming the file.
    if (!reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QList<Contact> cards = VcardReader::read(reader.readAll());
    current.insert(path, {modified, size, cards});
    return cards;
}

ContactStore::Outcome<QList<ContactStore::Contact>> VcardContactStore::allContacts() const
{
    const Outcome<QList<Container>> listed = containers();
    if (!listed)
        return listed.error();
    {
        // Folders that are gone take their cached files with them.
        QSet<QString> folders;
        for (const Container &container : listed.value())
            folders.insert(container.identifier == rootContainerIdentifier() ? m_root : m_root + u'/' + container.identifier);
        const QMutexLocker lock(&m_cacheMutex);
        for (auto it = m_cache.begin(); it != m_cache.end();)
            it = folders.contains(it.key()) ? std::next(it) : m_cache.erase(it);
    }
    QList<Contact> found;
    for (const Container &container : listed.value()) {
        Outcome<QList<Contact>> fetched = contacts(container.identifier);
        if (!fetched)
            return fetched.error();
        // Contacts are gathered container by container in listing order, subfolders by name and
        // the root last; the first failing container ends the call.
        found.append(std::move(fetched).value());
    }
    return found;
}

} // namespace velmo
