/*
 * Turns audit records into spreadsheet cells: the fixed header titles and, for each Row, its 19
 * cells in the same column order. Reasons become a short bucket tag, with several reasons sharing
 * one bucket, and a separate long detail text. Sender resolutions become the Resolution column
 * text, with a warning mark on every case but a contact. Timestamps are shown in the current
 * clock's time zone with the C locale. The suggestion columns hold values only for flagged rows,
 * and the two reviewer columns are left blank for a person to fill in.
 */
#include "diagnostics/scan_audit.h"

#include "foundation/time/clock.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace velmo::ScanAudit {

namespace {

// Columns G to J and L show the judged values of flagged rows only.
XLSXCell suggestion(const Row &row, const std::optional<QString> &value)
{
    // Skipped rows leave these columns blank even when the judge returned a title or date, so the
    // sheet only shows suggestions for what was surfaced. A present but empty string is treated as
    // absent too.
    if (row.decision == Decision::flagged && value && !value->isEmpty())
        return XLSXCell::text(*value);
    return XLSXCell::empty();
}

} // namespace

QString tag(Reason reason)
{
    // Pairs of reasons share a bucket here: flagged and manualVelmoKeyword both read "flagged",
    // pleasantry and notActionable read "not-actionable", and the two duplicate reasons read
    // "duplicate". detail() keeps every reason apart.
    switch (reason) {
    case Reason::flagged:
    case Reason::manualVelmoKeyword:
        return u"flagged"_s;
    case Reason::reaction:
        return u"reaction"_s;
    case Reason::automatedOrCode:
        return u"automated"_s;
    case Reason::resolvedInThread:
        return u"resolved-in-thread"_s;
    case Reason::pleasantry:
    case Reason::notActionable:
        return u"not-actionable"_s;
    case Reason::notDirectedAtMe:
        return u"not-directed-at-me"_s;
    case Reason::guardOverride:
        return u"guard-override"_s;
    case Reason::belowConfidence:
        return u"below-confidence"_s;
    case Reason::duplicateReminder:
    case Reason::groupChatDuplicate:
        return u"duplicate"_s;
    }
    // Reached only for a value outside the listed cases, which yields an empty cell text.
    return {};
}

QString detail(Reason reason)
{
    // Unlike tag(), every reason gets its own text here, so the detail column tells apart reasons
    // that share a bucket.
    switch (reason) {
    case Reason::flagged:
        return u"surfaced — genuine, unresolved action for you"_s;
    case Reason::manualVelmoKeyword:
        return u"force-captured via the \"velmo\" keyword"_s;
    case Reason::reaction:
        return u"reaction / tapback — never content"_s;
    case Reason::automatedOrCode:
        return u"automated / verification code / marketing"_s;
    case Reason::resolvedInThread:
        return u"already resolved in the thread"_s;
    case Reason::pleasantry:
        return u"short social acknowledgement — nothing to do"_s;
    case Reason::notDirectedAtMe:
        return u"not directed at you (asked of someone else)"_s;
    case Reason::notActionable:
        return u"FYI / not actionable — no concrete task for you"_s;
    case Reason::guardOverride:
        return u"classifier said ACTIONABLE — overridden by a post-classification guard"_s;
    case Reason::belowConfidence:
        return u"below the confidence bar"_s;
    case Reason::duplicateReminder:
        return u"duplicate of an existing reminder"_s;
    case Reason::groupChatDuplicate:
        return u"duplicate topic already caught this window"_s;
    }
    // Reached only for a value outside the listed cases.
    return {};
}

QString mark(SenderResolution resolution)
{
    // Only a resolved contact has no warning mark, so unresolved senders stand out when scanning
    // the column.
    switch (resolution) {
    case SenderResolution::contact:
        return u"contact"_s;
    case SenderResolution::rawHandle:
        return u"⚠️ UNRESOLVED (raw number)"_s;
    case SenderResolution::email:
        return u"⚠️ email/Apple ID (no contact)"_s;
    case SenderResolution::unknown:
        return u"⚠️ no sender"_s;
    }
    return {};
}

QString formatTimestamp(const QDateTime &moment)
{
    // QLocale::c() keeps the digits and separators independent of the user's locale. The moment is
    // converted before formatting, so 12:00 UTC shows as 14:00 when the clock's zone is UTC+2.
    return QLocale::c().toString(moment.toTimeZone(Clock::current().timeZone()), u"yyyy-MM-dd HH:mm:ss"_s);
}

const QList<XLSXCell> &headerRow()
{
    // The lambda runs once, on the first call, and the same list is returned afterwards. The title
    // order fixes the column order and must stay in step with Row::cells().
    static const QList<XLSXCell> header = [] {
        const QStringList titles{
            u"Source message text"_s,
            u"Sender"_s,
            u"Resolution"_s,
            u"Timestamp"_s,
            u"Thread type"_s,
            u"Decision"_s,
            u"Suggested title"_s,
            u"Suggested date"_s,
            u"Suggested time"_s,
            u"Action type"_s,
            u"Judged by"_s,
            u"Category (Work/Personal)"_s,
            u"Reason bucket"_s,
            u"Reason (detail)"_s,
            u"Confidence"_s,
            u"Thread grouping"_s,
            u"Correct answer (reviewer)"_s,
            u"Category correct? (reviewer)"_s,
            u"Thread context (classifier input)"_s,
        };
        QList<XLSXCell> cells;
        for (const QString &title : titles)
            cells.append(XLSXCell::text(title));
        return cells;
    }();
    return header;
}

QList<XLSXCell> Row::cells() const
{
    QList<XLSXCell> cells;
    // Matches the 19 header titles.
    cells.reserve(19);
    // Cells follow the header order: text, sender, resolution, timestamp, thread type, decision,
    // four flagged-only suggestions, judge, flagged-only category, tag, detail and confidence.
    // Then come the grouping, two blank reviewer columns and the context. A unit of 3 messages
    // with threadUnitID 4 shows "unit 4 (3 msgs)", while a lone message leaves the grouping empty.
    // Context lines are joined with newlines.
    cells << XLSXCell::text(messageText) << XLSXCell::text(senderDisplay) << XLSXCell::text(mark(senderResolution))
          << XLSXCell::text(formatTimestamp(timestamp)) << XLSXCell::text(threadType)
          << XLSXCell::text(storedText(decision)) << suggestion(*this, suggestedTitle)
          << suggestion(*this, suggestedDate) << suggestion(*this, suggestedTime) << suggestion(*this, actionType)
          << XLSXCell::text(storedText(judgedBy)) << suggestion(*this, category) << XLSXCell::text(tag(reason))
          << XLSXCell::text(detail(reason)) << XLSXCell::number(confidence)
          << (groupedCount >= 2 ? XLSXCell::text(u"unit %1 (%2 msgs)"_s.arg(threadUnitID).arg(groupedCount))
                                : XLSXCell::empty())
          << XLSXCell::empty() << XLSXCell::empty()
          << (context.isEmpty() ? XLSXCell::empty() : XLSXCell::text(context.join(u'\n')));
    return cells;
}

} // namespace velmo::ScanAudit
