#include "foundation/app_data_directory.h"
#include "foundation/app_version.h"
#include "foundation/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/velmo_settings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextStream>

using namespace velmo;

namespace {

constexpr int newestLogLines = 20;

} // namespace

// Until the application shell exists, velmo reports what the foundations hold:
// the data folder, the settings in force and the newest debug-log lines.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationVersion(appVersionString());

    QTextStream out(stdout);
    out << "Velmo " << appVersionString() << " (" << buildSha() << ")\n";
    out << "Data folder: " << appDataDirectory() << "\n";

    const std::optional<QJsonObject> settings = VelmoSettings::load().toJson();
    out << "Settings:\n"
        << (settings ? QJsonDocument(*settings).toJson(QJsonDocument::Indented) : QByteArray("(unencodable)\n"));

    const QStringList lines = debugLogLines();
    out << "Debug log (" << lines.size() << " lines, newest " << qMin<qsizetype>(lines.size(), newestLogLines)
        << "):\n";
    for (const QString &line : lines.mid(qMax<qsizetype>(0, lines.size() - newestLogLines)))
        out << "  " << line << "\n";
    return 0;
}
