/*
 * Answers "velmo intent <verb>" without the tray application: one verb reads the handoff snapshot
 * and speaks a summary, the others write a handoff command and then start the program.
 */
#include "shell/requests/intent_verbs.h"

#include "foundation/time/clock.h"
#include "mac/mac_handoff.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

constexpr int spokenPlateEntries = 3;

QString usage()
{
    return u"usage: velmo intent whats-my-velmo|scan|review|tasks\n"_s;
}

} // namespace

bool IntentVerbs::isIntentInvocation(const QStringList &arguments)
{
    // Index 1 follows the program path: "velmo intent scan" qualifies, "velmo scan" does not.
    return arguments.size() >= 2 && arguments.at(1) == u"intent";
}

IntentVerbs::Outcome IntentVerbs::run(const QStringList &arguments, const std::function<void()> &openProgram)
{
    // Exactly program, "intent" and verb; "velmo intent" or an extra argument prints usage on
    // stderr with status 64.
    if (arguments.size() != 3)
        return {usageStatus, {}, usage()};
    const QString &verb = arguments.at(2);
    if (verb == u"whats-my-velmo") {
        const Clock &clock = Clock::current();
        const auto answer = MacHandoff::readSnapshot(clock.now(), clock.timeZone());
        if (const auto *snapshot = std::get_if<WidgetSnapshot>(&answer))
            return {0, spokenSnapshotSummary(*snapshot) + u'\n', {}};
        // A snapshot problem still exits 0, its text on stdout.
        return {0, MacHandoff::problemText(std::get<MacHandoff::SnapshotProblem>(answer)) + u'\n', {}};
    }
    if (verb != u"scan" && verb != u"review" && verb != u"tasks")
        return {usageStatus, {}, usage()};
    const auto written = MacHandoff::writeCommand(verb);
    if (!written)
        return {1, {}, u"velmo: "_s + written.error() + u'\n'};
    // The program starts only once the command is written; success prints nothing.
    openProgram();
    return {};
}

QString IntentVerbs::spokenSnapshotSummary(const WidgetSnapshot &snapshot)
{
    QStringList parts;
    if (!snapshot.greeting.isEmpty())
        parts.append(snapshot.greeting);
    if (!snapshot.weatherLine.isEmpty())
        parts.append(snapshot.weatherLine);
    parts.append(QString::number(snapshot.reviewCount) + u" to review"_s);
    if (!snapshot.plate.isEmpty())
        parts.append(u"On your plate: "_s + snapshot.plate.mid(0, spokenPlateEntries).join(u", "_s));
    return parts.join(u". "_s) + u'.';
}

} // namespace velmo
