#include "feeds/zip_location.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

using namespace velmo;

namespace {

constexpr int recordCount = 42000;

// A full US table: 42,000 records of the shipped table's shape.
struct FullTable
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("zipcodes.json"));
    FullTable()
    {
        QJsonArray records;
        for (int i = 0; i < recordCount; ++i) {
            records.append(QJsonObject{{"zip", QStringLiteral("%1").arg(i + 501, 5, 10, QLatin1Char('0'))},
                                       {"city", QStringLiteral("Springfield Township %1").arg(i)},
                                       {"state", "NY"},
                                       {"lat", 24.5 + (i % 2500) * 0.0097},
                                       {"lon", -124.7 + (i % 5800) * 0.0101}});
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
    }
};

FullTable &fullTable()
{
    static FullTable table;
    return table;
}

} // namespace

// A ZIP the table does not list, looked up off the main thread as a new
// user's first weather does: the whole table is read, decoded and walked.
static void BM_ZipTableMissOf42000Records(benchmark::State &state)
{
    ZipLocation::setTablePath(fullTable().path);
    for (auto _ : state) {
        const std::optional<ZipLocation::Resolved> place =
            QtConcurrent::run([] { return ZipLocation::tablePlace(QStringLiteral("99999")); }).result();
        benchmark::DoNotOptimize(place);
    }
    ZipLocation::setTablePath(std::nullopt);
}
BENCHMARK(BM_ZipTableMissOf42000Records)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
