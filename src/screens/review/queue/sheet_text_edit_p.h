#pragma once

#include <QPlainTextEdit>

namespace velmo {

// The multi-line text of a sheet: no frame of its own (the sheet lays an
// outline over it), Tab moves on rather than typing a tab, and it asks for
// at least minimumHeight pixels, or three lines when they need more.
class SheetTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SheetTextEdit(int minimumHeight, QWidget *parent = nullptr);

    QSize sizeHint() const override;

private:
    int m_minimumHeight;
};

} // namespace velmo
