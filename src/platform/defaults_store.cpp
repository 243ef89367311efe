#include "platform/defaults_store.h"

#include "platform/chosen_once.h"
#include "platform/logging_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Values are written as JSON with a tag wherever JSON alone would lose the
// kind: integers as decimal text (all 64 bits), doubles, dates, bytes, lists.
QJsonValue encodeValue(const QVariant &value)
{
    switch (DefaultsStore::kindOf(value)) {
    case DefaultsStore::Kind::Boolean:
        return value.toBool();
    case DefaultsStore::Kind::Text:
        return value.toString();
    case DefaultsStore::Kind::Integer:
        if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong
            || value.typeId() == QMetaType::UInt)
            return QJsonObject{{"uint", QString::number(value.toULongLong())}};
        return QJsonObject{{"int", QString::number(value.toLongLong())}};
    case DefaultsStore::Kind::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            return QJsonObject{{"double", d}};
        return QJsonObject{{"double", QString::number(d)}};
    }
    case DefaultsStore::Kind::Date:
        return QJsonObject{{"date", value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case DefaultsStore::Kind::Data:
        return QJsonObject{{"data", QString::fromLatin1(value.toByteArray().toBase64())}};
    case DefaultsStore::Kind::StringList:
        return QJsonObject{{"stringList", QJsonArray::fromStringList(value.toStringList())}};
    case DefaultsStore::Kind::List: {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(encodeValue(item));
        return QJsonObject{{"array", array}};
    }
    case DefaultsStore::Kind::Dictionary: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encodeValue(it.value()));
        return QJsonObject{{"dictionary", object}};
    }
    case DefaultsStore::Kind::Absent:
    case DefaultsStore::Kind::Other:
        break;
    }
    return QJsonValue::Null;
}

QVariant decodeValue(const QJsonValue &json)
{
    if (json.isBool())
        return json.toBool();
    if (json.isString())
        return json.toString();
    if (json.isDouble())
        return json.toDouble();
    if (json.isArray()) {
        QVariantList list;
        for (const QJsonValue &item : json.toArray())
            list.append(decodeValue(item));
        return list;
    }
    if (!json.isObject())
        return {};
    const QJsonObject object = json.toObject();
    if (object.size() != 1)
        return {};
    const QString tag = object.begin().key();
    const QJsonValue inner = object.begin().value();
    if (tag == QLatin1String("int"))
        return inner.toString().toLongLong();
    if (tag == QLatin1String("uint"))
        return inner.toString().toULongLong();
    if (tag == QLatin1String("double"))
        return inner.isString() ? inner.toString().toDouble() : inner.toDouble();
    if (tag == QLatin1String("date"))
        return QDateTime::fromString(inner.toString(), Qt::ISODateWithMs);
    if (tag == QLatin1String("data"))
        return QByteArray::fromBase64(inner.toString().toLatin1());
    if (tag == QLatin1String("stringList")) {
        QStringList list;
        for (const QJsonValue &item : inner.toArray())
            list.append(item.toString());
        return list;
    }
    if (tag == QLatin1String("array"))
        return decodeValue(inner.toArray());
    if (tag == QLatin1String("dictionary")) {
        QVariantMap map;
        const QJsonObject entries = inner.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            map.insert(it.key(), decodeValue(it.value()));
        return map;
    }
    return {};
}

bool readJsonFile(QIODevice &device, QSettings::SettingsMap &map)
{
    std::optional<QVariantMap> values = DefaultsStore::decodeFile(device.readAll());
    if (!values)
        return false;
    map = std::move(*values);
    return true;
}

bool writeJsonFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    return device.write(DefaultsStore::encodeFile(map)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJsonFile, writeJsonFile);
    return format;
}

// A file that does not parse would be read as empty and overwritten by the
// first change, losing every setting and queue in it: it is moved aside
// first, so the store starts empty and the old text stays for recovery.
void setAsideIfUnreadable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QSettings::SettingsMap ignored;
    if (readJsonFile(file, ignored))
        return;
    file.close();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmsszzz'Z'"_s);
    QString aside = path + u".corrupt-"_s + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + u".corrupt-"_s + stamp + u'-' + QString::number(n);
    if (QFile::rename(path, aside))
        qCWarning(lcPlatform) << "settings file" << path << "does not parse; moved it to" << aside
                              << "and started with empty settings";
    else
        qCWarning(lcPlatform) << "settings file" << path << "does not parse and could not be moved aside";
}

void keepNewest(QStringList &items, qsizetype count)
{
    if (items.size() > count)
        items.remove(0, items.size() - std::max<qsizetype>(count, 0));
}

QString configDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velmo");
}

// The folder DefaultsStore::useFolder chose; fixed once a process-wide store
// has been opened.
ChosenOnce &processFolder()
{
    static ChosenOnce folder(configDirectory);
    return folder;
}

// The folder of a process-wide store about to be opened.
QString openingFolder()
{
    return processFolder().use();
}

} // namespace

