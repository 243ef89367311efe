#pragma once

#include "diagnostics/xlsx_cell.h"
#include "extraction/judges/extracted_action.h"
#include "foundation/settings/stored_enum.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The records of a scan audit: one row per audited message, saying whether a
// scan would have surfaced it and why, and its cells in the audit sheet.
namespace ScanAudit {

enum class Decision { flagged, skipped };

// How the sender shown in a row was found.
enum class SenderResolution { contact, rawHandle, email, unknown };

// Why a thread unit was flagged or skipped, in the order the sheet's readers
// know them.
enum class Reason {
    flagged,
    manualVelmoKeyword,
    reaction,
    automatedOrCode,
    resolvedInThread,
    pleasantry,
    notDirectedAtMe,
    notActionable,
    guardOverride,
    belowConfidence,
    duplicateReminder,
    groupChatDuplicate,
};

// The short bucket several reasons share ("duplicate") and the long text.
QString tag(Reason reason);
QString detail(Reason reason);
// The text of the "Resolution" column.
QString mark(SenderResolution resolution);

// One audited message. Every message of a thread unit shares all fields but
// messageText and timestamp.
struct Row
{
    QString messageText;
    QString senderDisplay;
    SenderResolution senderResolution = SenderResolution::unknown;
    std::optional<QString> rawHandle; // kept for the record, never written to a cell
    QDateTime timestamp;
    QString threadType; // "DM with …" or "Group …"
    Decision decision = Decision::skipped;
    std::optional<QString> suggestedTitle;
    std::optional<QString> suggestedDate; // "yyyy-MM-dd"
    std::optional<QString> suggestedTime; // "HH:mm"
    std::optional<QString> actionType;
    std::optional<QString> category;
    Reason reason = Reason::notActionable;
    double confidence = 0.0;
    int threadUnitID = 0; // counting from 1
    int groupedCount = 0;
    QStringList context; // the thread lines the judge was given
    ExtractedAction::Judge judgedBy = ExtractedAction::Judge::Heuristic;

    // The 19 cells under headerRow(), timestamps in the current clock's zone.
    QList<XLSXCell> cells() const;
};

// "yyyy-MM-dd HH:mm:ss" in the current clock's time zone, never localised.
QString formatTimestamp(const QDateTime &moment);

// The 19 column titles.
const QList<XLSXCell> &headerRow();

} // namespace ScanAudit

template<>
struct StoredEnumCases<ScanAudit::Decision>
{
    static constexpr std::array<std::pair<ScanAudit::Decision, const char *>, 2> cases{{
        {ScanAudit::Decision::flagged, "FLAGGED"},
        {ScanAudit::Decision::skipped, "SKIPPED"},
    }};
};

template<>
struct StoredEnumCases<ScanAudit::SenderResolution>
{
    static constexpr std::array<std::pair<ScanAudit::SenderResolution, const char *>, 4> cases{{
        {ScanAudit::SenderResolution::contact, "contact"},
        {ScanAudit::SenderResolution::rawHandle, "rawHandle"},
        {ScanAudit::SenderResolution::email, "email"},
        {ScanAudit::SenderResolution::unknown, "unknown"},
    }};
};

template<>
struct StoredEnumCases<ScanAudit::Reason>
{
    static constexpr std::array<std::pair<ScanAudit::Reason, const char *>, 12> cases{{
        {ScanAudit::Reason::flagged, "flagged"},
        {ScanAudit::Reason::manualVelmoKeyword, "manualVelmoKeyword"},
        {ScanAudit::Reason::reaction, "reaction"},
        {ScanAudit::Reason::automatedOrCode, "automatedOrCode"},
        {ScanAudit::Reason::resolvedInThread, "resolvedInThread"},
        {ScanAudit::Reason::pleasantry, "pleasantry"},
        {ScanAudit::Reason::notDirectedAtMe, "notDirectedAtMe"},
        {ScanAudit::Reason::notActionable, "notActionable"},
        {ScanAudit::Reason::guardOverride, "guardOverride"},
        {ScanAudit::Reason::belowConfidence, "belowConfidence"},
        {ScanAudit::Reason::duplicateReminder, "duplicateReminder"},
        {ScanAudit::Reason::groupChatDuplicate, "groupChatDuplicate"},
    }};
};

} // namespace velmo
