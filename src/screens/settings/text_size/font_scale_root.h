#pragma once

#include <QList>
#include <QWidget>

#include <optional>

namespace velmo {

class FontScale;

// Wraps a window's content and shows it with the desktop's text size moved
// by the stored step along the desktop's list of sizes: up to two sizes
// smaller or three larger, stopping at either end. At the default step the
// content keeps the font it inherits. Follows the step and the desktop font
// as they change, without rebuilding the content.
class FontScaleRoot : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of content. sizes is the ordered list to walk.
    explicit FontScaleRoot(QWidget *content, FontScale &scale, QList<qreal> sizes, QWidget *parent = nullptr);
    // The desktop's list and the process-wide step.
    explicit FontScaleRoot(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The point size in force inside; none while the content inherits.
    std::optional<qreal> pointSize() const { return m_size; }

    // size moved offset places along sizes, kept within the list; a size
    // not in the list unchanged.
    static qreal shiftedSize(qreal size, int offset, const QList<qreal> &sizes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    void spread(QWidget *widget);

    QWidget *m_content;
    FontScale &m_scale;
    QList<qreal> m_sizes;
    std::optional<qreal> m_size;
};

} // namespace velmo