// QSettings writes itself from an event it posts to its own thread after each
// change. That event arrives outside our lock, on whichever thread first
// touched the store (possibly a pool thread without an event loop, where it
// never arrives), so it is swallowed here and the store flushes on its own.
class DefaultsStore::Settings final : public QSettings
{
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

DefaultsStore::DefaultsStore(const QString &filePath)
{
    setAsideIfUnreadable(filePath);
    m_settings = std::make_unique<Settings>(filePath, jsonFormat());
}

DefaultsStore::~DefaultsStore()
{
    // No flush comes after this one: a lock another process keeps is not
    // waited out, and what is pending is written without it.
    write(WhenLockTaken::writeAnyway);
    QMutexLocker locker(&m_mutex);
    m_settings.reset();
}

DefaultsStore &DefaultsStore::standard()
{
    static DefaultsStore store(openingFolder() + QStringLiteral("/defaults.json"));
    return store;
}

QString DefaultsStore::folder()
{
    return processFolder().value();
}

bool DefaultsStore::useFolder(const QString &path)
{
    return processFolder().choose(path);
}

DefaultsStore *DefaultsStore::suite(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return nullptr;
    static QMutex mutex;
    // Live for the whole run; destroyed at exit, which writes what is pending.
    static std::map<QString, std::unique_ptr<DefaultsStore>> suites;
    QMutexLocker locker(&mutex);
    std::unique_ptr<DefaultsStore> &store = suites[name];
    if (!store)
        store = std::make_unique<DefaultsStore>(openingFolder() + QLatin1Char('/') + name + QStringLiteral(".json"));
    return store.get();
}

QString DefaultsStore::filePath() const
{
    QMutexLocker locker(&m_mutex);
    return m_settings->fileName();
}

QVariant DefaultsStore::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_settings->value(key);
}

bool DefaultsStore::contains(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_settings->contains(key);
}

DefaultsStore::Kind DefaultsStore::kind(const QString &key) const
{
    return kindOf(value(key));
}

void DefaultsStore::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_mutex);
    putLocked(key, value);
    replacedLocked(key);
    locker.unlock();
    scheduleFlush();
}

void DefaultsStore::modify(const QString &key, const std::function<void(QVariant &)> &change)
{
    QMutexLocker locker(&m_mutex);
    QVariant value = m_settings->value(key);
    // Without the settings' own copy, the value's data is shared with no one.
    m_settings->remove(key);
    {
        // Put back even when change throws, so the key is never lost.
        const auto putBack = qScopeGuard([&] {
            putLocked(key, value);
            replacedLocked(key);
        });
        change(value);
    }
    locker.unlock();
    scheduleFlush();
}

void DefaultsStore::putLocked(const QString &key, const QVariant &value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        m_settings->remove(key);
    else
        m_settings->setValue(key, value);
}

void DefaultsStore::remove(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    m_settings->remove(key);
    replacedLocked(key);
    locker.unlock();
    scheduleFlush();
}

void DefaultsStore::append(const QString &key, const QString &item, qsizetype capacity)
{
    QMutexLocker locker(&m_mutex);
    // Changed in place, as modify does: the list may be long and appended
    // to thousands of times a minute.
    QVariant value = m_settings->value(key);
    m_settings->remove(key);
    if (value.typeId() != QMetaType::QStringList)
        value = textsOf(value);
    auto &items = *static_cast<QStringList *>(value.data());
    keepNewest(items, capacity - 1);
    items.append(item);
    putLocked(key, value);
    if (!m_replaced.contains(key)) {
        Appended &appended = m_appended[key];
        appended.capacity = capacity;
        keepNewest(appended.items, capacity - 1);
        appended.items.append(item);
    }
    locker.unlock();
    scheduleFlush();
}

void DefaultsStore::replacedLocked(const QString &key)
{
    m_appended.remove(key);
    m_replaced.insert(key);
}

void DefaultsStore::joinAppendedLocked()
{
    if (m_appended.isEmpty())
        return;
    QFile file(m_settings->fileName());
    std::optional<QVariantMap> onDisk = QVariantMap();
    if (file.exists())
        onDisk = file.open(QIODevice::ReadOnly) ? decodeFile(file.readAll()) : std::nullopt;
    // A file that cannot be read (the write then fails too) or does not
    // parse gets the lists as they are in memory.
    if (!onDisk)
        return;
    for (auto it = m_appended.cbegin(); it != m_appended.cend(); ++it) {
        QStringList items = textsOf(onDisk->value(it.key()));
        items += it->items;
        keepNewest(items, it->capacity);
        putLocked(it.key(), items);
    }
}

void DefaultsStore::scheduleFlush()
{
    // Without an application object nothing can wait on a timer; the store
    // is then written by synchronize() or when it is destroyed at exit.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || m_flushScheduled.exchange(true))
        return;
    const std::weak_ptr<int> alive = m_lifetime;
    QMetaObject::invokeMethod(
        app,
        [this, app, alive] {
            QTimer::singleShot(flushDelay, app, [this, alive] {
                if (alive.expired())
                    return;
                m_flushScheduled = false;
                synchronize();
            });
        },
        Qt::QueuedConnection);
}

