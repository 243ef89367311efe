#include "platform/contacts/vcard_reader.h"

#include <QStringDecoder>

#include <optional>

namespace velmo {

namespace {

bool equalsIgnoringCase(QByteArrayView text, const char *name)
{
    return qstrnicmp(text.data(), text.size(), name, -1) == 0;
}

// One content line split into its parts; views point into the unfolded line.
struct Property
{
    QByteArrayView name; // group removed
    bool quotedPrintable = false;
    QByteArray charset;
    QByteArrayView value;

    bool is(const char *upperName) const { return equalsIgnoringCase(name, upperName); }
};

bool startsWithIgnoringCase(QByteArrayView text, const char *prefix)
{
    const qsizetype length = qsizetype(qstrlen(prefix));
    return text.size() >= length && qstrnicmp(text.data(), length, prefix, length) == 0;
}

bool isQuotedPrintableParameter(QByteArrayView parameter)
{
    return equalsIgnoringCase(parameter, "QUOTED-PRINTABLE") || equalsIgnoringCase(parameter, "ENCODING=QUOTED-PRINTABLE");
}

// The index of the colon that ends the name and parameters, skipping colons
// inside quoted parameter values; -1 when there is none.
qsizetype valueColon(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    return -1;
}

std::optional<Property> parseProperty(QByteArrayView line)
{
    const qsizetype colon = valueColon(line);
    if (colon < 0)
        return std::nullopt;
    const QByteArrayView head = line.first(colon);
    Property property;
    property.value = line.sliced(colon + 1);

    qsizetype start = 0;
    bool quoted = false;
    bool first = true;
    for (qsizetype i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] == '"')
            quoted = !quoted;
        if (i < head.size() && (head[i] != ';' || quoted))
            continue;
        const QByteArrayView part = head.sliced(start, i - start);
        start = i + 1;
        if (first) {
            const qsizetype dot = part.lastIndexOf('.');
            property.name = part.sliced(dot + 1).trimmed();
            first = false;
        } else if (isQuotedPrintableParameter(part.trimmed())) {
            property.quotedPrintable = true;
        } else if (startsWithIgnoringCase(part.trimmed(), "CHARSET=")) {
            property.charset = part.trimmed().sliced(8).toByteArray();
            property.charset.replace('"', QByteArray());
        }
    }
    return property;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=XX" becomes the byte; anything else stays as written.
QByteArray decodeQuotedPrintable(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '=' && i + 2 < value.size()) {
            const int high = hexValue(value[i + 1]);
            const int low = hexValue(value[i + 2]);
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.append(value[i]);
    }
    return out;
}

QString decodeText(const Property &property)
{
    const QByteArray bytes = property.quotedPrintable ? decodeQuotedPrintable(property.value)
                                                      : property.value.toByteArray();
    if (!property.charset.isEmpty()) {
        QStringDecoder decoder(property.charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// Splits at semicolons that are not escaped and resolves the escapes of each
// part. An unknown escape keeps its backslash, so nothing is lost.
QStringList structuredValue(const QString &text)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u';') {
            parts.append(current);
            current.clear();
        } else if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            if (next == u'n' || next == u'N')
                current.append(u'\n');
            else if (next == u'\\' || next == u';' || next == u',')
                current.append(next);
            else
                current.append(c).append(next);
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

QString phoneValue(const QString &text)
{
    QString value = structuredValue(text).join(u';').trimmed();
    if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
        value = value.mid(4);
        // URI parameters such as ";ext=12" are not part of the number.
        const qsizetype parameters = value.indexOf(u';');
        if (parameters >= 0)
            value.truncate(parameters);
    }
    return value.trimmed();
}

// Whether the content line being joined is quoted-printable, known once the
// colon after its name and parameters has arrived. The line only grows (or
// loses a soft break's "=" after that colon), so each byte is looked at once:
// parsing the whole line again for every physical line took quadratic time on
// a long run of folded lines.
class QuotedPrintableWatch
{
public:
    void restart()
    {
        m_scanned = 0;
        m_quoted = false;
        m_known.reset();
    }

    bool isQuotedPrintable(QByteArrayView line)
    {
        for (; !m_known && m_scanned < line.size(); ++m_scanned) {
            const char c = line[m_scanned];
            if (c == '"') {
                m_quoted = !m_quoted;
            } else if (c == ':' && !m_quoted) {
                const std::optional<Property> property = parseProperty(line.first(m_scanned + 1));
                m_known = property && property->quotedPrintable;
            }
        }
        return m_known.value_or(false);
    }

private:
    qsizetype m_scanned = 0;
    bool m_quoted = false;
    std::optional<bool> m_known;
};

// Calls handle with each content line: physical lines joined across folded
// continuations (a leading blank or tab) and quoted-printable soft line
// breaks (a trailing "=").
template<typename Handler>
void forEachContentLine(QByteArrayView data, Handler &&handle)
{
    QByteArray current;
    QuotedPrintableWatch encoding;
    bool pendingSoftBreak = false;

    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        const QByteArrayView line = data.sliced(start, end - start);
        start = end + 1;
        if (end + 1 < data.size() && data[end] == '\r' && data[end + 1] == '\n')
            ++start;

        if (pendingSoftBreak) {
            current.chop(1);
            current.append(line);
        } else if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t') && !current.isEmpty()) {
            current.append(line.sliced(1));
        } else {
            if (!current.isEmpty())
                handle(QByteArrayView(current));
            current.resize(0); // keeps the buffer
            current.append(line);
            encoding.restart();
        }
        pendingSoftBreak = current.endsWith('=') && encoding.isQuotedPrintable(current);
    }
    if (!current.isEmpty())
        handle(QByteArrayView(current));
}

} // namespace

QList<ContactStore::Contact> VcardReader::read(QByteArrayView data)
{
    QList<ContactStore::Contact> cards;
    std::optional<ContactStore::Contact> card;
    bool broken = false;
    bool hasName = false;
    bool hasOrganization = false;
    QString formattedName;

    forEachContentLine(data, [&](QByteArrayView line) {
        if (line.trimmed().isEmpty())
            return;
        const std::optional<Property> property = parseProperty(line);
        if (!property) {
            broken = true;
            return;
        }
        const bool begins = property->is("BEGIN") && equalsIgnoringCase(property->value.trimmed(), "VCARD");
        if (begins) {
            // A card still open here never ended: it is dropped.
            card.emplace();
            broken = hasName = hasOrganization = false;
            formattedName.clear();
            return;
        }
        if (!card)
            return;
        if (property->is("END") && equalsIgnoringCase(property->value.trimmed(), "VCARD")) {
            // Without a structured name (optional since 4.0) the formatted one
            // names the person.
            if (card->givenName.isEmpty() && card->familyName.isEmpty())
                card->givenName = formattedName;
            if (!broken)
                cards.append(std::move(*card));
            card.reset();
        } else if (property->is("N") && !hasName) {
            const QStringList parts = structuredValue(decodeText(*property));
            card->familyName = parts.value(0).trimmed();
            card->givenName = parts.value(1).trimmed();
            hasName = true;
        } else if (property->is("FN") && formattedName.isEmpty()) {
            formattedName = structuredValue(decodeText(*property)).join(u';').trimmed();
        } else if (property->is("ORG") && !hasOrganization) {
            card->organizationName = structuredValue(decodeText(*property)).value(0).trimmed();
            hasOrganization = true;
        } else if (property->is("TEL")) {
            const QString number = phoneValue(decodeText(*property));
            if (!number.isEmpty())
                card->phoneNumbers.append(number);
        }
    });
    return cards;
}

} // namespace velmo
