/*
 * Keeps a QFileSystemWatcher on the calendar root and on each folder directly under it. While the
 * root is missing, it watches the nearest existing ancestor instead. Every directory or file
 * signal only starts the settle timer. When the timer runs out, settled() recomputes the watched
 * set, so folders created or removed during the burst are picked up, and then announces once
 * through the shared CalendarStoreChanges. The watch is a child of that changes object and is
 * destroyed with it.
 */
#include "platform/calendar/ical_folder_watch.h"

#include "platform/calendar/calendar_store_changes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace velmo {

IcalFolderWatch::IcalFolderWatch(QString root, const SettleTimerFactory &makeTimer, CalendarStoreChanges *changes)
    : QObject(changes)
    , m_root(std::move(root))
    , m_changes(changes)
    , m_watcher(this)
    , m_startSettling(makeTimer(this, [this] { settled(); }))
{
    // However many signals a burst brings, they only start or keep the settle timer; nothing is
    // announced until it runs out.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_startSettling(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_startSettling(); });
    rewatch();
}

QStringList IcalFolderWatch::watchedPaths() const
{
    QStringList paths = m_watcher.directories() + m_watcher.files();
    std::sort(paths.begin(), paths.end());
    return paths;
}

void IcalFolderWatch::rewatch()
{
    QStringList wanted;
    // Remembered so that settled() can compare whether the root existed before and after a burst.
    m_hadRoot = QFileInfo(m_root).isDir();
    if (m_hadRoot) {
        wanted.append(m_root);
        const QDir root(m_root);
        const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &folder : folders)
            wanted.append(root.filePath(folder));
    } else {
        // Asking for access creates the root; its parent reports that.
        QString parent = QFileInfo(m_root).absolutePath();
        // Climbs to the nearest existing ancestor, stopping at the filesystem root, so a root
        // several levels deep that does not exist yet is still noticed when its parents appear.
        while (!QFileInfo(parent).isDir() && parent != QDir::rootPath())
            parent = QFileInfo(parent).absolutePath();
        wanted.append(parent);
    }
    // Only the difference against what is watched now is applied, so paths that stay wanted are
    // neither removed nor added again.
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    QStringList added;
    for (const QString &path : std::as_const(wanted)) {
        if (!watched.contains(path))
            added.append(path);
    }
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

void IcalFolderWatch::settled()
{
    // Read before rewatch() overwrites it, so a root that has just appeared or just vanished still
    // leads to an announcement.
    const bool hadRoot = m_hadRoot;
    rewatch();
    // Changes beside a root that is still missing are none of the store's.
    if (hadRoot || m_hadRoot)
        m_changes->announce();
}

} // namespace velmo
