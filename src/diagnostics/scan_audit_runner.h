#pragma once

#include "backend/supabase_service.h"
#include "diagnostics/scan_audit.h"
#include "extraction/judges/extracted_action.h"
#include "foundation/result.h"
#include "mac/messages/chat_database.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace velmo {

class CalendarStore;
class ContactResolver;
struct ScanAuditWorkbook;
struct ThreadUnit;

// Judges the recent inbound messages again, the way a scan would, without
// changing anything, and hands back the verdicts as a workbook. It writes no
// backend row, moves no cursor and changes no setting.
class ScanAuditRunner
{
public:
    // The result of one run.
    struct Output
    {
        QByteArray data; // the .xlsx workbook
        QString suggestedFilename;
        int rowCount = 0; // rows of the audit sheet, header not counted
        int unitCount = 0; // thread units judged
        int flagged = 0; // FLAGGED rows
        int skipped = 0; // SKIPPED rows
        int reactionsExcluded = 0; // inbound reactions in the window, never read as messages
        int windowHours = 0;
        int contactsResolved = 0; // entries of the contact-name map
        int handleCount = 0; // distinct handles looked up
        bool contactsAuthorized = false;
        QString summaryLine;
    };

    // Messages per read, and the most reads of one run.
    static constexpr int pageSize = 500;
    static constexpr int maxPages = 200;

    ChatDatabase database;
    // Without it the run uses no backend data. Not owned, and held weakly:
    // the program may close it (at quit) while the run waits, and the run
    // then goes on without backend data.
    QPointer<SupabaseService> supabase;
    // Given to the judge for its "directed at me" gate.
    std::optional<QString> userName;
    // The process-wide resolver and a calendar store at the configured root
    // when absent. Not owned / shared.
    ContactResolver *contacts = nullptr;
    std::shared_ptr<CalendarStore> calendars;

    // The run, or the text of the error that ended it: the Messages database
    // could not be read, or the workbook could not be built. Never throws.
    // The runner is copied into the run, so it may go away meanwhile.
    QCoro::Task<Result<Output, QString>> run() const;
    // The same run up to the workbook: the rows and counts it is built from.
    QCoro::Task<Result<ScanAuditWorkbook, QString>> collect() const;

    // Why a text is no action item, by keywords alone: automated notice,
    // reaction, completion report, short thanks; the first that holds.
    static std::optional<ScanAudit::Reason> heuristicSkipReason(const QString &text,
                                                                const std::optional<QString> &sender);
    // The on-device model's reason, none when it is unavailable or fails.
    static QCoro::Task<std::optional<ScanAudit::Reason>> onDeviceSkipReason(QString text, std::optional<QString> sender,
                                                                           QStringList context,
                                                                           std::optional<QString> userName);
    static std::pair<QString, ScanAudit::SenderResolution>
    senderDisplay(const std::optional<QString> &handle, const QHash<QString, QString> &names);
    static QString threadLabel(const ThreadUnit &unit, const QHash<QString, ChatDatabase::ChatInfo> &chats,
                               const QHash<QString, QString> &names);

    // What the audit makes of one verdict, before the seen list is updated.
    struct Verdict
    {
        const ExtractedAction &action;
        double bar = 0.9; // after the sender's own bar
        bool manual = false; // the text starts with the "velmo:" keyword
        bool duplicateReminder = false;
        bool seenMatch = false;
        std::optional<ScanAudit::Reason> heuristicReason;
        std::optional<ScanAudit::Reason> modelReason;
    };
    static std::pair<ScanAudit::Decision, ScanAudit::Reason> decide(const Verdict &verdict);
    // The bar of a verdict: 0.9 unless a model judged it, then the
    // sensitivity's; a higher bar of the sender's own wins.
    static double barFor(const ExtractedAction &action, double sensitivityBar, std::optional<double> senderBar);
    // Whether the text starts with the manual keyword ("velmo:", "velmo -").
    static bool isManualKeyword(const QString &text);
};

} // namespace velmo
