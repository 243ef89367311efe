#pragma once

#include <QStringList>
#include <QWidget>

class QDialog;
class QLabel;
class QPushButton;

namespace velmo {

// The debug log as the user sees it: the stored lines oldest first, with
// Refresh, Copy and Clear. It shows what was stored when it was made or last
// refreshed; Copy always takes what is stored at that moment.
class LogsSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit LogsSettingsView(const QStringList &lines, QWidget *parent = nullptr);

    // The sheet the settings window shows: the stored log, 520 by 420, with
    // the close button in its corner. Deletes itself when closed.
    static QDialog *makeSheet(QWidget *parent);

    QStringList lines() const { return m_lines; }
    QLabel *text() const { return m_text; }

public Q_SLOTS:
    void refresh();
    void copy();
    void clear();

private:
    void showLines(const QStringList &lines);

    QStringList m_lines;
    QLabel *m_text;
};

} // namespace velmo
