#pragma once

#include <QByteArray>
#include <QString>

namespace velmo {

// Judges the recent inbound messages again, the way a scan would, without
// changing anything, and hands back the verdicts as a workbook.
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
};

} // namespace velmo
