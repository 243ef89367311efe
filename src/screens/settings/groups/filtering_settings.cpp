/*
 * Builds the Filter engine group: the engine picker, the active-filter line, the sensitivity and
 * reaction controls, and a cloud block holding the own-key section, the daily cap and today's
 * usage. As in the other groups, refresh rewrites every control from the view's settings on each
 * changed signal, under signal blockers, while user edits go back through the view's bound
 * setters. Changing the engine or the sensitivity also starts a detached save of the filter
 * profile through the app state. The static text helpers turn a tier, the on-device model's
 * availability and the demonstration flag into picker items and captions, and turn a day's usage
 * into the usage lines.
 */
#include "screens/settings/groups/filtering_settings.h"

#include "ai/key_validation.h"
#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "platform/on_device_model.h"
#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/groups/own_key_settings.h"
#include "screens/settings/controls/sensitivity_slider.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

// The slider starts from the stored sensitivity. The cloud status labels, caption, demo note,
// own-key toggle and section, cap and usage box all sit under m_cloud, so hiding m_cloud hides
// them together.
FilteringSettings::FilteringSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_engine(new QComboBox(this))
    , m_engineCaption(SettingsRows::caption({}, this))
    , m_activeFilter(new QLabel(this))
    , m_sensitivity(new SensitivitySlider(view.settings().filterSensitivity, this))
    , m_reactions(new QCheckBox(u"My reactions boost importance"_s, this))
    , m_cloud(new QWidget(this))
    , m_cloudIncluded(SettingsRows::statusLabel(u"checkmark.circle.fill"_s, u"Cloud AI — included in beta ✓"_s,
                                                SystemColor::Green, u"cloudIncluded"_s, m_cloud))
    , m_cloudInDemo(SettingsRows::statusLabel(u"info.circle"_s, u"Cloud AI — no model in the demo"_s,
                                              SystemColor::Gray, u"cloudInDemo"_s, m_cloud))
    , m_cloudCaption(SettingsRows::caption({}, m_cloud))
    , m_demoKeyNote(SettingsRows::caption(
          u"A key saved here is the demo's own keyring item; with it, Save & validate checks it with that provider, "
          "and the review summaries and the planners send the demo's made-up messages there under that key."_s,
          m_cloud))
    , m_ownKey(new QCheckBox(u"Advanced: use your own API key"_s, m_cloud))
    , m_ownKeySection(new OwnKeySettings(view, m_cloud))
    , m_cap(new QDoubleSpinBox(m_cloud))
    , m_usageBox(new QWidget(m_cloud))
    , m_usage(new QLabel(m_usageBox))
    , m_costPerMessage(new QLabel(m_usageBox))
    , m_note(SettingsRows::caption({}, this))
{
    setObjectName(u"filteringSettings"_s);
    m_engine->setObjectName(u"enginePicker"_s);
    m_engineCaption->setObjectName(u"engineCaption"_s);
    m_activeFilter->setObjectName(u"activeFilter"_s);
    m_sensitivity->setObjectName(u"sensitivityControl"_s);
    m_reactions->setObjectName(u"reactionToggle"_s);
    m_cloud->setObjectName(u"cloudBlock"_s);
    m_cloudCaption->setObjectName(u"cloudCaption"_s);
    m_demoKeyNote->setObjectName(u"demoKeyNote"_s);
    m_ownKey->setObjectName(u"ownKeyToggle"_s);
    m_cap->setObjectName(u"capStepper"_s);
    m_usage->setObjectName(u"usageToday"_s);
    m_costPerMessage->setObjectName(u"costPerMessage"_s);
    m_note->setObjectName(u"filteringNote"_s);
    // These labels show computed values and provider details, and plain text keeps any markup-like
    // characters from being rendered as rich text.
    for (QLabel *value : {m_activeFilter, m_usage, m_costPerMessage})
        value->setTextFormat(Qt::PlainText);
    applyTextStyle(m_activeFilter, TextStyle::Callout, {QFont::Medium});

    m_reactions->setToolTip(u"A ❤️ or 👍 you send on a message gives it a mild importance boost, so borderline items "
                            "you reacted to surface."_s);
    // The cap is bounded by CloudBudget's limits and steps a quarter at a time, with two decimals.
    m_cap->setRange(CloudBudget::minimumDailyCapUSD, CloudBudget::maximumDailyCapUSD);
    m_cap->setSingleStep(0.25);
    m_cap->setDecimals(2);
    m_cap->setPrefix(u"$"_s);
    // It reads as "$1.00" whatever the user's locale: a point, no grouping.
    m_cap->setLocale(QLocale::c());
    m_cap->setGroupSeparatorShown(false);

    QBoxLayout *cloud = SettingsRows::column(m_cloud);
    cloud->addWidget(m_cloudIncluded);
    cloud->addWidget(m_cloudInDemo);
    cloud->addWidget(m_cloudCaption);
    cloud->addWidget(m_ownKey);
    cloud->addWidget(m_ownKeySection);
    cloud->addWidget(m_demoKeyNote);
    cloud->addWidget(SettingsRows::labelledRow(u"Daily cloud limit"_s, m_cap, m_cloud));
    QLabel *capCaption = SettingsRows::caption(
        u"When today's estimated cloud spend reaches this cap, Velmo stops calling your provider and falls back to "
        "the keyword rules for the rest of the day — scanning never stops. Estimate is Velmo's own; your "
        "provider's Console is the source of truth."_s,
        m_cloud, TextStyle::Caption2);
    capCaption->setObjectName(u"capCaption"_s);
    cloud->addWidget(capCaption);
    QBoxLayout *usage = SettingsRows::column(m_usageBox);
    usage->setContentsMargins(0, 0, 0, 0);
    usage->addWidget(SettingsRows::labelledRow(u"Today (cloud)"_s, m_usage, m_usageBox));
    usage->addWidget(SettingsRows::labelledRow(u"Cost per message (est.)"_s, m_costPerMessage, m_usageBox));
    usage->addWidget(SettingsRows::caption(
        u"Estimate from Velmo's own token counts — your provider's Console is the source of truth."_s, m_usageBox,
        TextStyle::Caption2));
    auto *refreshButton = new QPushButton(u"Refresh"_s, m_usageBox);
    refreshButton->setObjectName(u"usageRefresh"_s);
    usage->addWidget(LeadingButtonStyle::apply(refreshButton, m_usageBox));
    cloud->addWidget(m_usageBox);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(SettingsRows::labelledRow(u"Filter engine"_s, m_engine, this));
    column->addWidget(m_engineCaption);
    column->addWidget(SettingsRows::labelledRow(u"Active filter"_s, m_activeFilter, this));
    column->addWidget(m_sensitivity);
    column->addWidget(m_reactions);
    column->addWidget(m_cloud);
    column->addWidget(m_note);

    // The save callback holds a QPointer, so a bound setter that fires after this widget is gone
    // does nothing.
    const auto save = [self = QPointer(this)] {
        if (self)
            self->saveFilterProfile();
    };
    // Items are added in engineChoices order, so a combo index maps straight to an engineChoices
    // entry, and refresh relies on that same order.
    for (AIFilterTier tier : engineChoices)
        m_engine->addItem(SettingsTexts::engineName(tier));
    connect(m_engine, &QComboBox::currentIndexChanged, this,
            [write = view.bind(&VelmoSettings::filterTier, save)](int index) {
                // The combo reports -1 when it has no current item, and any index outside
                // engineChoices is ignored rather than read past the array.
                if (index >= 0 && index < int(std::size(engineChoices)))
                    write(engineChoices[index]);
            });
    connect(m_sensitivity, &SensitivitySlider::sensitivityChanged, this,
            view.bind(&VelmoSettings::filterSensitivity, save));
    // The reaction and own-key toggles write their settings without the profile save; only tier
    // and sensitivity go to the profile.
    connect(m_reactions, &QCheckBox::toggled, this, view.bind(&VelmoSettings::reactionBoostEnabled));
    connect(m_ownKey, &QCheckBox::toggled, this, view.bind(&VelmoSettings::useByokAdvanced));
    // The cap goes to the view's setDailyCap rather than a bound field, and refresh then redraws
    // the usage line against the new cap. Refresh blocks m_cap, so its setValue doesn't loop back
    // here.
    connect(m_cap, &QDoubleSpinBox::valueChanged, this, [this](double cap) {
        m_view.setDailyCap(cap);
        refresh();
    });
    // Reloads today's usage through the view before redrawing, since refresh only reads the copy
    // the view holds.
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        m_view.loadUsageToday();
        refresh();
    });
    connect(&view, &SettingsView::changed, this, &FilteringSettings::refresh);
    refresh();
}

