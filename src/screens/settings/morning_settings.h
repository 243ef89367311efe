#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace velmo {

class SettingsView;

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
    // Adds a typed topic: a preset goes to categories, anything else to
    // keywords, each only once. False when nothing was added.
    static bool addTopic(const QString &typed, QStringList &categories, QStringList &keywords);

    QCheckBox *velmoPlusToggle() const { return m_velmoPlus; }
    QLabel *velmoPlusSecondCaption() const { return m_plusCaption; }
    QTimeEdit *deliveryTime() const { return m_time; }
    QLineEdit *topicEntry() const { return m_topicEntry; }
    QLineEdit *teamEntry() const { return m_teamEntry; }
    QLineEdit *tickerField() const { return m_tickers; }
    QPushButton *previewButton() const { return m_preview; }

private:
    void refresh();
    void previewDigest();

    SettingsView &m_view;
    QCheckBox *m_notify;
    QTimeEdit *m_time;
    QList<QCheckBox *> m_sections;
    QList<QPushButton *> m_presets;
    QLineEdit *m_topicEntry;
    QLabel *m_ownTopics;
    QLineEdit *m_teamEntry;
    QLabel *m_teams;
    QLineEdit *m_tickers;
    QPushButton *m_preview;
    QCheckBox *m_velmoPlus;
    QLabel *m_plusCaption;
};

} // namespace velmo
