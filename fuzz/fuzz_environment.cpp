#include "fuzz_environment.h"

#include "foundation/time/clock.h"
#include "foundation/text/text_memo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::fuzz {

namespace {

// Looking a zone up by name reads the zone database, which would cost more
// than many of the parsers themselves: build it and the reference time once.
const QTimeZone &berlin()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return referenceTime(); }
    QTimeZone timeZone() const override { return berlin(); }
    // Nothing a parser does waits on a timer.
    ClockTimer *createTimer(QObject *) override { return nullptr; }
};

} // namespace

void prepare()
{
    static QTemporaryDir home(QDir::tempPath() + u"/velmo-fuzz-home-XXXXXX"_s);
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        std::exit(2);
    }
    const QByteArray path = QFile::encodeName(home.path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    qputenv("XDG_STATE_HOME", path + "/.local/state");

    static FixedClock clock;
    Clock::setCurrent(&clock);
}

QDateTime referenceTime()
{
    static const QDateTime reference(QDate(2026, 3, 4), QTime(10, 0), berlin());
    return reference;
}

InputScope::~InputScope()
{
    forgetTextMemos();
}

void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace velmo::fuzz
