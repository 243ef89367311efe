#pragma once

#include <QLabel>

namespace velmo {

// A word-wrapping plain-text label that asks for the width of its text on
// one line, so a row lays a short text out whole beside what follows it and
// wraps a long one only when the row is too narrow.
class LineLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LineLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace velmo
