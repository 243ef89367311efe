#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velmo {

class SettingsGroupHeader;
class SymbolView;

// One collapsible group of the settings form: a header row (icon, title, a
// one-line summary and an optional accessory) over the group's rows. Every
// group opens collapsed; activating the header (a click, Space or Enter)
// shows the rows and hides the summary and the accessory, and back again.
// The rows are built once by the caller and only shown or hidden.
class SettingsGroup : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY summaryChanged)
    Q_PROPERTY(bool needsAttention READ needsAttention WRITE setNeedsAttention NOTIFY needsAttentionChanged)
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)

public:
    SettingsGroup(const QString &title, const QString &systemImage, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString systemImage() const { return m_systemImage; }

    QString summary() const { return m_summary; }
    void setSummary(const QString &summary);
    // Shows the orange warning symbol in place of the icon and the summary in
    // orange.
    bool needsAttention() const { return m_needsAttention; }
    void setNeedsAttention(bool needsAttention);

    // The header's trailing view while collapsed; the group takes ownership
    // and deletes the one it replaces. Null for none.
    QWidget *accessory() const { return m_accessory; }
    void setAccessory(QWidget *accessory);
    // The group's rows; the group takes ownership and deletes the one it
    // replaces.
    QWidget *content() const { return m_content; }
    void setContent(QWidget *content);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }

    SettingsGroupHeader *header() const { return m_header; }
    SymbolView *iconView() const { return m_icon; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *summaryLabel() const { return m_summaryLabel; }

signals:
    void summaryChanged(const QString &summary);
    void needsAttentionChanged(bool needsAttention);
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateHeader();

    QString m_title;
    QString m_systemImage;
    QString m_summary;
    bool m_needsAttention = false;
    bool m_expanded = false;
    SettingsGroupHeader *m_header;
    SymbolView *m_icon;
    QLabel *m_titleLabel;
    QLabel *m_summaryLabel;
    SymbolView *m_indicator;
    QWidget *m_accessory = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_body;
};

} // namespace velmo