QString FilteringSettings::engineItemText(AIFilterTier tier, bool onDeviceAvailable)
{
    // Only the on-device tier can be unavailable. Refresh also disables its item in that case.
    if (tier == AIFilterTier::appleIntelligence && !onDeviceAvailable)
        return SettingsTexts::engineName(tier) + u" — Not available on this computer"_s;
    return SettingsTexts::engineName(tier);
}

QString FilteringSettings::engineCaption(AIFilterTier tier, bool onDeviceAvailable, bool demonstration)
{
    switch (tier) {
    case AIFilterTier::appleIntelligence:
        // A choice made on another device: without the model the keyword
        // rules judge instead.
        if (!onDeviceAvailable)
            return u"On-device model — not available on this computer, so the keyword rules judge instead."_s;
        return u"On-device model — private, free, nothing leaves this computer."_s;
    case AIFilterTier::cloudAI:
        if (demonstration)
            return u"Cloud AI — in the demo only with your own key (under Advanced); the demo's answers come from its "
                   "fixtures."_s;
        return u"Cloud AI — included in beta, no key needed. Most capable. (Or bring your own key under Advanced.)"_s;
    case AIFilterTier::smartFilter: return u"Smart Filter — keyword rules, works on any computer. No AI required."_s;
    }
    // Reached only for a tier value outside the listed cases, which gets an empty caption.
    return {};
}

