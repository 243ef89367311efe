#include "mac/messages/message_body.h"

#include <QStringDecoder>

#include <array>
#include <cstdint>

namespace velmo {

namespace {

constexpr QChar objectReplacement(0xFFFC);

// Tags of the archive's integer encoding: a 16-, 32- or 64-bit little-endian
// number follows.
constexpr std::uint8_t int16Tag = 0x81;
constexpr std::uint8_t int32Tag = 0x82;
constexpr std::uint8_t int64Tag = 0x83;
// The archive's type code of a string of bytes ('+').
constexpr char stringTypeCode = 0x2B;

quint64 littleEndian(QByteArrayView bytes, qsizetype from, int count)
{
    quint64 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[from + i]);
    return value;
}

// Where the text after the class markers starts: right after whichever marker
// ends first in the archive.
std::optional<qsizetype> searchStart(QByteArrayView archive)
{
    static constexpr std::array<QByteArrayView, 3> markers = {
        QByteArrayView("NSString"), QByteArrayView("NSMutableString"), QByteArrayView("NSAttributedString")};

    std::optional<qsizetype> start;
    for (const QByteArrayView marker : markers) {
        // A later match could not end before the best end found so far.
        const QByteArrayView window = start ? archive.first(*start - 1) : archive;
        const qsizetype at = window.indexOf(marker);
        if (at >= 0)
            start = at + marker.size();
    }
    return start;
}

} // namespace

std::optional<QString> decodeAttributedBody(QByteArrayView archive)
{
    const qsizetype n = archive.size();
    const std::optional<qsizetype> start = searchStart(archive);
    if (!start)
        return std::nullopt;

    const qsizetype p = archive.indexOf(stringTypeCode, *start);
    if (p < 0 || p + 1 >= n)
        return std::nullopt;

    qint64 length = 0;
    qsizetype textStart = 0;
    switch (static_cast<std::uint8_t>(archive[p + 1])) {
    case int16Tag:
        if (p + 3 >= n)
            return std::nullopt;
        length = static_cast<qint64>(littleEndian(archive, p + 2, 2));
        textStart = p + 4;
        break;
    case int32Tag:
        if (p + 5 >= n)
            return std::nullopt;
        length = static_cast<qint64>(littleEndian(archive, p + 2, 4));
        textStart = p + 6;
        break;
    case int64Tag:
        if (p + 9 >= n)
            return std::nullopt;
        length = static_cast<qint64>(littleEndian(archive, p + 2, 8));
        textStart = p + 10;
        break;
    default:
        length = static_cast<std::uint8_t>(archive[p + 1]);
        textStart = p + 2;
        break;
    }
    // Compared without adding, so a huge declared length cannot overflow.
    if (length <= 0 || length > n - textStart)
        return std::nullopt;

    // The text is returned as stored: a leading byte-order mark is kept.
    return decodeUtf8(archive.sliced(textStart, static_cast<qsizetype>(length)));
}

QString decodeUtf8(QByteArrayView bytes)
{
    if (bytes.isValidUtf8()) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return utf8.decode(bytes);
    }
    // Qt replaces each byte of a cut-off sequence; the text is to show one
    // replacement per bad sequence, as browsers and the Unicode standard's
    // recommended practice do.
    QString text;
    text.reserve(bytes.size());
    char32_t codePoint = 0;
    int needed = 0;
    int seen = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    const auto append = [&text](char32_t c) { text.append(QChar::fromUcs4(c)); };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                text.append(QChar(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                codePoint = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                codePoint = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower = byte == 0xF0 ? 0x90 : 0x80;
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                codePoint = byte & 0x07;
            } else {
                text.append(QChar::ReplacementCharacter);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence so far is one bad sequence; this byte starts anew.
            text.append(QChar::ReplacementCharacter);
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        codePoint = (codePoint << 6) | (byte & 0x3F);
        if (++seen == needed) {
            append(codePoint);
            needed = seen = 0;
        }
    }
    if (needed != 0)
        text.append(QChar::ReplacementCharacter);
    return text;
}

QString messageBody(const QString &text, QByteArrayView attributedBody)
{
    QString body = text.trimmed();
    if (body.isEmpty() && !attributedBody.isEmpty()) {
        if (const std::optional<QString> archived = decodeAttributedBody(attributedBody))
            body = archived->trimmed();
    }
    if (body.contains(objectReplacement))
        body = body.remove(objectReplacement).trimmed();
    return body;
}

bool isReactionBody(const QString &body)
{
    static constexpr std::array<QLatin1StringView, 9> prefixes = {
        QLatin1StringView("Loved "),    QLatin1StringView("Liked "),      QLatin1StringView("Disliked "),
        QLatin1StringView("Laughed at "), QLatin1StringView("Emphasized "), QLatin1StringView("Questioned "),
        QLatin1StringView("Loved an"),  QLatin1StringView("Liked an"),    QLatin1StringView("Reacted "),
    };
    for (const QLatin1StringView prefix : prefixes) {
        if (body.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace velmo
