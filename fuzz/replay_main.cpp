// Runs a fuzz target once over each file of its corpus, without mutation:
// replay_<name> <file or folder>... A file that crashes, trips a sanitizer or
// takes longer than the fuzzer's own time limit fails the run.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// The per-input limit scripts/fuzz.sh gives libFuzzer, with room for a
// sanitized debug build. Counted in the CPU time the input used: a replay
// beside a full test run can wait for a core many times longer than it runs.
constexpr qint64 inputTimeLimitMs = 10000;

qint64 cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

QStringList inputFiles(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QStringList files = inputFiles(QFile::decodeName(argv[i]));
        if (files.isEmpty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            // A heap copy of exactly the input's size, so a read past its end
            // is caught as in a fuzzing run.
            const QByteArray contents = file.readAll();
            std::vector<std::uint8_t> input(contents.begin(), contents.end());
            const qint64 started = cpuMilliseconds();
            LLVMFuzzerTestOneInput(input.data(), input.size());
            const qint64 used = cpuMilliseconds() - started;
            if (used > inputTimeLimitMs) {
                std::fprintf(stderr, "%s took %lld ms of CPU time\n", qPrintable(path), static_cast<long long>(used));
                return 1;
            }
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return 0;
}
