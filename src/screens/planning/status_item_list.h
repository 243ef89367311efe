#pragma once

#include <QHash>
#include <QListView>

namespace velmo {

class StatusItemDelegate;
class StatusItemModel;

// The painted rows of a StatusItemModel, as tall as all of its rows at its
// width, for a column that scrolls them with the rest of its blocks.
class StatusItemList : public QListView
{
    Q_OBJECT

public:
    explicit StatusItemList(StatusItemModel *model, QWidget *parent = nullptr);

    StatusItemModel *itemModel() const { return m_model; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void remeasure();

    StatusItemModel *m_model;
    StatusItemDelegate *m_delegate;
    // Layouts ask for the same few widths again and again.
    mutable QHash<int, int> m_heights;
};

} // namespace velmo
