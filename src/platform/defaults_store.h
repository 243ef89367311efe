#pragma once

#include "foundation/result.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace velmo {

// A user-defaults store: one settings file under XDG_CONFIG_HOME that keeps
// each value's kind (text, integer, double, Boolean, date, raw bytes, string
// list, list, dictionary), so a reader can ask what kind a stored value is.
//
// The standard store is "velmo/defaults.json"; a named suite (the app-group
// defaults) is "velmo/<suite>.json"; a process may keep both in a folder of
// its own instead (useFolder). Safe to call from any thread.
//
// Changes are written to disk on the main thread about a second after the
// first unsaved change (and at exit), never once per call: the debug log
// alone changes a value hundreds of times per scan, from several threads.
// A write that fails is kept as writeFailure until one succeeds.
class DefaultsStore : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Absent, Text, Integer, Double, Boolean, Date, Data, StringList, List, Dictionary, Other };

    explicit DefaultsStore(const QString &filePath);
    ~DefaultsStore();

    // The process-wide standard store.
    static DefaultsStore &standard();
    // The process-wide store of a named suite; nullptr when the name is empty
    // or its file cannot be used.
    static DefaultsStore *suite(const QString &name);

    // The folder of the process-wide stores' files: "velmo" under
    // XDG_CONFIG_HOME unless useFolder chose another.
    static QString folder();
    // Keeps the process-wide stores' files in path. Only before the first of
    // them opens: false, and nothing changes, once one has, so that one run
    // never reads one file and writes another.
    static bool useFolder(const QString &path);

    QString filePath() const;

    // The stored value, or an invalid QVariant when the key is absent.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
    Kind kind(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    // Changes the value under key as one step for every other caller: change
    // gets the stored value (invalid when absent) as the store's only copy,
    // so a large value is changed in place rather than copied, and what it
    // holds afterwards is stored (an invalid value removes the key).
    void modify(const QString &key, const std::function<void(QVariant &)> &change);
    void remove(const QString &key);
    // Adds item to the end of the list of texts under key (a value of any
    // other kind is replaced) and keeps its newest capacity items. Several
    // processes may append to one key: each write puts this store's new
    // items after the items the file holds by then, so no process erases
    // another's. A whole-value change of the key since the last write (set,
    // modify, remove) is written as it is instead.
    void append(const QString &key, const QString &item, qsizetype capacity);
    QStringList keys() const;
    // Removes every key (tests start each case from an empty store this way).
    void clear();
    // Writes pending changes to disk and picks up changes of other processes.
    // Fails, naming the file, when the file could not be written; the
    // changes stay in memory and the next write tries them again. The first
    // failure and the first write after one are logged.
    //
    // Every process writes the file under one lock (see append), so that no
    // merge of appended items brings back what another's whole-value change
    // took out. The lock is tried briefly, never while other threads are kept
    // from the store: while another process holds it, this fails saying so
    // (writeFailure stays as it was) and a later flush writes the changes,
    // in the order they were made. A holder that keeps the lock through
    // appendLockTries tries and appendLockWait is taken to be stopped, and
    // the write goes ahead without it.
    Result<void, QString> synchronize();
    // Why the last write of the file failed; empty once one succeeded.
    QString writeFailure() const;

Q_SIGNALS:
    // The file could not be written (failure says why), or could be again
    // (failure is empty). Emitted by the thread that wrote.
    void writeFailureChanged(const QString &failure);

public:
    // Kind of a value as this store keeps it.
    static Kind kindOf(const QVariant &value);
    // The texts a stored list holds; none when it holds anything else.
    static QStringList textsOf(const QVariant &value);

    // The values a store file holds; none when its bytes are not a JSON
    // object (a blank file holds no values).
    static std::optional<QVariantMap> decodeFile(const QByteArray &bytes);
    // The file's bytes for these values.
    static QByteArray encodeFile(const QVariantMap &values);

    // How long changes wait before they are written.
    static constexpr std::chrono::milliseconds flushDelay{1000};
    // How long one write waits for another process's write to finish.
    static constexpr std::chrono::milliseconds appendLockTry{100};
    // How long, and through how many tries, the lock may stay taken before a
    // write goes ahead without it.
    static constexpr std::chrono::milliseconds appendLockWait{10000};
    static constexpr int appendLockTries = 3;

private:
    class Settings;

    // What a write does while another process holds the append lock.
    enum class WhenLockTaken { tryLater, writeAnyway };

    Result<void, QString> write(WhenLockTaken whenTaken);
    void scheduleFlush();
    // Stores value under key, or removes the key for an invalid or null
    // value; the caller holds m_mutex.
    void putLocked(const QString &key, const QVariant &value);
    // A whole value was given to key; the caller holds m_mutex.
    void replacedLocked(const QString &key);
    // Puts the appended items after the file's lists; the caller holds
    // m_mutex and the append lock (or has given up on it).
    void joinAppendedLocked();

    mutable QMutex m_mutex;
    std::unique_ptr<Settings> m_settings;
    std::atomic<bool> m_flushScheduled{false};
    // Why the last write failed; guarded by m_mutex.
    QString m_writeFailure;
    // Items appended since the last write, by key, and the keys given a
    // whole value since then; guarded by m_mutex.
    struct Appended
    {
        QStringList items;
        qsizetype capacity = 0;
    };
    QHash<QString, Appended> m_appended;
    QSet<QString> m_replaced;
    // Since when, and through how many tries, another process has held the
    // append lock; guarded by m_mutex.
    QElapsedTimer m_lockTakenSince;
    int m_lockTakenTries = 0;
    // Writes go ahead without the lock until it is had again.
    bool m_lockGivenUp = false;
    // Lets a pending flush see that its store is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>();
};

} // namespace velmo
