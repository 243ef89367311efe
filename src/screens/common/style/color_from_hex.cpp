/*
 * Parses a six-digit hex colour into an opaque QColor after trimming spaces and tabs and dropping
 * one leading '#'.
 */
#include "screens/common/style/color_from_hex.h"

namespace velmo {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // -1 marks any character that is not a hex digit, and that makes colorFromHex give no colour.
    return -1;
}

} // namespace

std::optional<QColor> colorFromHex(QStringView text)
{
    while (!text.isEmpty() && isSpaceOrTab(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpaceOrTab(text.back()))
        text.chop(1);
    // Only one '#' is removed, so "##a1b2c3" is still seven characters long and fails the length
    // check.
    if (text.startsWith(u'#'))
        text = text.sliced(1);
    if (text.size() != 6)
        return std::nullopt;

    // Digit by digit: a number parser would also take signs, "0x" or spaces.
    int value = 0;
    for (QChar c : text) {
        const int digit = hexValue(c);
        if (digit < 0)
            return std::nullopt;
        // The digits build the value from the left: "1A2B3C" becomes 0x1A2B3C, which is split
        // below into red 0x1A, green 0x2B and blue 0x3C.
        value = value * 16 + digit;
    }
    return QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

} // namespace velmo
