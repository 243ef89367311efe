#pragma once

class QLayout;

namespace velmo {

// Takes every item out of layout and deletes it with the widget it holds.
void clearLayout(QLayout *layout);

// The same, but each widget is hidden, unparented and deleted on the next
// pass of the event loop: for a rebuild that a press inside one of them may
// have asked for.
void clearLayoutLater(QLayout *layout);

} // namespace velmo
