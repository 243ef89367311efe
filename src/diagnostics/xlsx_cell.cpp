/*
 * Builds cells of one kind each and compares them by kind first, then only by the payload of that
 * kind, so the unused field of the other kind never matters.
 */
#include "diagnostics/xlsx_cell.h"

#include <utility>

namespace velmo {

XLSXCell XLSXCell::text(QString text)
{
    XLSXCell cell;
    cell.m_kind = Kind::Text;
    cell.m_text = std::move(text);
    return cell;
}

XLSXCell XLSXCell::number(double value)
{
    XLSXCell cell;
    cell.m_kind = Kind::Number;
    cell.m_number = value;
    return cell;
}

bool operator==(const XLSXCell &a, const XLSXCell &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case XLSXCell::Kind::Text:
        return a.m_text == b.m_text;
    case XLSXCell::Kind::Number:
        return a.m_number == b.m_number;
    case XLSXCell::Kind::Empty:
        return true;
    }
    return false;
}

} // namespace velmo
