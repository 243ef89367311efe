#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velmo {

class AppState;

// The last onboarding step: runs a first scan on request and says what it
// caught. Everything it shows is the application state's.
class OnboardingFirstScanStep : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingFirstScanStep(AppState &state, QWidget *parent = nullptr);

    // "Velmo is set up", with ", <name>" when there is a name.
    static QString titleText(const QString &displayName);
    // The line under the button once no scan runs: the count, the all-clear
    // or the last scan's status line; none when there is nothing to say.
    static std::optional<QString> resultText(std::optional<int> found, const std::optional<QString> &statusLine);

    QLabel *titleLabel() const { return m_title; }
    QPushButton *scanButton() const { return m_scan; }
    QLabel *resultLabel() const { return m_result; }
    QProgressBar *progress() const { return m_progress; }
    QLabel *missingNote() const { return m_note; }

private:
    void refresh();
    void scan();

    AppState &m_state;
    QLabel *m_title;
    QPushButton *m_scan;
    QProgressBar *m_progress;
    QLabel *m_result;
    QLabel *m_note;
};

} // namespace velmo
