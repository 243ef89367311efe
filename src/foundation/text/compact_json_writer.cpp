#include "foundation/text/compact_json_writer.h"

#include <QLocale>

#include <cmath>

namespace velmo {

namespace {

// The largest whole number every smaller one is exactly a double of.
constexpr double largestExactWhole = 9007199254740992.0; // 2^53

char hexDigit(uint value)
{
    return "0123456789abcdef"[value & 0xf];
}

void appendUnicodeEscape(QByteArray &out, char16_t unit)
{
    const char escape[] = {'\\', 'u', hexDigit(unit >> 12), hexDigit(unit >> 8), hexDigit(unit >> 4), hexDigit(unit)};
    out.append(escape, sizeof escape);
}

// A JSON string as QJsonDocument writes it: quotes, backslashes and control
// characters escaped, everything else as UTF-8; a surrogate without its pair
// becomes a \u escape.
void appendString(QByteArray &out, QStringView text)
{
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    const char16_t *it = text.utf16();
    const char16_t *const end = it + text.size();
    while (it != end) {
        const char16_t unit = *it++;
        if (unit < 0x80) {
            switch (unit) {
            case u'"':
                out.append("\\\"", 2);
                break;
            case u'\\':
                out.append("\\\\", 2);
                break;
            case u'\b':
                out.append("\\b", 2);
                break;
            case u'\f':
                out.append("\\f", 2);
                break;
            case u'\n':
                out.append("\\n", 2);
                break;
            case u'\r':
                out.append("\\r", 2);
                break;
            case u'\t':
                out.append("\\t", 2);
                break;
            default:
                if (unit < 0x20)
                    appendUnicodeEscape(out, unit);
                else
                    out.append(char(unit));
            }
        } else if (unit < 0x800) {
            const char bytes[] = {char(0xc0 | (unit >> 6)), char(0x80 | (unit & 0x3f))};
            out.append(bytes, sizeof bytes);
        } else if (!QChar::isSurrogate(unit)) {
            const char bytes[] = {char(0xe0 | (unit >> 12)), char(0x80 | ((unit >> 6) & 0x3f)),
                                  char(0x80 | (unit & 0x3f))};
            out.append(bytes, sizeof bytes);
        } else if (QChar::isHighSurrogate(unit) && it != end && QChar::isLowSurrogate(*it)) {
            const char32_t point = QChar::surrogateToUcs4(unit, *it++);
            const char bytes[] = {char(0xf0 | (point >> 18)), char(0x80 | ((point >> 12) & 0x3f)),
                                  char(0x80 | ((point >> 6) & 0x3f)), char(0x80 | (point & 0x3f))};
            out.append(bytes, sizeof bytes);
        } else {
            appendUnicodeEscape(out, unit);
        }
    }
    out.append('"');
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

void CompactJsonWriter::value(const QStringList &texts)
{
    beginArray();
    for (const QString &text : texts)
        value(QStringView(text));
    endArray();
}

} // namespace velmo
