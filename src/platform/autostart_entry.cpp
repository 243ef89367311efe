/*
 * Manages the autostart desktop entry in the user's config folder. install writes the file
 * atomically with the program quoted and escaped for Exec, and remove deletes it. status reads the
 * file back, undoes the string escapes, recovers the program from Exec and checks that it can be
 * found. execValue and programOf apply and undo the same quoting, so a program that install wrote
 * is read back unchanged by status.
 */
#include "platform/autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmo {

namespace {

// The [Desktop Entry] group's keys, string values unescaped.
QHash<QString, QString> readDesktopEntry(const QString &path)
{
    // A missing or unreadable file yields an empty map, which status then treats as having no
    // Exec.
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    bool inGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header switches the mode, so keys count only while inside [Desktop Entry]
            // and a later group ends it.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without '=', or starting with it, have no key and are skipped.
        if (!inGroup || equals < 1)
            continue;
        QString value;
        const QString escaped = line.mid(equals + 1).trimmed();
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            QChar c = escaped.at(i);
            if (c == QLatin1Char('\\') && i + 1 < escaped.size()) {
                const QChar next = escaped.at(++i);
                c = next == QLatin1Char('s') ? QLatin1Char(' ')
                    : next == QLatin1Char('n') ? QLatin1Char('\n')
                    : next == QLatin1Char('t') ? QLatin1Char('\t')
                    : next == QLatin1Char('r') ? QLatin1Char('\r')
                                               : next;
            }
            value.append(c);
        }
        // A repeated key replaces the earlier value, and localized keys such as Name[de] are
        // stored under their full name.
        entries.insert(line.left(equals).trimmed(), value);
    }
    return entries;
}

} // namespace

QString AutostartEntry::folderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString AutostartEntry::filePath()
{
    return folderPath() + QStringLiteral("/velmo.desktop");
}

int AutostartEntry::status()
{
    // No file at all means the program is not registered.
    if (!QFileInfo::exists(filePath()))
        return notRegistered;
    const QHash<QString, QString> entry = readDesktopEntry(filePath());
    // Hidden=true marks the entry as deleted, so it counts as not registered.
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return notRegistered;
    const std::optional<QString> program = programOf(entry.value(QStringLiteral("Exec")));
    // An absent or empty Exec, or a quote left open, means the program cannot be found.
    if (!program || program->isEmpty())
        return notFound;
    // A value with a slash is checked as a file path; a bare name is searched for on PATH.
    const bool exists = program->contains(QLatin1Char('/')) ? QFileInfo(*program).isFile()
                                                            : !QStandardPaths::findExecutable(*program).isEmpty();
    return exists ? enabled : notFound;
}

Result<void, QString> AutostartEntry::install(const QString &program)
{
    // An empty argument registers the running executable itself.
    const QString target = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (!QDir().mkpath(folderPath()))
        return QStringLiteral("cannot create %1").arg(folderPath());
    // QSaveFile writes a temporary file and replaces the entry only on commit, so a failed write
    // leaves the old entry in place.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString content = QStringLiteral("[Desktop Entry]\nType=Application\nName=Velmo\nExec=")
        + execValue(target) + QLatin1Char('\n');
    // Write errors are not checked here; commit fails and reports them.
    file.write(content.toUtf8());
    if (!file.commit())
        return file.errorString();
    return {};
}

Result<void, QString> AutostartEntry::remove()
{
    QFile file(filePath());
    // A file that is already gone counts as removed.
    if (!file.exists() || file.remove())
        return {};
    return file.errorString();
}

QString AutostartEntry::execValue(const QString &program)
{
    // Inside the quotes: backslash-escape ", `, $ and \ (the Exec rules);
    // then the string-value rule doubles every backslash again.
    QString quoted = QStringLiteral("\"");
    // For /opt/a"b this pass gives "/opt/a\"b"; the second pass doubles that backslash, writing
    // "/opt/a\\"b" to the file.
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    QString value;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value.append(QStringLiteral("\\\\"));
        else if (c == QLatin1Char('\n'))
            value.append(QStringLiteral("\\n"));
        else if (c == QLatin1Char('\t'))
            value.append(QStringLiteral("\\t"));
        else if (c == QLatin1Char('\r'))
            value.append(QStringLiteral("\\r"));
        else if (c == QLatin1Char('%'))
            value.append(QStringLiteral("%%"));
        else
            value.append(c);
    }
    return value;
}

std::optional<QString> AutostartEntry::programOf(const QString &value)
{
    const QString text = value.trimmed();
    QString program;
    if (!text.startsWith(QLatin1Char('"'))) {
        // Without quotes the program ends at the first space, so an unquoted path that contains
        // spaces is cut short.
        program = text.section(QLatin1Char(' '), 0, 0);
    } else {
        qsizetype i = 1;
        for (; i < text.size() && text.at(i) != QLatin1Char('"'); ++i) {
            // A backslash takes the following character literally, so the unescaped "/opt/a\"b"
            // yields /opt/a"b.
            if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size())
                ++i;
            program.append(text.at(i));
        }
        // No closing quote was found, so no program is returned.
        if (i >= text.size())
            return std::nullopt;
    }
    // %% turns back into %, undoing the field-code escape that execValue applied.
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

} // namespace velmo
