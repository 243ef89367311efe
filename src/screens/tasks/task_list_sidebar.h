#pragma once

#include "app_state/tasks/list_summary.h"

#include <QListWidget>
#include <QSet>

namespace velmo {

// The tasks tab's list sidebar: "All" with the number of rows in shown
// lists, then one row per list with its colour dot, a checkbox that shows or
// hides it, its name and its number of rows. Choosing a row filters the
// list; clearing the choice chooses "All".
class TaskListSidebar : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int fixedWidth = 190;

    explicit TaskListSidebar(QWidget *parent = nullptr);

    // Rebuilds every row.
    void setLists(qsizetype allCount, const QList<ListSummary> &lists, const QSet<QString> &hidden,
                  const QString &selected);
    // The selection value of a row.
    static QString selectionValue(const QListWidgetItem *item);
    QListWidgetItem *itemFor(const QString &value) const;

signals:
    void listChosen(const QString &value);
    void listShownChanged(const QString &name, bool shown);

protected:
    void initViewItemOption(QStyleOptionViewItem *option) const override;

private:
    QWidget *allRow(qsizetype count);
    QWidget *listRow(const ListSummary &list, bool hidden);

    bool m_rebuilding = false;
};

} // namespace velmo
