#pragma once

#include <QString>

#include <chrono>
#include <variant>

namespace velmo {

// Compiles and runs AppleScript sources. Calls are synchronous and may block
// for as long as the script runs; run them on programPool().
class ScriptRunner
{
public:
    // The script ran; its result as text.
    struct Success
    {
        QString output;
        bool operator==(const Success &) const = default;
    };
    // The source did not compile.
    struct Refused
    {
        QString message;
        bool operator==(const Refused &) const = default;
    };
    // The script ran and reported an error.
    struct Failed
    {
        qint64 number = 0;
        QString message;
        bool operator==(const Failed &) const = default;
    };
    // Nothing here can run a script.
    struct Unavailable
    {
        QString reason;
        bool operator==(const Unavailable &) const = default;
    };
    using Outcome = std::variant<Success, Refused, Failed, Unavailable>;

    virtual ~ScriptRunner() = default;

    virtual Outcome run(const QString &source) = 0;
    // Whether a script could run at all; false when every run would be
    // Unavailable. Cheap enough for a screen to ask as it redraws.
    virtual bool isAvailable() const { return true; }

    // The runner every caller uses: osascript unless something else was
    // installed.
    static ScriptRunner &instance();
    // Installs another runner (a test double); nullptr restores the default.
    // Not owned.
    static void setInstance(ScriptRunner *runner);
};

// Runs "osascript" found on PATH, passing the source on standard input; no
// shell is involved. A script still running after the time limit is killed
// and counts as failed.
class OsascriptRunner final : public ScriptRunner
{
public:
    // Generous: the app a script drives may first have to start.
    static constexpr std::chrono::milliseconds defaultTimeLimit{60000};

    explicit OsascriptRunner(std::chrono::milliseconds timeLimit = defaultTimeLimit);

    Outcome run(const QString &source) override;
    // Whether osascript is on PATH.
    bool isAvailable() const override;

    // "(-1728)" at the end of osascript's error text is the error number.
    static Outcome outcomeOfError(const QString &errorText);

private:
    std::chrono::milliseconds m_timeLimit;
};

} // namespace velmo
