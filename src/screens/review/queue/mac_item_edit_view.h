#pragma once

#include "screens/review/queue/item_sheet.h"

class QPlainTextEdit;
class QPushButton;

namespace velmo {

class SegmentedControl;

// The item editor: the user rewrites an item's text and picks one of the
// four route choices, then routes it there with that text, or dismisses it.
// Built afresh from a copy of the item each time it opens; later changes to
// the item do not reach it. Return routes, except inside the text.
class MacItemEditView : public ItemSheet
{
    Q_OBJECT
public:
    MacItemEditView(AppState &state, PendingItem item, QWidget *parent = nullptr);

    // What the sheet opens with.
    static QString initialText(const PendingItem &item);
    static QString initialCategory(const PendingItem &item);

    QString text() const;
    QString category() const;

    // The buttons' actions.
    void route();
    void dismissItem();

private:
    void updateRouteButton();

    QPlainTextEdit *m_text;
    SegmentedControl *m_routeTo;
    QPushButton *m_route;
};

} // namespace velmo
