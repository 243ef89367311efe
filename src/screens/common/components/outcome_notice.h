#pragma once

#include <QLabel>

#include <optional>

namespace velmo {

// The line under a control that tells how its action came out: a success in
// the secondary tone, a failure in red, nothing while there is no outcome.
class OutcomeNotice : public QLabel
{
    Q_OBJECT
public:
    explicit OutcomeNotice(QWidget *parent = nullptr);

    // Shows text (none hides the line) in the tone of its kind.
    void showOutcome(const std::optional<QString> &text, bool failed);
    // Hides the line unless it shows current: once the one-line notice it
    // came from says something else, the line has gone out of date.
    void follow(const std::optional<QString> &current);
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

} // namespace velmo
