#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo::test {

// What a command-line tool printed and how it ended (-1: it did not start,
// timed out or crashed).
struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                int timeoutMs = 60'000, const QByteArray &input = {});

// Reads workbooks back as a user's spreadsheet program does: LibreOffice
// converts every sheet of a book to a CSV file of its own.
class LibreOfficeSheets
{
public:
    // LibreOffice's home and profile go into work, a folder of the test's
    // own, so two suites converting at once never share a profile.
    explicit LibreOfficeSheets(const QString &work);

    // An environment for tools run beside LibreOffice: the same home, no
    // display, the C locale.
    const QProcessEnvironment &environment() const { return m_environment; }

    // Writes "<book's base name>-<sheet name>.csv" into outDir for every
    // sheet; the error text when LibreOffice fails.
    std::optional<QString> convertToCsv(const QString &book, const QString &outDir) const;

    // RFC 4180 records: quoted fields may hold separators, quotes and line
    // feeds.
    static QList<QStringList> parseCsv(const QString &csv);
    // The records of one converted CSV file; none when it is missing.
    static std::optional<QList<QStringList>> readCsv(const QString &path);

private:
    QString m_work;
    QProcessEnvironment m_environment;
};

} // namespace velmo::test
