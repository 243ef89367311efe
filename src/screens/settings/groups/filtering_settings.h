#pragma once

#include "ai/cloud_budget.h"
#include "foundation/settings/velmo_settings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace velmo {

class OwnKeySettings;
class SensitivitySlider;
class SettingsView;

// The Filtering group's rows: the engine, its sensitivity and the reaction
// boost, and for the cloud engine the own-key switch, the own-key section and
// the daily cap with today's usage. Hidden controls keep their values.
class FilteringSettings : public QWidget
{
    Q_OBJECT
public:
    explicit FilteringSettings(SettingsView &view, QWidget *parent = nullptr);

    // The engines the picker offers, in its order. The on-device one is always
    // listed; where its model is missing it shows disabled.
    static constexpr AIFilterTier engineChoices[] = {AIFilterTier::appleIntelligence, AIFilterTier::cloudAI,
                                                     AIFilterTier::smartFilter};
    // The picker's words for an engine.
    static QString engineItemText(AIFilterTier tier, bool onDeviceAvailable);
    // In the demonstration the cloud engine's words say it needs the user's
    // own key there.
    static QString engineCaption(AIFilterTier tier, bool onDeviceAvailable, bool demonstration = false);
    // "12 calls · 48210 tokens · ~$0.0934 of $1.00".
    static QString usageText(const CloudBudget::DayUsage &usage, double cap);
    // "—" before the first message, else the cost per message.
    static QString costPerMessageText(const CloudBudget::DayUsage &usage);

    QComboBox *enginePicker() const { return m_engine; }
    SensitivitySlider *sensitivitySlider() const { return m_sensitivity; }
    QCheckBox *reactionToggle() const { return m_reactions; }
    QWidget *cloudBlock() const { return m_cloud; }
    QCheckBox *ownKeyToggle() const { return m_ownKey; }
    OwnKeySettings *ownKeySection() const { return m_ownKeySection; }
    QDoubleSpinBox *capStepper() const { return m_cap; }
    QLabel *noteLabel() const { return m_note; }

private:
    void refresh();
    void saveFilterProfile();

    SettingsView &m_view;
    QComboBox *m_engine;
    QLabel *m_engineCaption;
    QLabel *m_activeFilter;
    SensitivitySlider *m_sensitivity;
    QCheckBox *m_reactions;
    QWidget *m_cloud;
    QWidget *m_cloudIncluded;
    QWidget *m_cloudInDemo;
    QLabel *m_cloudCaption;
    QLabel *m_demoKeyNote; // what a key saved in the demonstration does
    QCheckBox *m_ownKey;
    OwnKeySettings *m_ownKeySection;
    QDoubleSpinBox *m_cap;
    QWidget *m_usageBox;
    QLabel *m_usage;
    QLabel *m_costPerMessage;
    QLabel *m_note;
};

} // namespace velmo
