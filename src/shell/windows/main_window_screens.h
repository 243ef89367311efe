#pragma once

#include "app_state/rules/main_tab.h"

#include <functional>

class QWidget;

namespace velmo {

class AppState;

// The screen of one tab.
QWidget *makeMainScreen(MainTab tab, AppState &state, QWidget *parent);
// The password screen shown during recovery.
QWidget *makePasswordResetScreen(AppState &state, QWidget *parent);
// The onboarding flow of the welcome window; onDone ends onboarding.
QWidget *makeOnboardingScreen(AppState &state, std::function<void()> onDone, QWidget *parent);

} // namespace velmo
