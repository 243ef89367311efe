/*
 * Builds the Review queue group's two pickers, writes each pick through the settings view's bound
 * setters, and mirrors the stored settings back into the pickers whenever the view reports a
 * change. Each picker's item order matches routingModes or autoDismissChoices, so a picker index
 * is the position of its value in that array. refresh blocks both pickers' signals while it sets
 * their indexes, so showing a stored value never writes it back as if the user had picked it.
 */
#include "screens/settings/groups/review_queue_settings.h"

#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Must stay in the same order as the items added in the constructor and the lookup in refresh, or
// a pick would store a different mode than the one shown.
constexpr RoutingMode routingModes[] = {RoutingMode::appleApps, RoutingMode::velmo, RoutingMode::ask};

} // namespace

ReviewQueueSettings::ReviewQueueSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_routing(new QComboBox(this))
    , m_routingCaption(SettingsRows::caption({}, this))
    , m_autoDismiss(new QComboBox(this))
{
    setObjectName(u"reviewQueueSettings"_s);
    m_routing->setObjectName(u"routingPicker"_s);
    m_routingCaption->setObjectName(u"routingCaption"_s);
    m_autoDismiss->setObjectName(u"autoDismissPicker"_s);
    for (RoutingMode mode : routingModes)
        m_routing->addItem(SettingsTexts::routingModeLabel(mode));
    for (int days : autoDismissChoices)
        m_autoDismiss->addItem(SettingsTexts::autoDismissLabel(days));

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(SettingsRows::labelledRow(u"Default routing"_s, m_routing, this));
    column->addWidget(m_routingCaption);
    column->addWidget(SettingsRows::labelledRow(u"Auto-dismiss & un-badge after"_s, m_autoDismiss, this));
    column->addWidget(SettingsRows::caption(
        u"Unreviewed items older than this are dismissed, and stop counting toward the app-icon badge."_s, this));

    connect(m_routing, &QComboBox::currentIndexChanged, this,
            [write = view.bind(&VelmoSettings::routingMode)](int index) {
                // An index of -1 means no item is selected; it is skipped so the array is never
                // read out of range.
                if (index >= 0)
                    write(routingModes[index]);
            });
    connect(m_autoDismiss, &QComboBox::currentIndexChanged, this,
            [write = view.bind(&VelmoSettings::autoDismissDays)](int index) {
                if (index >= 0)
                    write(qint64(autoDismissChoices[index]));
            });
    // Connected before the first refresh so every later settings change re-syncs the pickers.
    connect(&view, &SettingsView::changed, this, &ReviewQueueSettings::refresh);
    refresh();
}

void ReviewQueueSettings::refresh()
{
    const VelmoSettings &s = m_view.settings();
    const QSignalBlocker routingBlocker(m_routing);
    const QSignalBlocker dismissBlocker(m_autoDismiss);
    // The stored mode's position in routingModes becomes the picker index, e.g. RoutingMode::velmo
    // gives 1.
    m_routing->setCurrentIndex(int(std::find(std::begin(routingModes), std::end(routingModes), s.routingMode)
                                   - std::begin(routingModes)));
    m_routingCaption->setText(SettingsTexts::routingModeCaption(s.routingMode));
    // A stored age outside the choices shows no choice.
    const auto *found = std::find(std::begin(autoDismissChoices), std::end(autoDismissChoices), s.autoDismissDays);
    // For example, a stored 7 gives index 2 and a stored 0 gives 3, while a stored 14 gives -1,
    // which clears the selection.
    m_autoDismiss->setCurrentIndex(found == std::end(autoDismissChoices) ? -1 : int(found - autoDismissChoices));
}

} // namespace velmo
