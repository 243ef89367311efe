#pragma once

#include "platform/calendar/calendar_store.h"
#include "platform/calendar/ical_folder_watch.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <chrono>
#include <functional>

namespace velmo {

// Calendars and reminder lists kept as iCalendar folders, the way calendar
// sync tools keep them (vdir): one folder per calendar or list under a root,
// one .ics file per item, the title in "displayname" and the colour
// (#RRGGBB) in "color". A folder's name is its identifier.
//
// A folder may hold both kinds, as calendar servers' collections do: its
// VEVENTs are the events of a calendar and its VTODOs the reminders of a list,
// both with the folder's identifier. The kinds a folder is meant for are kept
// in ".velmo-kind" ("events", "reminders", or both, one a line); as sync
// tools do not carry that file, the contents count too, and a folder with
// neither is both. Other programs on the same root tell folders apart by
// display name, so a new calendar whose title a writable folder already has
// joins that folder, and pairs of folders this store made with one title
// (older versions kept the own calendar and list apart) are merged once.
//
// The root is the one local source. Access follows the root: readable means
// full access, missing means not asked yet (asking creates it), anything else
// means denied. Parsed files are cached by path and stamp (modification and
// change time, size, inode). A file changed shortly before it was read is
// parsed again on every read, so a write within the same clock tick is not
// missed; reset() drops the folder kinds and keeps parsed files, which every
// read checks against the disk anyway.
//
// Safe to use from several threads. The caches are locked only to be read or
// swapped, never through a file read or parse, so a reader is not held by a
// folder another thread is parsing; writes (and the one-time merge of split
// folders) are serialised among themselves.
class IcalCalendarStore final : public CalendarStore
{
public:
    struct Hooks
    {
        std::function<QDateTime()> now;                 // default: system time
        std::function<QTimeZone()> timeZone;            // default: system zone
        std::function<void(const QString &)> log;       // default: qWarning
        // The timer that gathers a burst of file changes into one notice.
        IcalFolderWatch::SettleTimerFactory settleTimer; // default: a QTimer of settleInterval
    };

    static constexpr auto kindFileName = ".velmo-kind";
    static constexpr auto localSourceIdentifier = "local";
    // Files past these are skipped unread: the parser slows with the square
    // of a line's length, and no real item comes near them.
    static constexpr qint64 maxFileBytes = 64 << 20;
    static constexpr qint64 maxLineBytes = 1 << 20;
    // How long a burst of file changes may last before it is announced.
    static constexpr std::chrono::milliseconds settleInterval{500};

    explicit IcalCalendarStore(QString root, Hooks hooks = {});
    ~IcalCalendarStore() override;

    // VELMO_CALENDARS_DIR when set, else ~/.calendars.
    static QString defaultRoot();
    QString root() const { return m_root; }

    AuthorizationStatus authorizationStatus(EntityType type) const override;
    AccessAnswer requestFullAccess(EntityType type) override;
    QList<Source> sources() const override;
    QList<Calendar> calendars(EntityType type) const override;
    std::optional<Calendar> calendar(const QString &identifier) const override;
    std::optional<Calendar> calendarHolding(const QString &identifier, EntityType type) const override;
    std::optional<Calendar> defaultCalendar(EntityType type) const override;
    Outcome<Calendar> createCalendar(EntityType type, const QString &title, const QString &sourceIdentifier) override;
    std::optional<Reminder> reminder(const QString &identifier) const override;
    QList<Reminder> reminders(const ReminderQuery &query) const override;
    QList<Event> events(const QDateTime &start, const QDateTime &end, const QStringList &calendarIdentifiers) const override;
    Outcome<QString> addEvent(const NewEvent &event) override;
    Outcome<QString> addReminder(const NewReminder &reminder) override;
    std::optional<Error> updateReminder(const QString &identifier, const ReminderChange &change) override;
    void reset() override;

protected:
    // Watches the root and its folders: changes() reports what any program
    // writes there, a burst as one notice.
    void watchChanges(CalendarStoreChanges &changes) const override;

private:
    // A file's version on disk: every write moves the change time, and a file
    // renamed into place has a new inode.
    struct FileStamp
    {
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // nanoseconds
        qint64 size = -1;
        quint64 inode = 0;
        bool isFile = false;
        bool operator==(const FileStamp &) const = default;
    };
    struct CachedFile
    {
        FileStamp stamp;
        // Changed well before it was read, so a later write cannot carry the
        // same stamp; only settled files are taken from the cache.
        bool settled = false;
        bool unreadable = false;
        bool repeats = false; // holds repeating events or overrides
        QList<Event> events;
        QList<Reminder> reminders;
    };
    using FolderFiles = QList<std::pair<QString, CachedFile>>; // by file name
    struct Kinds
    {
        bool events = false;
        bool reminders = false;
        bool holds(EntityType type) const { return type == EntityType::Event ? events : reminders; }
    };
    struct FolderKind
    {
        qint64 modified = 0;
        Kinds contents;
    };
    struct LogLine
    {
        QString key;
        QString message;
    };
    // A file as parsed, with what its reading has to say: logs once per
    // version of the file, onceLogs once per run.
    struct ParsedFile
    {
        CachedFile file;
        QList<LogLine> logs;
        QList<LogLine> onceLogs;
    };
    struct Located
    {
        Reminder reminder;
        QString path;
    };

    static std::optional<FileStamp> stampOf(const QString &path);

    bool accessible() const;
    QString folderPath(const QString &identifier) const;
    // As a calendar of the type; of the kind it mostly holds without one.
    std::optional<Calendar> readCalendar(const QString &identifier, std::optional<EntityType> type = {}) const;
    QString readTitle(const QString &identifier) const;
    Kinds declaredKinds(const QString &path) const;
    Kinds kindsOf(const QString &identifier) const;
    Kinds contentKinds(const QString &identifier) const;
    std::optional<Error> declareKinds(const QString &identifier, Kinds kinds) const;
    void mergeSplitFolders() const;
    bool mergeFolder(const QString &from, const QString &into) const;
    FolderFiles loadFolder(const QString &identifier) const;
    ParsedFile parseFile(const QString &identifier, const QString &fileName, const QTimeZone &zone) const;
    std::optional<Located> locate(const QString &identifier) const;
    Outcome<Calendar> writableCalendar(const QString &identifier, EntityType type) const;
    std::optional<Error> writeFile(const QString &identifier, const QString &fileName, const QByteArray &bytes) const;
    void logOnce(const QString &key, const QString &message) const;
    // Drops the cached files, kinds and log keys of folders no longer there.
    void forgetMissingFolders(const QStringList &folders) const;
    QTimeZone userZone() const;

    QString m_root;
    Hooks m_hooks;
    // Serialises writes; taken before m_mutex, never inside it.
    mutable QRecursiveMutex m_writeMutex;
    mutable std::atomic<bool> m_merged = false;
    // Guards the members below it; held only briefly.
    mutable QMutex m_mutex;
    mutable QHash<QString, QHash<QString, CachedFile>> m_files; // folder, file name
    mutable QHash<QString, FolderKind> m_kinds;
    mutable QByteArray m_cachedZone;
    mutable QSet<QString> m_logged; // what is logged once per run
    // "folder/file" → what its current version logged, so a rewrite that is
    // still broken logs again and a deleted file's keys go with it.
    mutable QHash<QString, QSet<QString>> m_fileLogs;
};

} // namespace velmo
