#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace velmo {

// A user-defaults store: one settings file under XDG_CONFIG_HOME that keeps
// each value's kind (text, integer, double, Boolean, date, raw bytes, string
// list, list, dictionary), so a reader can ask what kind a stored value is.
//
// The standard store is "velmo/defaults.json"; a named suite (the app-group
// defaults) is "velmo/<suite>.json". Safe to call from any thread.
class DefaultsStore
{
public:
    enum class Kind { Absent, Text, Integer, Double, Boolean, Date, Data, StringList, List, Dictionary, Other };

    explicit DefaultsStore(const QString &filePath);
    ~DefaultsStore();

    DefaultsStore(const DefaultsStore &) = delete;
    DefaultsStore &operator=(const DefaultsStore &) = delete;

    // The process-wide standard store.
    static DefaultsStore &standard();
    // The process-wide store of a named suite; nullptr when the name is empty
    // or its file cannot be used.
    static DefaultsStore *suite(const QString &name);

    QString filePath() const;

    // The stored value, or an invalid QVariant when the key is absent.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
    Kind kind(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    QStringList keys() const;
    // Removes every key (tests start each case from an empty store this way).
    void clear();
    // Writes pending changes to disk and picks up changes of other processes.
    void synchronize();

    // Kind of a value as this store keeps it.
    static Kind kindOf(const QVariant &value);

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace velmo
