#pragma once

#include <QColor>
#include <QWidget>

namespace velmo {

// What tells an accented card from a plain one.
struct CardLook
{
    QColor fill;
    QColor border;
};

// Frames one content widget: inset by padding on every side, on a rounded
// rectangle with a 1-pixel outline, tinted with the brand accent when
// accented.
class VelmoCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 14;

    // Takes ownership of content.
    VelmoCard(QWidget *content, bool accent = false, int padding = 16, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool accent() const { return m_accent; }
    void setAccent(bool accent);
    int padding() const;
    void setPadding(int padding);

    // The colours painted now, from the current palette.
    CardLook look() const;
    static CardLook lookFor(bool accent, const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    bool m_accent;
};

} // namespace velmo
