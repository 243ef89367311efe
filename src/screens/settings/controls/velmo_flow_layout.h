#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace velmo {

// Places its items left to right at their ideal sizes and starts a new row
// when the next one does not fit; each row is as tall as its tallest item and
// rows are spacing apart. An item wider than the row gets a row of its own
// and overflows it. The geometry is two pure functions, used for the size
// hint, heightForWidth and setGeometry alike.
class VelmoFlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit VelmoFlowLayout(int spacing = 8, QWidget *parent = nullptr);
    ~VelmoFlowLayout() override;

    // The size needed for the ideal sizes, given a width (none: unbounded).
    // Unbounded, the width is that of the last row with one spacing after
    // each item; bounded, it is the width given.
    static QSize sizeThatFits(const QList<QSize> &ideal, std::optional<int> width, int spacing);
    // Where each item goes inside bounds.
    static QList<QRect> placements(const QList<QSize> &ideal, const QRect &bounds, int spacing);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // The ideal sizes of the items that take part (hidden widgets do not).
    QList<QSize> idealSizes(QList<QLayoutItem *> *shown = nullptr) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace velmo
