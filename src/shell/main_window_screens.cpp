/*
 * Builds the widget for each main tab, the password reset and onboarding: a QWidget named after
 * its view, holding one centered label with that name.
 */
#include "shell/main_window_screens.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The layout and label belong to screen, and screen to parent when one is given.
QWidget *standIn(const QString &name, QWidget *parent)
{
    auto *screen = new QWidget(parent);
    screen->setObjectName(name);
    auto *column = new QVBoxLayout(screen);
    auto *label = new QLabel(name + u" \u2014 coming in a later build"_s, screen);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return screen;
}

} // namespace

// The tab alone picks the object name and the label text.
QWidget *makeMainScreen(MainTab tab, AppState &, QWidget *parent)
{
    switch (tab) {
    case MainTab::home:
        return standIn(u"MacHomeView"_s, parent); // new MacHomeView(state, parent) once it lands
    case MainTab::review:
        return standIn(u"MacReviewView"_s, parent);
    case MainTab::tasks:
        return standIn(u"MacTasksView"_s, parent);
    case MainTab::calendar:
        return standIn(u"MacCalendarView"_s, parent);
    case MainTab::settings:
        return standIn(u"SettingsView"_s, parent);
    }
    // Reached only for a value outside the enumerators; it yields a widget with an empty name.
    return standIn(QString(), parent);
}

QWidget *makePasswordResetScreen(AppState &, QWidget *parent)
{
    return standIn(u"MacPasswordResetView"_s, parent);
}

QWidget *makeOnboardingScreen(AppState &, std::function<void()>, QWidget *parent)
{
    return standIn(u"MacOnboardingView"_s, parent);
}

} // namespace velmo
