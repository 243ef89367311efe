/*
 * Keeps calendars as folders of .ics files under one root, each folder holding optional
 * displayname, color and kind files beside its items. Before reading, same-titled pairs of event
 * and reminder folders are merged once per store. Reads then list the folders and go through
 * loadFolder, which reuses parsed files whose stamps are unchanged and settled and reparses the
 * rest outside the lock. m_mutex guards the caches and logged-message keys and is held only
 * briefly; m_writeMutex orders the merge and every write. writeFile replaces item and kind files
 * whole and drops the file's cached parse.
 */
#include "platform/calendar/ical_calendar_store.h"

#include "platform/calendar/ical_items.h"
#include "platform/logging_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

constexpr auto displayNameFile = "displayname";
constexpr auto colorFile = "color";
// A kind file names these, one a line. declaredKinds compares each trimmed line with them exactly,
// so a different case or any other word counts for nothing.
constexpr auto eventsKind = "events";
constexpr auto remindersKind = "reminders";

// Reads at most the first 4096 bytes, trimmed. A missing or unreadable file gives an empty array,
// which the callers read as no title, no colour and no declared kind.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// "#RRGGBB" or "#RRGGBBAA"; anything else is no colour.
std::optional<CalendarStore::Color> parseColor(const QByteArray &text)
{
    if (!text.startsWith('#') || (text.size() != 7 && text.size() != 9))
        return std::nullopt;
    CalendarStore::Color color;
    for (int i = 1; i < text.size(); i += 2) {
        bool ok = false;
        const int value = text.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // Example: "#FF8000" gives 1.0, 0.502 and 0.0, then alpha 1.0 from below; "#FF800080"
        // keeps 0.502 as its alpha.
        color.components.append(value / 255.0);
    }
    if (color.components.size() == 3)
        color.components.append(1.0);
    return color;
}

bool isFolderIdentifier(const QString &identifier)
{
    // Accepts only a single path component that is neither hidden nor "." or "..", so
    // folderPath(identifier) names an entry directly under the root.
    return !identifier.isEmpty() && !identifier.startsWith(QLatin1Char('.')) && !identifier.contains(QLatin1Char('/'))
        && !identifier.contains(QChar(0));
}

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Files changed less than this before a read are not trusted to the cache:
// file times tick coarsely, and network file systems add clock skew.
constexpr qint64 settleNanoseconds = 2'000'000'000;

// The visible "*.ics" names of a folder in name order; whether each is a file
// is left to its stamp. Read directly: this runs on every read of every
// folder.
QStringList itemFileNames(const QString &path)
{
    QStringList names;
    DIR *folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        return names;
    while (const dirent *entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (entry->d_type != DT_DIR && !name.startsWith(QLatin1Char('.'))
            && name.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive))
            names.append(name);
    }
    ::closedir(folder);
    // The sort fixes the order in which reads meet files, and so which copy of a duplicate UID is
    // kept.
    names.sort();
    return names;
}

// The system's wall clock, which stamps the files (not the program's clock).
qint64 fileClockNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// The longest physical line: the parser's cost grows with its square.
qsizetype longestLine(const QByteArray &text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        // Example: "ab\ncde" measures 2, then 3, giving 3. A final newline adds no empty line, and
        // a carriage return counts as part of its line.
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

QString megabytes(qint64 bytes)
{
    // Example: 3,670,016 bytes give "3.5 MB".
    return QString::number(double(bytes) / (1 << 20), 'f', 1) + u" MB"_s;
}

bool overlaps(const CalendarStore::Event &event, const QDateTime &start, const QDateTime &end)
{
    // A positive span overlaps the half-open window [start, end): 10:00–11:00 against 11:00–12:00
    // is out, as its end equals the window's start. A span of zero or less counts as an instant
    // and is in only when its start lies in the window.
    if (event.end > event.start)
        return event.start < end && event.end > start;
    return event.start >= start && event.start < end;
}

} // namespace

IcalCalendarStore::IcalCalendarStore(QString root, Hooks hooks)
    : m_root(QDir::cleanPath(root))
    , m_hooks(std::move(hooks))
{
    // Each hook left unset gets the real one: the current UTC time, the system zone, a warning on
    // the platform category, and a Qt timer.
    if (!m_hooks.now)
        m_hooks.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_hooks.timeZone)
        m_hooks.timeZone = [] { return QTimeZone::systemTimeZone(); };
    if (!m_hooks.log)
        m_hooks.log = [](const QString &message) { qCWarning(lcPlatform, "%s", qPrintable(message)); };
    if (!m_hooks.settleTimer) {
        m_hooks.settleTimer = [](QObject *owner, std::function<void()> settled) -> IcalFolderWatch::SettleStarter {
            auto *timer = new QTimer(owner);
            timer->setSingleShot(true);
            timer->setInterval(settleInterval);
            QObject::connect(timer, &QTimer::timeout, owner, std::move(settled));
            // Starting only an idle timer means a burst of starts gives one settled call,
            // settleInterval after the first start, not after the last.
            return [timer] {
                if (!timer->isActive())
                    timer->start();
            };
        };
    }
}

