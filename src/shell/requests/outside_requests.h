#pragma once

#include "app_state/rules/main_tab.h"
#include "shell/requests/url_router.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace velmo {

class AppDelegate;

// What links do in the running program: the delegate's windows and the
// state's actions.
UrlRouter::Targets linkTargets(AppDelegate &delegate);

// Makes taps on the program's notifications open the main window.
void installNotificationTaps(AppDelegate &delegate);

// The tab a notification tap opens: only the two exact links name one;
// anything else, or no link, opens home.
MainTab tabForNotificationLink(const std::optional<QString> &link);

// The tab an open-main request names by its raw text; none (keep the current
// one) for no text or a text that names no tab.
std::optional<MainTab> tabForOpenMainRequest(const QVariant &tab);

} // namespace velmo
