#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace velmo {

class SettingsView;

// The Review queue group's rows: where approved items go by default and
// after how many days unreviewed items are dismissed.
class ReviewQueueSettings : public QWidget
{
    Q_OBJECT
public:
    // The auto-dismiss choices in picker order; 0 is never.
    static constexpr int autoDismissChoices[] = {1, 3, 7, 0};

    explicit ReviewQueueSettings(SettingsView &view, QWidget *parent = nullptr);

    QComboBox *routingPicker() const { return m_routing; }
    QLabel *routingCaption() const { return m_routingCaption; }
    QComboBox *autoDismissPicker() const { return m_autoDismiss; }

private:
    void refresh();

    SettingsView &m_view;
    QComboBox *m_routing;
    QLabel *m_routingCaption;
    QComboBox *m_autoDismiss;
};

} // namespace velmo
