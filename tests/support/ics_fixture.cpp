#include "ics_fixture.h"

#include <QDir>
#include <QFile>

namespace velmo::test {

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate replaces an earlier file of the same name; a short write also counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture file %s", qPrintable(path));
}

} // namespace

IcsFixture::IcsFixture(QString root)
    : m_root(std::move(root))
{
    QDir().mkpath(m_root);
}

QString IcsFixture::folderPath(const QString &identifier) const
{
    return m_root + QLatin1Char('/') + identifier;
}

void IcsFixture::addFolder(const QString &identifier, const QString &displayName, const QString &kind,
                           const QString &color) const
{
    const QString path = folderPath(identifier);
    QDir().mkpath(path);
    // Each metadata file holds a single line ending in a newline.
    writeBytes(path + QStringLiteral("/displayname"), displayName.toUtf8() + '\n');
    if (!kind.isEmpty())
        writeBytes(path + QStringLiteral("/.velmo-kind"), kind.toUtf8() + '\n');
    if (!color.isEmpty())
        writeBytes(path + QStringLiteral("/color"), color.toUtf8() + '\n');
}

void IcsFixture::writeFile(const QString &identifier, const QString &fileName, const QByteArray &text) const
{
    writeBytes(folderPath(identifier) + QLatin1Char('/') + fileName, text);
}

QByteArray IcsFixture::readFile(const QString &identifier, const QString &fileName) const
{
    QFile file(folderPath(identifier) + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList IcsFixture::itemFiles(const QString &identifier) const
{
    // Only regular files matching *.ics, sorted by name, so the metadata files never appear.
    return QDir(folderPath(identifier)).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
}

QByteArray IcsFixture::calendar(const QByteArray &components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//Test//EN\r\n" + components + "END:VCALENDAR\r\n";
}

QByteArray IcsFixture::component(const char *name, const QStringList &lines)
{
    // For example, component("VTODO", {"DUE:20260120T093000"}) gives BEGIN:VTODO, the due line and
    // END:VTODO, each ended by CRLF.
    QByteArray text = QByteArray("BEGIN:") + name + "\r\n";
    for (const QString &line : lines)
        text += line.toUtf8() + "\r\n";
    return text + "END:" + name + "\r\n";
}

QByteArray IcsFixture::todo(const QString &uid, const QString &summary, const QStringList &lines)
{
    // Caller lines come after the three fixed ones, so a line that repeats UID or SUMMARY adds a
    // second copy instead of replacing it.
    return component("VTODO", QStringList{QStringLiteral("UID:") + uid, QStringLiteral("DTSTAMP:20260101T000000Z"),
                                          QStringLiteral("SUMMARY:") + summary}
                                  + lines);
}

QByteArray IcsFixture::event(const QString &uid, const QString &summary, const QStringList &lines)
{
    return component("VEVENT", QStringList{QStringLiteral("UID:") + uid, QStringLiteral("DTSTAMP:20260101T000000Z"),
                                           QStringLiteral("SUMMARY:") + summary}
                                   + lines);
}

QByteArray IcsFixture::peerFile(const QString &name)
{
    QFile file(QString::fromUtf8(VELMO_TEST_FIXTURES "/ical/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace velmo::test
