#pragma once

#include <QList>
#include <QString>

class QImage;
class QWidget;

namespace velmo::test {

// The number of distinct colours in picture, counted no further than enough.
int distinctColours(const QImage &picture, int enough = 2);

// What is wrong with what window shows of each of parts (widgets inside it)
// in picture, a grab of window: a part that is hidden, has no size, or shows
// one colour alone. One line per part at fault; empty when every part shows
// something drawn.
QStringList undrawnParts(const QImage &picture, const QWidget *window, const QList<QWidget *> &parts);

} // namespace velmo::test
