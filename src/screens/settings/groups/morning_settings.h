#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace velmo {

class NewsTopicChips;
class SettingsView;
class SuggestingChipsField;
class VelmoSectionToggleRow;

// The Morning Velmo group's rows: the new-items notice, the delivery time,
// the digest's sections, news topics, teams and tickers, the preview button
// and the Velmo Plus switch.
class MorningSettings : public QWidget
{
    Q_OBJECT
public:
    explicit MorningSettings(SettingsView &view, QWidget *parent = nullptr);

    static const QStringList &sportsTeamSuggestions();
    // The tickers typed, split at commas, trimmed of blanks and tabs, empty
    // pieces left out; order, case and repeats kept.
    static QStringList tickerList(const QString &text);

    QCheckBox *notificationToggle() const { return m_notify; }
    QTimeEdit *deliveryTime() const { return m_time; }
    // Weather, News, Sports, Stocks and Picks & betting, in that order.
    QList<VelmoSectionToggleRow *> sectionRows() const { return m_sections; }
    NewsTopicChips *newsTopics() const { return m_topics; }
    SuggestingChipsField *sportsTeams() const { return m_teams; }
    QLineEdit *tickerField() const { return m_tickers; }
    QPushButton *previewButton() const { return m_preview; }
    QCheckBox *velmoPlusToggle() const { return m_velmoPlus; }
    QLabel *velmoPlusSecondCaption() const { return m_plusCaption; }

private:
    void refresh();
    void previewDigest();

    SettingsView &m_view;
    QCheckBox *m_notify;
    QTimeEdit *m_time;
    QList<VelmoSectionToggleRow *> m_sections;
    NewsTopicChips *m_topics;
    SuggestingChipsField *m_teams;
    QLineEdit *m_tickers;
    QPushButton *m_preview;
    QCheckBox *m_velmoPlus;
    QLabel *m_plusCaption;
};

} // namespace velmo