void IcalCalendarStore::watchChanges(CalendarStoreChanges &changes) const
{
    // The watch is parented to the notice, so it is deleted with it.
    new IcalFolderWatch(m_root, m_hooks.settleTimer, &changes);
}

IcalCalendarStore::~IcalCalendarStore() = default;

std::optional<IcalCalendarStore::FileStamp> IcalCalendarStore::stampOf(const QString &path)
{
    // stat follows symbolic links. Replacing a file by rename, as writeFile does, gives a new
    // inode and change time even when the size and modification time come out equal.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp{nanoseconds(info.st_mtim), nanoseconds(info.st_ctim), qint64(info.st_size), quint64(info.st_ino),
                     S_ISREG(info.st_mode)};
}

QString IcalCalendarStore::defaultRoot()
{
    // The environment variable wins when set and non-empty; otherwise the root is ~/.calendars.
    const QString overridden = qEnvironmentVariable("VELMO_CALENDARS_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QDir::homePath() + QStringLiteral("/.calendars");
}

bool IcalCalendarStore::accessible() const
{
    const QFileInfo info(m_root);
    // Listing the folder needs read permission on it, and opening entries inside it needs execute
    // permission.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

CalendarStore::AuthorizationStatus IcalCalendarStore::authorizationStatus(EntityType) const
{
    // A missing root is NotDetermined because requestFullAccess can still create it. A root that
    // exists but cannot be listed and entered is Denied. Both kinds get the same answer.
    if (!QFileInfo::exists(m_root))
        return AuthorizationStatus::NotDetermined;
    return accessible() ? AuthorizationStatus::FullAccess : AuthorizationStatus::Denied;
}

CalendarStore::AccessAnswer IcalCalendarStore::requestFullAccess(EntityType type)
{
    // Only a missing root is created, parents included. An existing but inaccessible root answers
    // false with no error.
    if (authorizationStatus(type) == AuthorizationStatus::NotDetermined && !QDir().mkpath(m_root))
        return {false, Error{QStringLiteral("Could not create the calendars folder %1.").arg(m_root)}};
    return {accessible(), std::nullopt};
}

QList<CalendarStore::Source> IcalCalendarStore::sources() const
{
    if (!accessible())
        return {};
    // The one source, which createCalendar insists on and every calendar names.
    return {Source{QString::fromLatin1(localSourceIdentifier), QStringLiteral("Local"), SourceType::Local}};
}

QString IcalCalendarStore::folderPath(const QString &identifier) const
{
    return m_root + QLatin1Char('/') + identifier;
}

QString IcalCalendarStore::readTitle(const QString &identifier) const
{
    const QString path = folderPath(identifier);
    const QString title = QString::fromUtf8(readSmallFile(path + QLatin1Char('/') + QLatin1String(displayNameFile)));
    // Example: a displayname file holding "Work\nold" titles the folder "Work". An empty or
    // missing file leaves the identifier as the title.
    return title.isEmpty() ? identifier : title.section(QLatin1Char('\n'), 0, 0).trimmed();
}

std::optional<CalendarStore::Calendar> IcalCalendarStore::readCalendar(const QString &identifier,
                                                                       std::optional<EntityType> type) const
{
    const QString path = folderPath(identifier);
    const QFileInfo info(path);
    if (!info.isDir())
        return std::nullopt;
    // kindsOf may parse every item of the folder when its kinds are not cached.
    const Kinds kinds = kindsOf(identifier);
    if (type && !kinds.holds(*type))
        return std::nullopt;
    Calendar calendar;
    calendar.identifier = identifier;
    calendar.title = readTitle(identifier);
    calendar.color = parseColor(readSmallFile(path + QLatin1Char('/') + QLatin1String(colorFile)));
    // Without a requested type, a folder holding any events reports as a calendar of events.
    calendar.entityType = type.value_or(kinds.events ? EntityType::Event : EntityType::Reminder);
    calendar.allowsContentModifications = info.isWritable();
    calendar.sourceIdentifier = QString::fromLatin1(localSourceIdentifier);
    return calendar;
}

// The kinds the kind file names, one a line.
IcalCalendarStore::Kinds IcalCalendarStore::declaredKinds(const QString &path) const
{
    Kinds kinds;
    for (const QByteArray &word : readSmallFile(path + QLatin1Char('/') + QLatin1String(kindFileName)).split('\n')) {
        // Lines are trimmed, so CRLF endings and surrounding spaces still match. A missing file
        // declares neither kind.
        kinds.events = kinds.events || word.trimmed() == eventsKind;
        kinds.reminders = kinds.reminders || word.trimmed() == remindersKind;
    }
    return kinds;
}

IcalCalendarStore::Kinds IcalCalendarStore::kindsOf(const QString &identifier) const
{
    const Kinds declared = declaredKinds(folderPath(identifier));
    const Kinds contents = contentKinds(identifier);
    // Declared and found kinds add up, so a folder declared for events that also holds a reminder
    // answers for both. A folder with neither, such as a new one with no kind file, appears both
    // among calendars and among reminder lists.
    Kinds kinds{declared.events || contents.events, declared.reminders || contents.reminders};
    if (!kinds.events && !kinds.reminders)
        kinds = {true, true}; // nothing tells: open to both
    return kinds;
}

// Whether any readable file holds an event or a reminder, from the parsed
// files the reads use as well. Remembered until the folder changes.
IcalCalendarStore::Kinds IcalCalendarStore::contentKinds(const QString &identifier) const
{
    const QString path = folderPath(identifier);
    const auto stamp = stampOf(path);
    // A folder that cannot be stat'ed keys its entry with 0. A folder's time changes when entries
    // are added, removed or renamed in it, not when a file is rewritten in place without a rename;
    // such an edit is seen after reset or the next such change.
    const qint64 modified = stamp ? stamp->modified : 0;
    {
        const QMutexLocker locker(&m_mutex);
        const auto known = m_kinds.constFind(path);
        if (known != m_kinds.constEnd() && known->modified == modified)
            return known->contents;
    }
    // Two threads may both miss and parse the folder; each inserts the same answer.
    Kinds kinds;
    for (const auto &[name, file] : loadFolder(identifier)) {
        kinds.events = kinds.events || !file.events.isEmpty();
        kinds.reminders = kinds.reminders || !file.reminders.isEmpty();
    }
    const QMutexLocker locker(&m_mutex);
    m_kinds.insert(path, {modified, kinds});
    return kinds;
}

std::optional<CalendarStore::Error> IcalCalendarStore::declareKinds(const QString &identifier, Kinds kinds) const
{
    QByteArray text;
    if (kinds.events)
        text += QByteArray(eventsKind) + '\n';
    if (kinds.reminders)
        text += QByteArray(remindersKind) + '\n';
    {
        const QMutexLocker locker(&m_mutex);
        // The cached kinds are dropped before the write, so even a failed write leaves the next
        // read to look again.
        m_kinds.remove(folderPath(identifier));
    }
    return writeFile(identifier, QLatin1String(kindFileName), text);
}

// Older versions kept the own calendar and the own list in two folders with
// one title; readers that tell folders apart by display name then refuse the
// root. Each such pair this store made (both carry a kind file, one for each
// kind) becomes one folder holding both. Runs once per store, before any
// read: a reader on another thread waits until it is done.
void IcalCalendarStore::mergeSplitFolders() const
{
    // This fast path takes no lock. The acquire pairs with the release store in the guard, so a
    // reader that sees true also sees everything the merge stored.
    if (m_merged.load(std::memory_order_acquire))
        return;
    const QMutexLocker writing(&m_writeMutex);
    // A thread that waited for the lock finds the flag set by the first thread and returns. The
    // mutex orders the loads, so relaxed suffices.
    if (m_merged.load(std::memory_order_relaxed))
        return;
    // The flag is set whatever happens below, so a merge that fails is not tried again in this
    // store's life.
    const auto done = qScopeGuard([this] { m_merged.store(true, std::memory_order_release); });
    QHash<QString, QString> calendarsByTitle;
    QList<std::pair<QString, QString>> lists; // identifier, title
    for (const QString &name : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = folderPath(name);
        if (!isFolderIdentifier(name) || !QFileInfo(path).isWritable())
            continue;
        // Only folders declaring exactly one kind are candidates. For two calendars with one
        // title, the later name replaces the earlier in the hash.
        const Kinds declared = declaredKinds(path);
        if (declared.events && !declared.reminders)
            calendarsByTitle.insert(readTitle(name), name);
        else if (declared.reminders && !declared.events)
            lists.append({name, readTitle(name)});
    }
    for (const auto &[list, title] : std::as_const(lists)) {
        const auto calendar = calendarsByTitle.constFind(title);
        // A merged calendar leaves the map, so a second list with the same title is not poured
        // into it as well.
        if (calendar != calendarsByTitle.constEnd() && mergeFolder(list, *calendar))
            calendarsByTitle.erase(calendar);
    }
}

bool IcalCalendarStore::mergeFolder(const QString &from, const QString &into) const
{
    // The target is declared for both kinds first. If that write fails, nothing has moved and the
    // pair is left as it is.
    if (declareKinds(into, {true, true}))
        return false;
    const QString fromPath = folderPath(from);
    const QString intoPath = folderPath(into);
    if (!QFileInfo(fromPath).isDir())
        return true; // merged meanwhile by another store on the same root
    int moved = 0;
    QStringList kept;
    for (const QString &name : itemFileNames(fromPath)) {
        const QString source = fromPath + QLatin1Char('/') + name;
        const QString target = intoPath + QLatin1Char('/') + name;
        // An item is moved only when its name is free in the target; otherwise it stays where it
        // is and is reported.
        if (QFileInfo::exists(target) || !QFile::rename(source, target)) {
            // Gone meanwhile: another store on the same root moved it.
            if (QFileInfo::exists(source))
                kept.append(name);
            continue;
        }
        qCDebug(lcPlatform) << "moved" << name << "from" << from << "into" << into;
        ++moved;
    }
    {
        const QMutexLocker locker(&m_mutex);
        // m_files is keyed by identifier and m_kinds by path. Both folders are forgotten, so the
        // next read reparses what moved.
        m_files.remove(from);
        m_files.remove(into);
        m_kinds.remove(fromPath);
        m_kinds.remove(intoPath);
    }
    const QString title = readTitle(into);
    // With files left behind, the source folder keeps its metadata and stays a list of its own.
    // Returning true still takes the calendar off the title map.
    if (!kept.isEmpty()) {
        m_hooks.log(u"Calendars: “%1” is in two folders; kept %2 in %3, as %4 already holds files of those names"_s.arg(
            title, kept.join(u", "_s), from, into));
        return true;
    }
    // The three metadata files go first so rmdir can remove the folder. Any other file left in it
    // makes rmdir fail, which is only warned about.
    for (const char *name : {kindFileName, displayNameFile, colorFile})
        QFile::remove(fromPath + QLatin1Char('/') + QLatin1String(name));
    if (!QDir(m_root).rmdir(from))
        qCWarning(lcPlatform) << "could not remove the emptied folder" << fromPath;
    // A sync tool still pairs the vanished folder with its server copy until
    // it looks for collections again.
    m_hooks.log(u"Calendars: moved %1 reminders of “%2” from %3 into %4, which now holds both. If this folder is "
                u"synced with vdirsyncer, run `vdirsyncer discover` before the next sync."_s.arg(moved).arg(title, from, into));
    return true;
}

QList<CalendarStore::Calendar> IcalCalendarStore::calendars(EntityType type) const
{
    if (!accessible())
        return {};
    // The merge runs before the listing, so the listing never names a folder the merge is about to
    // empty.
    mergeSplitFolders();
    QList<Calendar> result;
    const QStringList names = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Drops the cached parses, kinds and message keys of folders no longer present.
    forgetMissingFolders(names);
    for (const QString &name : names) {
        if (!isFolderIdentifier(name))
            continue;
        // With a type given, readCalendar drops folders that do not hold that kind.
        if (std::optional<Calendar> calendar = readCalendar(name, type))
            result.append(*calendar);
    }
    return result;
}

std::optional<CalendarStore::Calendar> IcalCalendarStore::calendar(const QString &identifier) const
{
    if (!isFolderIdentifier(identifier) || !accessible())
        return std::nullopt;
    mergeSplitFolders();
    // With no type, the result reports events if the folder holds any, so calendarHolding is the
    // call that answers for one kind.
    return readCalendar(identifier);
}

std::optional<CalendarStore::Calendar> IcalCalendarStore::calendarHolding(const QString &identifier, EntityType type) const
{
    if (!isFolderIdentifier(identifier) || !accessible())
        return std::nullopt;
    mergeSplitFolders();
    return readCalendar(identifier, type);
}

std::optional<CalendarStore::Calendar> IcalCalendarStore::defaultCalendar(EntityType type) const
{
    // Returns the first writable folder of the kind, in name order.
    for (const Calendar &calendar : calendars(type)) {
        if (calendar.allowsContentModifications)
            return calendar;
    }
    return std::nullopt;
}

CalendarStore::Outcome<CalendarStore::Calendar>
IcalCalendarStore::createCalendar(EntityType type, const QString &title, const QString &sourceIdentifier)
{
    // The lock is held across the title search and the creation, so two creations of one title in
    // this store cannot both make a folder.
    const QMutexLocker writing(&m_writeMutex);
    if (sourceIdentifier != QLatin1String(localSourceIdentifier) || !accessible())
        return Error{QStringLiteral("There is no calendar source “%1”.").arg(sourceIdentifier)};
    // A second folder with a title already taken would make the root
    // unreadable to programs that tell folders apart by display name.
    for (const QString &name : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // A writable folder with the same title is joined instead: its kinds are written down with
        // the new kind added, including kinds only inferred from contents or from the open-to-both
        // default. Example: "Home", declared for events and asked for a reminder list, becomes
        // declared for both and is returned.
        if (!isFolderIdentifier(name) || readTitle(name) != title || !QFileInfo(folderPath(name)).isWritable())
            continue;
        Kinds kinds = kindsOf(name);
        (type == EntityType::Event ? kinds.events : kinds.reminders) = true;
        if (std::optional<Error> error = declareKinds(name, kinds))
            return *error;
        if (std::optional<Calendar> joined = readCalendar(name, type))
            return *joined;
    }
    // A new folder is named by an upper-case UUID. When a later write fails, the folder already
    // made stays.
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir(m_root).mkdir(identifier))
        return Error{QStringLiteral("Could not create the folder %1.").arg(folderPath(identifier))};
    const QByteArray kind = type == EntityType::Reminder ? remindersKind : eventsKind;
    if (std::optional<Error> error = writeFile(identifier, QLatin1String(kindFileName), kind + '\n'))
        return *error;
    if (std::optional<Error> error = writeFile(identifier, QLatin1String(displayNameFile), title.toUtf8() + '\n'))
        return *error;
    if (std::optional<Calendar> calendar = readCalendar(identifier, type))
        return *calendar;
    return Error{QStringLiteral("Could not read the new folder %1.").arg(folderPath(identifier))};
}

QTimeZone IcalCalendarStore::userZone() const
{
    // The zone is asked for on each read, so a change of the user's zone is noticed, and
    // loadFolder then drops the cached parses.
    return m_hooks.timeZone();
}

void IcalCalendarStore::logOnce(const QString &key, const QString &message) const
{
    {
        // The key is recorded before the message is written, and the log call runs outside the
        // lock. No method here removes keys from m_logged, so each message is logged once per
        // store.
        const QMutexLocker locker(&m_mutex);
        if (m_logged.contains(key))
            return;
        m_logged.insert(key);
    }
    m_hooks.log(message);
}

void IcalCalendarStore::forgetMissingFolders(const QStringList &folders) const
{
    const QSet<QString> present(folders.cbegin(), folders.cend());
    QSet<QString> presentPaths;
    for (const QString &folder : folders)
        presentPaths.insert(folderPath(folder));
    const QMutexLocker locker(&m_mutex);
    // m_files is keyed by identifier, m_fileLogs by "identifier/file" and so by its first section,
    // and m_kinds by full path.
    for (auto it = m_files.begin(); it != m_files.end();)
        it = present.contains(it.key()) ? std::next(it) : m_files.erase(it);
    for (auto it = m_fileLogs.begin(); it != m_fileLogs.end();)
        it = present.contains(it.key().section(QLatin1Char('/'), 0, 0)) ? std::next(it) : m_fileLogs.erase(it);
    for (auto it = m_kinds.begin(); it != m_kinds.end();)
        it = presentPaths.contains(it.key()) ? std::next(it) : m_kinds.erase(it);
}

// Touches no member but the hooks: it runs outside the lock.
IcalCalendarStore::ParsedFile IcalCalendarStore::parseFile(const QString &identifier, const QString &fileName,
                                                           const QTimeZone &zone) const
{
    ParsedFile parsed;
    CachedFile &entry = parsed.file;
    QFile file(folderPath(identifier) + QLatin1Char('/') + fileName);
    const QString shown = identifier + QLatin1Char('/') + fileName;
    const auto logForFile = [&](const QString &key, const QString &message) { parsed.logs.append({key, message}); };
    // Skipped unread past the caps: one such file must not hold up the rest.
    const auto tooLarge = [&](const QString &what) {
        entry.unreadable = true;
        // The keys carry the size, so this message is given again only when the file's size
        // differs.
        logForFile(u"large:%1"_s.arg(file.size()), u"Calendars: skipped %1 — too large to read (%2)"_s.arg(shown, what));
        return parsed;
    };
    // The size is checked before anything is read, and the line length after reading; both come
    // before parsing.
    if (file.size() > maxFileBytes)
        return tooLarge(megabytes(file.size()));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    if (const qsizetype line = longestLine(text); line > maxLineBytes)
        return tooLarge(u"a line of "_s + megabytes(line));
    const ical::ComponentPtr calendar = ical::parseCalendar(text);
    if (!calendar) {
        entry.unreadable = true;
        logForFile(u"unreadable:%1"_s.arg(text.size()),
                   QStringLiteral("Calendars: skipped %1 — not an iCalendar file").arg(shown));
        return parsed;
    }
    ical::ReadContext context{zone, identifier, {}, {}};
    entry.events = ical::readEvents(calendar.get(), context);
    entry.reminders = ical::readReminders(calendar.get(), context);
    // A file is marked as repeating when any event has rules or the text RECURRENCE-ID appears
    // anywhere in it. events() then expands such a file again for each window instead of using the
    // stored events.
    entry.repeats = text.contains("RECURRENCE-ID")
        || std::any_of(entry.events.cbegin(), entry.events.cend(), [](const Event &e) { return e.hasRecurrenceRules; });
    // An unknown zone is reported once per zone name for the store's life, not once per file.
    for (const QString &unknown : std::as_const(context.unknownZones))
        parsed.onceLogs.append(
            {QStringLiteral("zone:") + unknown,
             QStringLiteral("Calendars: unknown time zone \"%1\" in %2 — read as floating").arg(unknown, shown)});
    for (const QString &uid : std::as_const(context.eventsWithoutStart))
        logForFile(u"start:%1:%2"_s.arg(uid).arg(text.size()),
                   u"Calendars: skipped an event without a valid start in %1 (UID %2)"_s.arg(shown, uid.isEmpty() ? u"none"_s : uid));
    return parsed;
}

// The files are read and parsed outside the lock, against a copy of what was
// cached, and the folder's new entries are swapped in under it: a reader of
// other folders, or of what is cached, is not held for a whole folder's
// parse. Two threads loading one folder at once both parse it; the later
// swap keeps equal content, and each message is still logged once.
IcalCalendarStore::FolderFiles IcalCalendarStore::loadFolder(const QString &identifier) const
{
    // The zone is read once, so every file of this load is parsed in the same zone.
    const QTimeZone zone = userZone();
    QHash<QString, CachedFile> previous;
    {
        const QMutexLocker locker(&m_mutex);
        if (zone.id() != m_cachedZone) {
            // Floating times were read in the old zone.
            m_files.clear();
            m_cachedZone = zone.id();
        }
        // A copy, so the parsing below can work on it with the lock released.
        previous = m_files.value(identifier);
    }
    const QString path = folderPath(identifier);
    const QStringList names = itemFileNames(path);
    QHash<QString, CachedFile> current;
    current.reserve(names.size());
    FolderFiles result;
    result.reserve(names.size());
    QList<std::pair<QString, ParsedFile>> parsedFiles; // by file name
    // Fixed once before the loop. Example: with the clock at 11.0 s, a file changed at 10.5 s is
    // parsed but not settled, so the next load parses it again even if its stamp looks the same.
    // Once a load runs after 12.5 s, the file is settled and kept.
    const qint64 settledBefore = fileClockNow() - settleNanoseconds;
    for (const QString &name : names) {
        const std::optional<FileStamp> stamp = stampOf(path + QLatin1Char('/') + name);
        // A file gone since the listing, or not a regular file (such as a link to a folder), is
        // left out of the result and of the cache.
        if (!stamp || !stamp->isFile)
            continue;
        const auto cached = previous.constFind(name);
        CachedFile entry;
        // A cached parse is reused only when it is settled and its stamp matches; anything else is
        // parsed again.
        if (cached != previous.constEnd() && cached->settled && cached->stamp == *stamp) {
            entry = *cached;
        } else {
            ParsedFile parsed = parseFile(identifier, name, zone);
            parsed.file.stamp = *stamp;
            parsed.file.settled = stamp->changed < settledBefore;
            entry = parsed.file;
            parsedFiles.append({name, std::move(parsed)});
        }
        current.insert(name, entry);
        result.append({name, entry});
    }

    QStringList messages;
    {
        const QMutexLocker locker(&m_mutex);
        // A message this version of a file already gave stays quiet; the keys
        // of earlier versions and of deleted files are let go.
        for (const auto &[name, parsed] : std::as_const(parsedFiles)) {
            const QString shown = identifier + QLatin1Char('/') + name;
            // take removes the keys of the file's previous version, so only keys this version
            // gives again stay.
            const QSet<QString> before = m_fileLogs.take(shown);
            QSet<QString> now;
            for (const auto &[key, message] : parsed.logs) {
                // A key given twice in one file, or already given by the file's previous version,
                // is logged at most once.
                if (!before.contains(key) && !now.contains(key))
                    messages.append(message);
                now.insert(key);
            }
            if (!now.isEmpty())
                m_fileLogs.insert(shown, now);
            for (const auto &[key, message] : parsed.onceLogs) {
                if (!m_logged.contains(key)) {
                    m_logged.insert(key);
                    messages.append(message);
                }
            }
        }
        const auto known = m_files.constFind(identifier);
        // Deleted files are found against the cache as it now stands, or against this load's copy
        // when the cache was cleared meanwhile. Their keys go, so a file put back logs again.
        for (const QString &name : (known != m_files.constEnd() ? *known : previous).keys()) {
            if (!current.contains(name))
                m_fileLogs.remove(identifier + QLatin1Char('/') + name);
        }
        // Read in a zone that another read has moved on from: returned, not kept.
        if (zone.id() == m_cachedZone)
            m_files.insert(identifier, current);
    }
    for (const QString &message : std::as_const(messages))
        m_hooks.log(message);
    return result;
}

std::optional<IcalCalendarStore::Located> IcalCalendarStore::locate(const QString &identifier) const
{
    // An empty identifier matches nothing, so reminders without a UID cannot be found or updated.
    if (identifier.isEmpty())
        return std::nullopt;
    // Lists and their files are searched in name order and the first match wins. This is the same
    // copy that reminders() keeps of a duplicate UID.
    for (const Calendar &list : calendars(EntityType::Reminder)) {
        for (const auto &[name, file] : loadFolder(list.identifier)) {
            for (const Reminder &reminder : file.reminders) {
                if (reminder.identifier == identifier)
                    return Located{reminder, list.identifier + QLatin1Char('/') + name};
            }
        }
    }
    return std::nullopt;
}

std::optional<CalendarStore::Reminder> IcalCalendarStore::reminder(const QString &identifier) const
{
    if (std::optional<Located> found = locate(identifier))
        return found->reminder;
    return std::nullopt;
}

QList<CalendarStore::Reminder> IcalCalendarStore::reminders(const ReminderQuery &query) const
{
    const QTimeZone zone = userZone();
    QList<Reminder> result;
    // Reminders without a UID are never treated as duplicates.
    QHash<QString, QString> seen; // identifier → where it was first found
    seen.reserve(1024);
    for (const Calendar &list : calendars(EntityType::Reminder)) {
        for (const auto &[name, file] : loadFolder(list.identifier)) {
            const QString where = list.identifier + QLatin1Char('/') + name;
            for (const Reminder &reminder : file.reminders) {
                if (!reminder.identifier.isEmpty()) {
                    const auto first = seen.constFind(reminder.identifier);
                    if (first != seen.constEnd()) {
                        logOnce(QStringLiteral("duplicate:") + reminder.identifier,
                                QStringLiteral("Calendars: duplicate UID %1 in %2 — kept the one in %3")
                                    .arg(reminder.identifier, where, *first));
                        // A later copy is skipped whether or not the first one matched the query.
                        continue;
                    }
                    seen.insert(reminder.identifier, where);
                }
                // The query is applied after the duplicate check, in the zone read at the start.
                if (query.matches(reminder, zone))
                    result.append(reminder);
            }
        }
    }
    return result;
}

QList<CalendarStore::Event> IcalCalendarStore::events(const QDateTime &start, const QDateTime &end,
                                                      const QStringList &calendarIdentifiers) const
{
    QList<Event> result;
    QSet<QString> seen;
    for (const Calendar &calendar : calendars(EntityType::Event)) {
        // An empty list of identifiers means every event calendar.
        if (!calendarIdentifiers.isEmpty() && !calendarIdentifiers.contains(calendar.identifier))
            continue;
        for (const auto &[name, file] : loadFolder(calendar.identifier)) {
            // A file is skipped whole when any of its events carries a UID already met in this
            // read. Its UIDs still count as seen.
            bool duplicate = false;
            for (const Event &event : file.events) {
                if (event.identifier.isEmpty())
                    continue;
                if (seen.contains(event.identifier)) {
                    logOnce(QStringLiteral("duplicate:") + event.identifier,
                            QStringLiteral("Calendars: duplicate UID %1 in %2/%3 — skipped")
                                .arg(event.identifier, calendar.identifier, name));
                    duplicate = true;
                }
                seen.insert(event.identifier);
            }
            if (duplicate)
                continue;
            // Files without repeats are served from the cached events.
            if (!file.repeats) {
                for (const Event &event : file.events) {
                    if (overlaps(event, start, end))
                        result.append(event);
                }
                continue;
            }
            // A repeating file is read and parsed again from disk and expanded to the occurrences
            // inside the window. A file that cannot be opened or parsed gives nothing, silently.
            QFile source(folderPath(calendar.identifier) + QLatin1Char('/') + name);
            if (!source.open(QIODevice::ReadOnly))
                continue;
            const ical::ComponentPtr parsed = ical::parseCalendar(source.readAll());
            if (!parsed)
                continue;
            ical::ReadContext context{userZone(), calendar.identifier, {}, {}};
            result.append(ical::occurrences(parsed.get(), start, end, context));
            // Reported once per file.
            if (context.repeatsCutShort)
                logOnce(QStringLiteral("repeats:") + calendar.identifier + QLatin1Char('/') + name,
                        QStringLiteral("Calendars: %1/%2 — repeating events cut short (too many occurrences)")
                            .arg(calendar.identifier, name));
        }
    }
    return result;
}

CalendarStore::Outcome<CalendarStore::Calendar> IcalCalendarStore::writableCalendar(const QString &identifier,
                                                                                    EntityType type) const
{
    // Checked in this order: the calendar exists, it holds this kind, and it is writable. The
    // messages name the calendar's title.
    const std::optional<Calendar> target = calendar(identifier);
    if (!target)
        return Error{QStringLiteral("There is no calendar “%1”.").arg(identifier)};
    if (!calendarHolding(identifier, type))
        return Error{type == EntityType::Event ? QStringLiteral("“%1” holds reminders, not events.").arg(target->title)
                                               : QStringLiteral("“%1” holds events, not reminders.").arg(target->title)};
    if (!target->allowsContentModifications)
        return Error{QStringLiteral("“%1” is read-only.").arg(target->title)};
    return *target;
}

CalendarStore::Outcome<QString> IcalCalendarStore::addEvent(const NewEvent &event)
{
    // The lock is held so the check and the write do not interleave with another write of this
    // store, or with a merge that may move or remove the folder.
    const QMutexLocker writing(&m_writeMutex);
    if (const Outcome<Calendar> target = writableCalendar(event.calendarIdentifier, EntityType::Event); !target)
        return target.error();
    // The file is named after the UID, and the UID is returned as the new item's identifier.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const ical::ComponentPtr calendar = ical::newEventCalendar(uid, event, m_hooks.now());
    if (std::optional<Error> failed = writeFile(event.calendarIdentifier, uid + QStringLiteral(".ics"),
                                                ical::serialize(calendar.get())))
        return *failed;
    return uid;
}

CalendarStore::Outcome<QString> IcalCalendarStore::addReminder(const NewReminder &reminder)
{
    const QMutexLocker writing(&m_writeMutex);
    if (const Outcome<Calendar> target = writableCalendar(reminder.calendarIdentifier, EntityType::Reminder); !target)
        return target.error();
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const ical::ComponentPtr calendar = ical::newReminderCalendar(uid, reminder, m_hooks.now());
    if (std::optional<Error> failed = writeFile(reminder.calendarIdentifier, uid + QStringLiteral(".ics"),
                                                ical::serialize(calendar.get())))
        return *failed;
    return uid;
}

std::optional<CalendarStore::Error> IcalCalendarStore::updateReminder(const QString &identifier,
                                                                      const ReminderChange &change)
{
    const QMutexLocker writing(&m_writeMutex);
    // The lookup runs under the write lock, so no other write of this store moves the item before
    // the edit.
    const std::optional<Located> found = locate(identifier);
    if (!found)
        return Error{QStringLiteral("There is no reminder %1.").arg(identifier)};
    if (const Outcome<Calendar> target = writableCalendar(found->reminder.calendarIdentifier, EntityType::Reminder); !target)
        return target.error();
    QFile file(m_root + QLatin1Char('/') + found->path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Could not read %1: %2").arg(found->path, file.errorString())};
    // Edited line by line rather than parsed and written out again: a full
    // rewrite refolds every line and splits list values, which other
    // programs sharing the folder then misread.
    const std::optional<QByteArray> edited =
        ical::editReminder(file.readAll(), identifier, change, m_hooks.now(), userZone());
    if (!edited)
        return Error{QStringLiteral("%1 changed while it was read.").arg(found->path)};
    // The edit is parsed back before writing, so a file that would not read back is never written
    // over.
    if (!ical::parseCalendar(*edited)) {
        qCWarning(lcPlatform) << "an edit of" << found->path << "would not read back; left as it was";
        return Error{u"Could not change %1: the edited item would not read back."_s.arg(found->path)};
    }
    // The second section of "list/file" is the file name.
    return writeFile(found->reminder.calendarIdentifier, found->path.section(QLatin1Char('/'), 1), *edited);
}

std::optional<CalendarStore::Error> IcalCalendarStore::writeFile(const QString &identifier, const QString &fileName,
                                                                 const QByteArray &bytes) const
{
    // Written whole to a temporary file and renamed, so a reader never sees
    // half an item.
    QSaveFile file(folderPath(identifier) + QLatin1Char('/') + fileName);
    // A short write counts as a failure. An uncommitted QSaveFile discards its temporary file and
    // leaves the old item untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Error{QStringLiteral("Could not save %1/%2: %3").arg(identifier, fileName, file.errorString())};
    // Dropping the cached parse makes the next load reparse this file even when its new stamp
    // would pass as settled.
    const QMutexLocker locker(&m_mutex);
    auto folder = m_files.find(identifier);
    if (folder != m_files.end())
        folder->remove(fileName);
    return std::nullopt;
}

void IcalCalendarStore::reset()
{
    // Parsed files stay: every read checks each against its stamp on disk.
    const QMutexLocker locker(&m_mutex);
    // Only the kinds cache goes, so kinds found from contents are worked out again on the next
    // read.
    m_kinds.clear();
}

} // namespace velmo
