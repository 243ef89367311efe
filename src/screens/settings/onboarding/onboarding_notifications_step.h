#pragma once

#include <QWidget>

namespace velmo {

// The onboarding step that shows the kind of notices the program sends. Its
// only action is the flow's forward button, which asks for the permission.
class OnboardingNotificationsStep : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingNotificationsStep(QWidget *parent = nullptr);

    // One example notice: an emoji beside its title and time. Only an
    // illustration; nothing is scheduled from it.
    static QWidget *notificationExample(const QString &emoji, const QString &title, const QString &time);
};

} // namespace velmo
