/*
 * Builds compact JSON text into a byte array by hand, one token per call. Each value, key or
 * opening bracket first calls separate(), which writes a comma when m_needsComma shows that a
 * sibling came before. key() and the begin calls clear that flag, so whatever follows them gets no
 * comma; every value and closing bracket sets it. Callers must pair begin and end calls and put a
 * key() before each value inside an object, since the writer checks neither. appendString escapes
 * text into a buffer sized in advance.
 */
#include "foundation/text/compact_json_writer.h"

#include <QLocale>

#include <cmath>

namespace velmo {

namespace {

// The largest whole number every smaller one is exactly a double of.
constexpr double largestExactWhole = 9007199254740992.0; // 2^53

// Only the low four bits are used, so callers shift the unit right and the mask picks out one hex
// digit.
char hexDigit(uint value)
{
    return "0123456789abcdef"[value & 0xf];
}

char *writeUnicodeEscape(char *cursor, char16_t unit)
{
    *cursor++ = '\\';
    *cursor++ = 'u';
    *cursor++ = hexDigit(unit >> 12);
    *cursor++ = hexDigit(unit >> 8);
    *cursor++ = hexDigit(unit >> 4);
    *cursor++ = hexDigit(unit);
    return cursor;
}

// A JSON string as QJsonDocument writes it: quotes, backslashes and control
// characters escaped, everything else as UTF-8; a surrogate without its pair
// becomes a \u escape.
void appendString(QByteArray &out, QStringView text)
{
    // Room for the worst case, six bytes a unit, cut back at the end.
    const qsizetype start = out.size();
    out.resize(start + 6 * text.size() + 2);
    char *cursor = out.data() + start;
    *cursor++ = '"';
    const char16_t *it = text.utf16();
    const char16_t *const end = it + text.size();
    while (it != end) {
        const char16_t unit = *it++;
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                *cursor++ = char(unit);
                continue;
            }
            *cursor++ = '\\';
            switch (unit) {
            case u'"':
                *cursor++ = '"';
                break;
            case u'\\':
                *cursor++ = '\\';
                break;
            case u'\b':
                *cursor++ = 'b';
                break;
            case u'\f':
                *cursor++ = 'f';
                break;
            case u'\n':
                *cursor++ = 'n';
                break;
            case u'\r':
                *cursor++ = 'r';
                break;
            case u'\t':
                *cursor++ = 't';
                break;
            default:
                cursor = writeUnicodeEscape(cursor - 1, unit);
            }
        } else if (unit < 0x800) {
            *cursor++ = char(0xc0 | (unit >> 6));
            *cursor++ = char(0x80 | (unit & 0x3f));
        } else if (!QChar::isSurrogate(unit)) {
            *cursor++ = char(0xe0 | (unit >> 12));
            *cursor++ = char(0x80 | ((unit >> 6) & 0x3f));
            *cursor++ = char(0x80 | (unit & 0x3f));
        } else if (QChar::isHighSurrogate(unit) && it != end && QChar::isLowSurrogate(*it)) {
            // Consumes the low surrogate too; d83d de00 gives U+1F600 and the bytes f0 9f 98 80.
            const char32_t point = QChar::surrogateToUcs4(unit, *it++);
            *cursor++ = char(0xf0 | (point >> 18));
            *cursor++ = char(0x80 | ((point >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((point >> 6) & 0x3f));
            *cursor++ = char(0x80 | (point & 0x3f));
        } else {
            // Only the lone unit is escaped; the unit after it, if any, is handled on its own in
            // the next turn.
            cursor = writeUnicodeEscape(cursor, unit);
        }
    }
    *cursor++ = '"';
    // Cuts the buffer back to what was actually written.
    out.resize(cursor - out.constData());
}

} // namespace

void CompactJsonWriter::separate()
{
    if (m_needsComma)
        m_out.append(',');
}

void CompactJsonWriter::beginObject()
{
    separate();
    m_out.append('{');
    m_needsComma = false;
}

void CompactJsonWriter::endObject()
{
    m_out.append('}');
    m_needsComma = true;
}

void CompactJsonWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_needsComma = false;
}

void CompactJsonWriter::endArray()
{
    m_out.append(']');
    m_needsComma = true;
}

// The name is copied as it is, with no escaping, so it must need none.
void CompactJsonWriter::key(QLatin1StringView name)
{
    separate();
    m_out.append('"');
    m_out.append(name.data(), name.size());
    m_out.append("\":", 2);
    m_needsComma = false;
}

void CompactJsonWriter::value(QStringView text)
{
    separate();
    appendString(m_out, text);
    m_needsComma = true;
}

void CompactJsonWriter::value(double number)
{
    separate();
    // Whole numbers within ±2^53 print with no decimal part, so 3.0 gives "3". Anything else,
    // including a whole 1e20, takes the shortest text that reads back as the same double, such as
    // "0.1" or "1e+20".
    if (std::trunc(number) == number && std::abs(number) <= largestExactWhole)
        m_out.append(QByteArray::number(qint64(number)));
    else
        m_out.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
    m_needsComma = true;
}

void CompactJsonWriter::value(qint64 number)
{
    separate();
    m_out.append(QByteArray::number(number));
    m_needsComma = true;
}

void CompactJsonWriter::value(bool flag)
{
    separate();
    m_out.append(flag ? QByteArrayView("true") : QByteArrayView("false"));
    m_needsComma = true;
}

// Goes through beginArray, so the list gets its comma the way any single value would, and endArray
// sets the flag again.
void CompactJsonWriter::value(const QStringList &texts)
{
    beginArray();
    for (const QString &text : texts)
        value(QStringView(text));
    endArray();
}

} // namespace velmo