QString FilteringSettings::usageText(const CloudBudget::DayUsage &usage, double cap)
{
    // Example: 3 calls with 1200 input and 300 output tokens, a cost of 0.0123 and a cap of 1 give
    // "3 calls · 1500 tokens · ~$0.0123 of $1.00".
    const qint64 tokens = CloudBudget::totalInputTokens(usage) + CloudBudget::totalOutputTokens(usage);
    return QString::number(CloudBudget::totalCalls(usage)) + u" calls · "_s + QString::number(tokens)
        + u" tokens · ~$"_s + QString::asprintf("%.4f", CloudBudget::totalCost(usage)) + u" of $"_s
        + QString::asprintf("%.2f", cap);
}

QString FilteringSettings::costPerMessageText(const CloudBudget::DayUsage &usage)
{
    // With no messages scanned, a dash is shown instead of dividing by zero. Example: a cost of
    // 0.01 over 4 messages gives "≈$0.00250 over 4 messages filtered (sent + received)".
    if (usage.messagesScanned < 1)
        return u"—"_s;
    return u"≈$"_s + QString::asprintf("%.5f", CloudBudget::totalCost(usage) / double(usage.messagesScanned))
        + u" over "_s + QString::number(usage.messagesScanned) + u" messages filtered (sent + received)"_s;
}

