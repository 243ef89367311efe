#pragma once

#include <QString>
#include <QWidget>

namespace velmo {

// A symbol drawn in the widget's text colour, so a tone or the style sheet
// colours it like the text beside it. A size of 0 follows the height of the
// widget's font, so a text style sizes it like the text beside it.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    explicit SymbolView(const QString &symbol, int size, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    void setSymbolSize(int size);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_symbol;
    int m_size;
};

} // namespace velmo
