#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The people an away reply is on its way to in this process. Every send path
// (the away cycle, a phone's request, "Send anyway" from any away log) takes
// a hold on the person before it sends and keeps it until the outcome is
// recorded, so nobody gets two replies at once. A person is their handle and,
// when known, their contact name. Main thread only.
class AwaySendGuard
{
public:
    // Frees the person when it goes.
    class Hold
    {
    public:
        Hold(Hold &&other) noexcept;
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold();

    private:
        friend class AwaySendGuard;
        explicit Hold(QStringList keys);
        void release();

        QStringList m_keys;
    };

    // A hold on the person, or none while a reply to them is on its way.
    static std::optional<Hold> take(const QString &handle, const QString &contactKey = {});
    static bool isSending(const QString &handle, const QString &contactKey = {});

private:
    static QStringList keysOf(const QString &handle, const QString &contactKey);
    static QSet<QString> &held();
};

} // namespace velmo