void FilteringSettings::refresh()
{
    const VelmoSettings &s = m_view.settings();
    const bool onDevice = OnDeviceModel::current().isAvailable();
    {
        // The blocker stops setCurrentIndex from writing the tier back and starting a profile
        // save.
        const QSignalBlocker blocker(m_engine);
        // QComboBox's default model is a QStandardItemModel, so each row can be reached as an item
        // to retitle and enable or disable.
        auto *items = static_cast<QStandardItemModel *>(m_engine->model());
        for (int i = 0; i < int(std::size(engineChoices)); ++i) {
            const AIFilterTier tier = engineChoices[i];
            items->item(i)->setText(engineItemText(tier, onDevice));
            // The on-device row is disabled without the model, yet it is still selected when it is
            // the stored tier, so a choice made elsewhere shows.
            items->item(i)->setEnabled(tier != AIFilterTier::appleIntelligence || onDevice);
            if (tier == s.filterTier)
                m_engine->setCurrentIndex(i);
        }
    }
    // The demonstration has no account behind it, so Velmo's key serves it
    // nothing: only a key of the user's own reaches a model there.
    const bool demonstration = m_view.appState().isDemonstration();
    m_engineCaption->setText(engineCaption(s.filterTier, onDevice, demonstration));
    // Without the on-device model the keyword rules are what runs.
    const AIFilterTier running =
        s.filterTier == AIFilterTier::appleIntelligence && !onDevice ? AIFilterTier::smartFilter : s.filterTier;
    // In the demonstration, Cloud AI without the user's own key reaches no model, so the provider
    // detail is replaced.
    if (demonstration && running == AIFilterTier::cloudAI && !s.useByokAdvanced)
        m_activeFilter->setText(u"No model — the demo's answers come from its fixtures"_s);
    else
        m_activeFilter->setText(running == AIFilterTier::appleIntelligence
                                    ? SettingsTexts::engineName(running)
                                    : CloudProviderKit::filterEngineDetail(running, s.useByokAdvanced, s.provider));
    m_cloudIncluded->setVisible(!demonstration);
    m_cloudInDemo->setVisible(demonstration);
    m_demoKeyNote->setVisible(demonstration);
    m_cloudCaption->setText(demonstration
                                ? u"The demo's answers come from its fixtures — no model without your own key."_s
                                : u"You're signed in — Cloud AI just works, on Velmo's key. No API key to manage."_s);

    // The keyword rules make no judgement, so sensitivity and reactions show only for the other
    // two tiers, and the cloud block shows only for Cloud AI.
    const bool judged = s.filterTier != AIFilterTier::smartFilter;
    const bool cloud = s.filterTier == AIFilterTier::cloudAI;
    m_sensitivity->setVisible(judged);
    m_reactions->setVisible(judged);
    m_cloud->setVisible(cloud);
    // Follows the stored own-key flag, which the toggle writes through its bound setter.
    m_ownKeySection->setVisible(s.useByokAdvanced);
    {
        const QSignalBlocker sensitivity(m_sensitivity);
        const QSignalBlocker reactions(m_reactions);
        const QSignalBlocker ownKey(m_ownKey);
        const QSignalBlocker cap(m_cap);
        m_sensitivity->setSensitivity(s.filterSensitivity);
        m_reactions->setChecked(s.reactionBoostEnabled);
        m_ownKey->setChecked(s.useByokAdvanced);
        m_cap->setValue(m_view.dailyCap());
    }

    const std::optional<CloudBudget::DayUsage> &usage = m_view.usageToday();
    // The usage box stays hidden until the view has loaded a day's usage.
    m_usageBox->setVisible(usage.has_value());
    if (usage) {
        m_usage->setText(usageText(*usage, m_view.dailyCap()));
        m_costPerMessage->setText(costPerMessageText(*usage));
    }
    m_note->setVisible(m_view.note().has_value());
    m_note->setText(m_view.note().value_or(QString()));
}

void FilteringSettings::saveFilterProfile()
{
    // The tier and sensitivity are read from the view inside the task, and the QPointer skips the
    // save if the view is gone.
    startDetached(u"settings filter profile"_s,
                  [view = QPointer<SettingsView>(&m_view)]() -> QCoro::Task<> {
                      if (!view)
                          co_return;
                      const VelmoSettings &s = view->settings();
                      co_await view->appState().saveProfile(s.filterTier, s.filterSensitivity);
                  });
}

} // namespace velmo
