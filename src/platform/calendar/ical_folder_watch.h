#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <functional>

namespace velmo {

class CalendarStoreChanges;

// Watches a calendar root and its calendar folders for what other programs
// (and the store itself) write, and announces each burst of changes once.
// A burst starts the settle timer; when it runs out the watch picks up new
// folders and announces. A missing root is awaited by watching its parent.
// Files are not watched one by one: items are written whole and renamed into
// place, which their folder reports.
class IcalFolderWatch final : public QObject
{
    Q_OBJECT
public:
    // Starts the settle timer unless it runs; the timer calls back when done.
    using SettleStarter = std::function<void()>;
    // Makes the settle timer, owned by owner, that calls settled when it runs out.
    using SettleTimerFactory = std::function<SettleStarter(QObject *owner, std::function<void()> settled)>;

    IcalFolderWatch(QString root, const SettleTimerFactory &makeTimer, CalendarStoreChanges *changes);

    // What is watched now, sorted: for tests.
    QStringList watchedPaths() const;

private:
    void rewatch();
    void settled();

    QString m_root;
    CalendarStoreChanges *m_changes;
    QFileSystemWatcher m_watcher;
    SettleStarter m_startSettling;
    bool m_hadRoot = false;
};

} // namespace velmo
