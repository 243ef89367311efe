#pragma once

#include <QWidget>

namespace velmo {

// The onboarding step that says what the program does and how a message
// forces a capture. Static: it shows no state.
class OnboardingHowItWorksStep : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingHowItWorksStep(QWidget *parent = nullptr);

    // An emoji beside a sentence.
    static QWidget *featureRow(const QString &emoji, const QString &sentence);
    // The tinted box about texting "velmo -".
    static QWidget *forceCaptureTip();
};

} // namespace velmo
