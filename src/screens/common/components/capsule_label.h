#pragma once

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>

namespace velmo {

// A short text on a filled capsule: the one painter behind the count badge
// and the chips of the screens. With no fill colour set it paints in the
// brand accent of the moment.
class CapsuleLabel : public QWidget
{
    Q_OBJECT
public:
    explicit CapsuleLabel(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    std::optional<QColor> fill() const { return m_fill; }
    void setFill(std::optional<QColor> fill);
    // The fill painted now.
    QColor effectiveFill() const;

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &colour);

    QMargins insets() const { return m_insets; }
    void setInsets(const QMargins &insets);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    std::optional<QColor> m_fill;
    QColor m_textColor = Qt::white;
    QMargins m_insets{7, 2, 7, 2};
};

} // namespace velmo
