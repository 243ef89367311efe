/*
 * Runs command-line tools under a timeout and reads spreadsheets back through LibreOffice's
 * headless converter. The constructor builds one environment with a private home and temporary
 * folder under the work folder and the C locale, without display or desktop variables.
 * convertToCsv runs soffice in that environment with its profile in the same work folder. readCsv
 * loads a converted file and hands its text to parseCsv.
 */
#include "libre_office_sheets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// LibreOffice's first start builds a profile, which is slow on a busy machine.
constexpr int sofficeTimeoutMs = 300'000;

} // namespace

// The child gets 60 seconds to start whatever timeoutMs is; timeoutMs only bounds the run after
// that.
ToolRun runTool(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                int timeoutMs, const QByteArray &input)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(60'000))
        return {-1, {}, "could not start " + program.toUtf8() + '\n'};
    // A null input writes nothing, but the write channel is always closed, so a tool reading
    // standard input sees its end instead of waiting.
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    // On timeout the process is killed and reaped, and what it printed so far is kept, with a note
    // put before err.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.readAllStandardOutput(), "timed out\n" + process.readAllStandardError()};
    }
    // A crash reports -1 rather than the exit code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

LibreOfficeSheets::LibreOfficeSheets(const QString &work)
    : m_work(work)
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    const QString home = m_work + u"/home"_s;
    QDir().mkpath(home);
    m_environment.insert(u"HOME"_s, home);
    m_environment.insert(u"TMPDIR"_s, m_work);
    m_environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    // With these removed, soffice has no display to open and no configuration or cache paths
    // outside the private home.
    for (const QString &name : {u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s, u"XDG_DATA_HOME"_s, u"XDG_RUNTIME_DIR"_s,
                                u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"SAL_USE_VCLPLUGIN"_s})
        m_environment.remove(name);
}

std::optional<QString> LibreOfficeSheets::convertToCsv(const QString &book, const QString &outDir) const
{
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty())
        return u"soffice is not installed: run scripts/bootstrap.sh"_s;
    // UTF-8, comma, double quotes, every sheet (-1) to a file of its own.
    const ToolRun converted = runTool(
        soffice,
        {u"-env:UserInstallation="_s + QUrl::fromLocalFile(m_work + u"/lo"_s).toString(), u"--headless"_s,
         u"--norestore"_s, u"--convert-to"_s,
         u"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"_s, u"--outdir"_s, outDir,
         book},
        m_environment, sofficeTimeoutMs);
    // Any nonzero exit, including -1 from runTool, returns everything the tool printed as the
    // error text.
    if (converted.exitCode != 0)
        return QString::fromUtf8(converted.out + converted.err);
    return std::nullopt;
}

// Splits one character at a time: a quote starts quoting anywhere in a field, a doubled quote
// inside quotes gives one quote, and CR LF counts as one line end. Example: a,"b""c" followed by a
// line feed gives one record [a, b"c].
QList<QStringList> LibreOfficeSheets::parseCsv(const QString &csv)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool inRecord = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const QChar c = csv.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < csv.size() && csv.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        inRecord = true;
        if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record << field;
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < csv.size() && csv.at(i + 1) == u'\n')
                ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            inRecord = false;
        } else {
            field += c;
        }
    }
    // A last record without a line end is kept; a trailing line end adds no empty record, while a
    // blank line in the middle gives a record with one empty field.
    if (inRecord) {
        record << field;
        records << record;
    }
    return records;
}

std::optional<QList<QStringList>> LibreOfficeSheets::readCsv(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives none, which differs from an empty file's empty list.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseCsv(QString::fromUtf8(file.readAll()));
}

} // namespace velmo::test
