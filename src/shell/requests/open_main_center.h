#pragma once

#include <QObject>
#include <QString>

namespace velmo {

// The in-process "velmoOpenMain" request: the popover and the tray menu post
// it, the delegate answers it. A null tab keeps the current tab; otherwise it
// is a tab's raw name ("settings").
class OpenMainCenter final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto name = "velmoOpenMain";

    static OpenMainCenter &shared();

    void post(const QString &tab = {}) { emit velmoOpenMain(tab); }

signals:
    void velmoOpenMain(const QString &tab);
};

} // namespace velmo
