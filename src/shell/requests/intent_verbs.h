#pragma once

#include "records/digest/widget_snapshot.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace velmo {

// "velmo intent <verb>": the shortcut intents from a shell or a launcher.
// "whats-my-velmo" answers from the snapshot the running program leaves; the
// command verbs leave their command in the handoff folder and start the
// program, which obeys it (a running one is only asked to).
class IntentVerbs
{
public:
    struct Outcome
    {
        int status = 0;
        QString out;
        QString err;
    };

    // The arguments (program path first) name the intent subcommand.
    static bool isIntentInvocation(const QStringList &arguments);

    // Runs the verb; openProgram starts the program without waiting for it.
    static Outcome run(const QStringList &arguments, const std::function<void()> &openProgram);

    // Greeting, weather, "N to review" and up to three plate entries, as one
    // spoken sentence list.
    static QString spokenSnapshotSummary(const WidgetSnapshot &snapshot);

    static constexpr int usageStatus = 64;
};

} // namespace velmo
