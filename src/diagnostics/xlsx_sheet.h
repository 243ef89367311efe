#pragma once

#include "diagnostics/xlsx_cell.h"

#include <QList>
#include <QString>

namespace velmo {

// One worksheet. Row i is spreadsheet row i + 1 and cell j is in column j;
// rows may differ in length or be empty.
struct XLSXSheet
{
    QString name; // the tab name before it is made safe
    QList<QList<XLSXCell>> rows;
};

} // namespace velmo
