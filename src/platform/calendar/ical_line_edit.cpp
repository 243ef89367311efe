#include "platform/calendar/ical_line_edit.h"

#include <QHash>

namespace velmo::ical {

namespace {

constexpr qsizetype foldWidth = 75; // octets, as iCalendar asks

// One content line: its bytes in the text (continuations and line end
// included) and its unfolded content.
struct ContentLine
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray unfolded;
    QByteArray lineEnd;
};

QList<ContentLine> contentLines(const QByteArray &text)
{
    QList<ContentLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype newline = text.indexOf('\n', start);
        const qsizetype next = newline < 0 ? text.size() : newline + 1;
        qsizetype contentEnd = newline < 0 ? text.size() : newline;
        if (contentEnd > start && text.at(contentEnd - 1) == '\r')
            --contentEnd;
        const QByteArray content = text.mid(start, contentEnd - start);
        if (!lines.isEmpty() && !content.isEmpty() && (content.at(0) == ' ' || content.at(0) == '\t')) {
            lines.last().unfolded += content.mid(1);
            lines.last().end = next;
        } else {
            lines.append({start, next, content, text.mid(contentEnd, next - contentEnd)});
        }
        start = next;
    }
    return lines;
}

QString unescapedText(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == '\\' && i + 1 < value.size()) {
            const char next = value.at(++i);
            out.append(next == 'n' || next == 'N' ? '\n' : next);
        } else {
            out.append(value.at(i));
        }
    }
    return QString::fromUtf8(out);
}

// Where one component sits among the content lines.
struct Block
{
    qsizetype beginLine = -1;
    qsizetype endLine = -1;
    QList<qsizetype> properties; // its own, not those of nested components
};

std::optional<Block> findBlock(const QList<ContentLine> &lines, const QByteArray &component, const QString &uid)
{
    QList<QByteArray> stack;
    Block block;
    qsizetype blockDepth = 0; // the stack's size inside the block
    QString blockUid;
    bool hasUid = false;
    bool isOverride = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray name = propertyName(lines.at(i).unfolded);
        const QByteArray value = propertyValue(lines.at(i).unfolded).trimmed().toUpper();
        const bool inBlock = block.beginLine >= 0 && block.endLine < 0;
        if (name == "BEGIN") {
            stack.append(value);
            if (!inBlock && value == component && stack.size() >= 2 && stack.at(stack.size() - 2) == "VCALENDAR") {
                block = {i, -1, {}};
                blockDepth = stack.size();
                blockUid.clear();
                hasUid = false;
                isOverride = false;
            }
            continue;
        }
        if (name == "END") {
            // An END that does not close the innermost open component leaves
            // the nesting unknown: no place in such a text is safe to edit,
            // since another reader may put the lines in another component.
            if (stack.isEmpty() || stack.last() != value)
                return std::nullopt;
            if (inBlock && stack.size() == blockDepth) {
                block.endLine = i;
                if (blockUid == uid && !isOverride)
                    return block;
                block = {};
            }
            stack.removeLast();
            continue;
        }
        // Only the component's own lines, not those of what it nests.
        if (!inBlock || stack.size() != blockDepth)
            continue;
        block.properties.append(i);
        // A component with several UID lines is named by its first, as
        // libical reads it; a later one must not send the edit elsewhere. A
        // UID line without a value is dropped by libical, so skipped here.
        if (name == "UID" && !hasUid && !propertyValue(lines.at(i).unfolded).isEmpty()) {
            blockUid = unescapedText(propertyValue(lines.at(i).unfolded)).trimmed();
            hasUid = true;
        } else if (name == "RECURRENCE-ID") {
            isOverride = true;
        }
    }
    return std::nullopt;
}

// Folded at the width without splitting a UTF-8 sequence.
QByteArray folded(const QByteArray &line, const QByteArray &lineEnd)
{
    QByteArray out;
    qsizetype start = 0;
    qsizetype width = foldWidth;
    while (line.size() - start > width) {
        qsizetype cut = start + width;
        while (cut > start + 1 && (uchar(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start) + lineEnd + ' ';
        start = cut;
        width = foldWidth - 1;
    }
    return out + line.mid(start) + lineEnd;
}

} // namespace

QByteArray propertyName(const QByteArray &line)
{
    qsizetype end = 0;
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ':')
        ++end;
    return line.left(end).trimmed().toUpper();
}

QByteArray propertyValue(const QByteArray &line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted)
            return line.mid(i + 1);
    }
    return {};
}

std::optional<QList<QByteArray>> componentLines(const QByteArray &text, const QByteArray &component, const QString &uid)
{
    const QList<ContentLine> lines = contentLines(text);
    const std::optional<Block> block = findBlock(lines, component, uid);
    if (!block)
        return std::nullopt;
    QList<QByteArray> result;
    for (qsizetype index : block->properties)
        result.append(lines.at(index).unfolded);
    return result;
}

std::optional<QByteArray> editComponent(const QByteArray &text, const QByteArray &component, const QString &uid,
                                        const QList<PropertyEdit> &edits)
{
    const QList<ContentLine> lines = contentLines(text);
    const std::optional<Block> block = findBlock(lines, component, uid);
    if (!block)
        return std::nullopt;
    QByteArray lineEnd = lines.at(block->beginLine).lineEnd;
    if (lineEnd.isEmpty())
        lineEnd = "\r\n";

    QHash<qsizetype, QByteArray> replaced; // line → its new bytes (empty: dropped)
    QByteArray added;
    for (const PropertyEdit &edit : edits) {
        bool first = true;
        for (qsizetype index : block->properties) {
            if (propertyName(lines.at(index).unfolded) != edit.name)
                continue;
            replaced.insert(index, first && edit.line ? folded(*edit.line, lineEnd) : QByteArray());
            first = false;
        }
        if (first && edit.line)
            added += folded(*edit.line, lineEnd);
    }
    const qsizetype addAfter = block->properties.isEmpty() ? block->beginLine : block->properties.last();

    QByteArray out;
    out.reserve(text.size() + added.size() + 64);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ContentLine &line = lines.at(i);
        const auto replacement = replaced.constFind(i);
        if (replacement != replaced.constEnd())
            out += *replacement;
        else
            out += QByteArrayView(text).sliced(line.begin, line.end - line.begin);
        if (i == addAfter)
            out += added;
    }
    return out;
}

} // namespace velmo::ical
