#pragma once

#include "mac/mac_readiness.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmo {

class ClockTimer;
class SettingsView;

// The Scanning group's rows: access to Messages and Contacts, the cadence,
// keep-awake, quiet hours and look-back window, the last scan with "Scan
// now", what stands in the way of background scans, and under "Advanced"
// the force-capture prefix and the user's names in group chats.
class ScanningSettings : public QWidget
{
    Q_OBJECT
public:
    // How often the last-scan row re-reads its relative time.
    static constexpr int lastScanRefreshSeconds = 30;

    explicit ScanningSettings(SettingsView &view, QWidget *parent = nullptr);

    QComboBox *cadencePicker() const { return m_cadence; }
    QComboBox *lookbackPicker() const { return m_lookback; }
    QCheckBox *keepAwakeToggle() const { return m_keepAwake; }
    QCheckBox *quietHoursToggle() const { return m_quietHours; }
    QPushButton *scanNowButton() const { return m_scanNow; }
    QLineEdit *namesField() const { return m_names; }
    QToolButton *advancedToggle() const { return m_advancedToggle; }
    QWidget *advancedSection() const { return m_advanced; }
    QWidget *readinessSection() const { return m_readiness; }

public Q_SLOTS:
    // Stores the typed names, split at commas; the field keeps its text.
    void saveGroupChatNames();

private:
    QWidget *accessRow(const QString &title, const QString &name, const QString &action, QPushButton **grant);
    QWidget *advancedRow(const QString &symbol, const QString &title, QWidget *body);
    QWidget *buildAdvanced();
    void refresh();
    void refreshLastScan();
    void rebuildReadiness();

    SettingsView &m_view;
    QWidget *m_fdaGranted = nullptr;
    QWidget *m_fdaMissing = nullptr;
    QWidget *m_contactsGranted = nullptr;
    QWidget *m_contactsMissing = nullptr;
    QLabel *m_contactsCaption;
    QComboBox *m_cadence;
    QLabel *m_cadenceCaption;
    QCheckBox *m_keepAwake;
    QWidget *m_keepAwakeStatus;
    QLabel *m_keepAwakeText;
    QCheckBox *m_quietHours;
    QComboBox *m_lookback;
    QLabel *m_lastScan;
    QWidget *m_lastScanError;
    QLabel *m_lastScanErrorText;
    QWidget *m_resultRow;
    QLabel *m_result;
    QPushButton *m_scanNow;
    QLabel *m_scanNote;
    QWidget *m_readiness;
    QVBoxLayout *m_readinessRows;
    QToolButton *m_advancedToggle;
    QWidget *m_advanced = nullptr;
    QLineEdit *m_names = nullptr;
    ClockTimer *m_lastScanTimer;
    QList<MacReadiness::Issue> m_shownIssues;
    bool m_readinessBuilt = false;
};

} // namespace velmo