QStringList DefaultsStore::keys() const
{
    QMutexLocker locker(&m_mutex);
    return m_settings->allKeys();
}

void DefaultsStore::clear()
{
    QMutexLocker locker(&m_mutex);
    m_settings->clear();
    m_settings->sync();
    m_appended.clear();
    m_replaced.clear();
}

Result<void, QString> DefaultsStore::synchronize()
{
    return write(WhenLockTaken::tryLater);
}

Result<void, QString> DefaultsStore::write(WhenLockTaken whenTaken)
{
    QMutexLocker locker(&m_mutex);
    const QString path = m_settings->fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Every process writes under this lock, so none writes between another's
    // read of the file and its write: a merge of appended items cannot bring
    // back what a whole-value change (a cleared log) took out. Reading
    // alone needs no lock.
    std::unique_ptr<QLockFile> appendLock;
    if (!m_appended.isEmpty() || !m_replaced.isEmpty()) {
        appendLock = std::make_unique<QLockFile>(path + u".append.lock"_s);
        // A holder that is gone leaves its lock to the next writer; one
        // that is alive but stopped is outwaited below, not by the lock's age.
        appendLock->setStaleLockTime(0);
        // Tried without the mutex: a holder stopped mid-write (a suspended
        // second launch) must not stop this process's reads, writes and log
        // lines on every thread.
        locker.unlock();
        const bool locked = appendLock->tryLock(appendLockTry);
        locker.relock();
        if (locked) {
            m_lockTakenTries = 0;
            m_lockTakenSince.invalidate();
            m_lockGivenUp = false;
        } else if (appendLock->error() == QLockFile::LockFailedError) {
            if (!m_lockTakenSince.isValid())
                m_lockTakenSince.start();
            ++m_lockTakenTries;
            const bool outwaited = m_lockTakenTries >= appendLockTries
                                   && m_lockTakenSince.hasExpired(appendLockWait.count());
            if (whenTaken == WhenLockTaken::tryLater && !outwaited) {
                locker.unlock();
                scheduleFlush();
                return Result<void, QString>::failure(u"another process is writing the settings file "_s + path
                                                      + u"; the changes are written with a later flush"_s);
            }
            if (!std::exchange(m_lockGivenUp, true))
                qCWarning(lcPlatform) << "another process holds" << appendLock->fileName()
                                      << "too long; writing without it";
        }
        // A lock that cannot be made at all (an unwritable folder) is gone
        // without: the write then fails and says so.
    }
    joinAppendedLocked();
    if (m_settings->status() == QSettings::NoError) {
        m_settings->sync();
    } else {
        // A settings object keeps its first error for good. A new one over
        // the same file shares the old one's values and unsaved changes,
        // writes them as it opens, and reports that attempt alone.
        m_settings = std::make_unique<Settings>(path, jsonFormat());
    }
    QString failure;
    if (m_settings->status() == QSettings::AccessError)
        failure = u"could not write the settings file "_s + path;
    if (failure.isEmpty()) {
        // Written: the appended items are in the file now. After a failure
        // they stay, to join the file's lists at the next write.
        m_appended.clear();
        m_replaced.clear();
    }
    appendLock.reset();
    const QString before = std::exchange(m_writeFailure, failure);
    // Outside the lock: a listener may well read or change the store.
    locker.unlock();
    if (failure != before) {
        if (failure.isEmpty())
            qCInfo(lcPlatform) << "wrote the settings file" << path << "again";
        else
            qCWarning(lcPlatform) << "could not write the settings file" << path
                                  << "- changes are kept in memory and written with the next flush";
        emit writeFailureChanged(failure);
    }
    if (!failure.isEmpty())
        return Result<void, QString>::failure(failure);
    return Result<void, QString>::success();
}

QString DefaultsStore::writeFailure() const
{
    QMutexLocker locker(&m_mutex);
    return m_writeFailure;
}

std::optional<QVariantMap> DefaultsStore::decodeFile(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        return QVariantMap();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QVariantMap values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), decodeValue(it.value()));
    return values;
}

QByteArray DefaultsStore::encodeFile(const QVariantMap &values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), encodeValue(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

DefaultsStore::Kind DefaultsStore::kindOf(const QVariant &value)
{
    if (!value.isValid())
        return Kind::Absent;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Kind::Boolean;
    case QMetaType::QString:
        return Kind::Text;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Double;
    case QMetaType::QDateTime:
        return Kind::Date;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QStringList:
        return Kind::StringList;
    case QMetaType::QVariantList:
        return Kind::List;
    case QMetaType::QVariantMap:
        return Kind::Dictionary;
    default:
        return Kind::Other;
    }
}

QStringList DefaultsStore::textsOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList texts;
    const QVariantList items = value.toList();
    texts.reserve(items.size());
    for (const QVariant &item : items) {
        if (item.typeId() != QMetaType::QString)
            return {};
        texts.append(item.toString());
    }
    return texts;
}

} // namespace velmo
