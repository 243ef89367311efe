#pragma once

#include "screens/common/components/rounded_panel.h"
#include "screens/common/style/text_styles.h"

#include <QDialog>

class QPlainTextEdit;

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmo {

// The frame every planning sheet shares, at a fixed size: a header with the
// sheet's symbol and title in the accent colour and a "Done" button, a
// divider, and a scrolling column of blocks 14 points apart. "Done" stays
// clear of the close control the presenter lays over the top trailing corner.
class PlanningSheet : public QDialog
{
    Q_OBJECT

public:
    // Which key presses "Done": Return, as the default button, or Escape.
    enum class DoneKey { returnKey, escapeKey };

    PlanningSheet(const QString &symbol, const QString &title, QSize size, DoneKey doneKey = DoneKey::returnKey,
                  QWidget *parent = nullptr);

    QPushButton *doneButton() const { return m_done; }
    // The scrolling column; blocks go above its closing stretch.
    void addBlock(QWidget *block);
    void insertBlock(int index, QWidget *block);
    QScrollArea *scrollArea() const { return m_scroll; }

    // A full-width rounded card of radius 10 over fill.
    static RoundedPanel *card(RoundedPanel::Fill fill, int padding, int spacing);
    // A status colour at an opacity, as cards and rows are tinted.
    static RoundedPanel::Fill colorFill(SystemColor colour, qreal opacity);
    // A word-wrapped label that shows text verbatim.
    static QLabel *plainLabel(const QString &text, TextStyle style, TextEmphasis emphasis = {});
    // The same, asking for its text's width on one line: for a text that
    // shares its row with parts after it.
    static QLabel *lineLabel(const QString &text, TextStyle style, TextEmphasis emphasis = {});
    // A widget whose children stack with spacing and no margins.
    static QWidget *column(int spacing);
    // Sets field's height to its wrapped lines, one to maxLines, so it grows
    // as it is typed into and scrolls past that.
    static void fitToLines(QPlainTextEdit *field, int maxLines);

private:
    QPushButton *m_done;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
};

} // namespace velmo
