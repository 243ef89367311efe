#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velmo {

class AppState;
class SymbolView;

// The onboarding step about reading the Messages database: how to grant the
// access, and whether it is granted, which follows needsFDA.
class OnboardingAccessStep : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingAccessStep(AppState &state, QWidget *parent = nullptr);

    // One numbered instruction; words between double asterisks show bold.
    static QWidget *instructionRow(int number, const QString &instruction);

    QPushButton *openButton() const { return m_open; }
    QPushButton *laterButton() const { return m_later; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *missingNote() const { return m_note; }

public slots:
    // Probes the database again; the flow calls it when the program becomes
    // active while this step shows.
    void recheckAccess();

signals:
    // "I'll do this later".
    void skipRequested();

private:
    void refresh();

    AppState &m_state;
    QPushButton *m_open;
    SymbolView *m_statusSymbol;
    QLabel *m_status;
    QPushButton *m_later;
    QLabel *m_note;
};

} // namespace velmo
