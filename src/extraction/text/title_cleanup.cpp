#include "extraction/text/title_cleanup.h"

#include "extraction/judges/action_extractor.h"
#include "extraction/text/text_terms.h"

namespace velmo {

using text::Case;

namespace {

const QRegularExpression &actionVerbPattern()
{
    static const QRegularExpression re = text::pattern(
        QStringLiteral(u"\\b(fix|repair|call|text|e-?mail|send|bring|pick ?up|drop ?off|buy|pay|book|schedul\\w*|"
                       u"reschedul\\w*|confirm|meet|install|return|mail|deliver|submit|sign|review|set ?up|come by|"
                       u"stop by|swing by|remind|order|renew|replace|clean|mow|paint|fill out|drop by)\\b"));
    return re;
}

const QRegularExpression &meetingOrTimePattern()
{
    static const QRegularExpression re = text::pattern(
        QStringLiteral(u"\\b(meet|meeting|appointment|appt|stop by|come by|swing by|drop by|reservation)\\b|"
                       u"\\b\\d{1,2}(:\\d{2})?\\s?(am|pm)\\b|\\b(tomorrow|tonight|today)\\b"));
    return re;
}

} // namespace

bool ActionExtractor::isTaskClause(const QString &text)
{
    const QString lower = text::lowercased(text);
    return text::matches(actionVerbPattern(), lower) || text::matches(meetingOrTimePattern(), lower);
}

QStringList ActionExtractor::splitClauses(const QString &text)
{
    QString broken = text::breakAtSentenceEnds(text);
    if (QStringView(broken).isValidUtf16()) {
        // lines() drops the empty pieces between separators, so each one may
        // become a line break of its own.
        broken.replace(QLatin1Char(';'), QLatin1Char('\n'));
        broken.replace(QChar(u'•'), QLatin1Char('\n'));
    } else {
        // A text with an unpaired surrogate stays with the pattern, whose
        // result the replacements above only match on valid UTF-16.
        static const QRegularExpression separators = text::pattern(QStringLiteral(u"[;\\n•]+"));
        broken.replace(separators, QStringLiteral(u"\n"));
    }
    return text::lines(broken);
}

QStringList ActionExtractor::splitOnConjunctions(const QString &clause)
{
    static const QRegularExpression conjunction =
        text::pattern(QStringLiteral(u"\\s+(?:and also|and then|and|&|then|also|plus)\\s+"), Case::Insensitive);

    // Only the first conjunction of what is left counts: when its two sides
    // are not both task clauses, the rest stays whole.
    QStringList pieces;
    QString rest = clause;
    for (;;) {
        const QRegularExpressionMatch match = conjunction.match(rest);
        if (!match.hasMatch())
            break;
        const QString left = text::trimmedOfSpaces(rest.left(match.capturedStart()));
        const QString right = text::trimmedOfSpaces(rest.mid(match.capturedEnd()));
        if (!isTaskClause(left) || !isTaskClause(right))
            break;
        pieces.append(left);
        rest = right;
    }
    pieces.append(rest);
    return pieces;
}

QStringList splitCompoundTask(const QString &text)
{
    const QString t = text::trimmed(text);
    if (t.isEmpty())
        return {};
    QStringList candidates;
    for (const QString &clause : ActionExtractor::splitClauses(t))
        candidates += ActionExtractor::splitOnConjunctions(clause);
    // Fewer than two task pieces give the whole text, so the pieces are
    // tested only while two can still pass.
    QStringList pieces;
    for (qsizetype i = 0; i < candidates.size() && pieces.size() + (candidates.size() - i) >= 2; ++i) {
        const QString trimmedPiece = text::trimmed(candidates.at(i));
        if (text::wordCount(trimmedPiece) >= 2 && ActionExtractor::isTaskClause(trimmedPiece))
            pieces.append(trimmedPiece);
    }
    if (pieces.size() < 2)
        return {t};
    return pieces;
}

QString ActionExtractor::senderDisplayName(const std::optional<QString> &name, const std::optional<QString> &handle)
{
    if (name) {
        if (const QString trimmedName = text::trimmedOfSpaces(*name); !trimmedName.isEmpty())
            return trimmedName;
    }
    if (handle) {
        if (const QString trimmedHandle = text::trimmedOfSpaces(*handle); !trimmedHandle.isEmpty())
            return trimmedHandle;
    }
    return QStringLiteral("Unknown sender");
}

QString ActionExtractor::cleanTitle(const QString &title, const std::optional<QString> &senderHandle,
                                    const std::optional<QString> &senderName)
{
    // A short label, a blank, a dash and a blank ("Landlord — ").
    static const QRegularExpression leadingLabel = text::pattern(QStringLiteral(u"^[^—–-]{1,40}?\\s[—–-]\\s"));

    const QString who = senderDisplayName(senderName, senderHandle);
    QString t = text::trimmed(title);
    const QRegularExpressionMatch label = leadingLabel.match(t);
    if (label.hasMatch()) {
        // A prefix of six or more pieces is part of the task, not a label.
        const qsizetype pieces = label.captured(0).split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        if (pieces < 6)
            t.remove(0, label.capturedLength());
    }
    if (t.isEmpty())
        return who;
    return who + QStringLiteral(u" — ") + t;
}

std::optional<QString> ActionExtractor::cleanSummaryReply(const QString &reply)
{
    QString summary = text::trimmed(reply);
    if (summary.size() > 1 && summary.startsWith(QLatin1Char('"')) && summary.endsWith(QLatin1Char('"')))
        summary = summary.mid(1, summary.size() - 2);
    summary = text::trimmed(summary);
    if (summary.isEmpty())
        return std::nullopt;
    return text::firstCharacters(stripPreamble(summary), 160);
}

} // namespace velmo
