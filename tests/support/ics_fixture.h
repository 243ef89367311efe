#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmo::test {

// Writes calendar folders the way sync tools keep them: one folder per
// calendar or list with "displayname", "color" and the kind file, one .ics
// file per item. Lines of the .ics helpers end in CRLF.
class IcsFixture
{
public:
    explicit IcsFixture(QString root);

    QString root() const { return m_root; }
    QString folderPath(const QString &identifier) const;

    // kind: "events", "reminders", or empty for no kind file; color empty
    // for no colour file.
    void addFolder(const QString &identifier, const QString &displayName, const QString &kind = {},
                   const QString &color = {}) const;
    void writeFile(const QString &identifier, const QString &fileName, const QByteArray &text) const;
    QByteArray readFile(const QString &identifier, const QString &fileName) const;
    // The .ics file names of a folder, sorted.
    QStringList itemFiles(const QString &identifier) const;

    // A VCALENDAR around the given components.
    static QByteArray calendar(const QByteArray &components);
    // A component; each of lines is one content line such as "DUE:20260120T093000".
    static QByteArray component(const char *name, const QStringList &lines);
    static QByteArray todo(const QString &uid, const QString &summary, const QStringList &lines = {});
    static QByteArray event(const QString &uid, const QString &summary, const QStringList &lines);
    // A file as another program wrote it, from fixtures/ical: "todoman-task.ics",
    // "thunderbird-task.ics", "apple-reminder.ics".
    static QByteArray peerFile(const QString &name);

private:
    QString m_root;
};

} // namespace velmo::test
