#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// What stands between the program and working in the background, worst first.
// Pure logic: no platform calls, no state, no logging.
class MacReadiness
{
public:
    struct Inputs
    {
        bool fdaGranted = true;
        std::optional<bool> loginItemEnabled;
        bool loginItemNeedsApproval = false;
        std::optional<bool> sleepsWhileIdle;
        bool onBattery = false;
        bool keepAwakeHeld = false;
        std::optional<bool> scanStaleExplainedBySleep; // none: scanning is not overdue
        std::optional<QString> filterDegradedReason;   // none: cloud filtering works

        bool operator==(const Inputs &) const = default;
    };

    class Issue
    {
    public:
        enum class Kind { fdaMissing, filterDegraded, scanStale, loginItemNeedsApproval, loginItemDisabled,
                          sleepsWhileIdle };

        struct Texts
        {
            QString title;
            QString detail;
            std::optional<QString> fix;
            bool operator==(const Texts &) const = default;
        };

        static Issue fdaMissing() { return Issue(Kind::fdaMissing); }
        static Issue filterDegraded(const QString &reason) { return Issue(Kind::filterDegraded, reason); }
        static Issue scanStale(bool explained) { return Issue(Kind::scanStale, {}, explained); }
        static Issue loginItemNeedsApproval() { return Issue(Kind::loginItemNeedsApproval); }
        static Issue loginItemDisabled() { return Issue(Kind::loginItemDisabled); }
        static Issue sleepsWhileIdle(bool onBattery) { return Issue(Kind::sleepsWhileIdle, {}, onBattery); }

        Kind kind() const { return m_kind; }
        // filterDegraded's reason; empty for the others.
        QString reason() const { return m_reason; }
        // scanStale's explained, sleepsWhileIdle's onBattery; false for the others.
        bool flag() const { return m_flag; }

        // 0 is the most urgent; position orders issues of one severity.
        int severity() const;
        int position() const;
        Texts texts() const;

        bool operator==(const Issue &) const = default;

    private:
        explicit Issue(Kind kind, QString reason = {}, bool flag = false)
            : m_kind(kind), m_reason(std::move(reason)), m_flag(flag) {}

        Kind m_kind;
        QString m_reason;
        bool m_flag;
    };

    MacReadiness() = delete;

    // The raised issues, by severity and then position.
    static QList<Issue> issues(const Inputs &inputs);
};

} // namespace velmo
