#pragma once

#include "diagnostics/scan_audit.h"
#include "diagnostics/scan_audit_runner.h"
#include "diagnostics/xlsx_sheet.h"
#include "diagnostics/xlsx_writer_error.h"
#include "foundation/result.h"
#include "foundation/settings/velmo_settings.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// The last stage of a scan audit: what the run collected, turned into the
// audit sheet, the "Summary" sheet, the workbook and the run's output. A
// plain value; dates and the file name use the current clock's time zone.
struct ScanAuditWorkbook
{
    QList<ScanAudit::Row> rows; // in the order the units were judged
    int messages = 0; // inbound messages read in the window
    int units = 0; // thread units
    int flaggedRows = 0;
    int skippedRows = 0;
    int reactions = 0; // inbound reactions in the window

    AIFilterTier filterTier = AIFilterTier::cloudAI;
    bool noCloudKey = true; // false only when the cloud tier found the user's own key
    QString engineLabel;
    FilterSensitivity sensitivity = FilterSensitivity::balanced;
    double sensitivityBar = 0.75;
    bool onDeviceModelAvailable = false;
    int onDeviceFailureCount = 0; // failures of the on-device judge in this process
    std::optional<QString> firstOnDeviceFailure;

    QDateTime now; // the run's start
    QDateTime start; // the window's start
    int windowHours = 24;
    std::optional<QString> userName;

    QString contactsStatus; // "authorized", "denied", …
    bool contactsAuthorized = false;
    int contactNames = 0; // entries of the contact-name map
    int handles = 0; // distinct handles looked up
    bool seedLoaded = false; // the backend's recent items were read

    // The judging path the settings lead to on this machine.
    QString configuredPathLabel() const;
    // Which judges produced the rows, with a warning when the model judged none.
    QString classifierText() const;
    XLSXSheet auditSheet() const;
    XLSXSheet summarySheet() const;
    QString suggestedFilename() const;
    QString summaryLine() const;

    // The workbook of [audit sheet, Summary sheet] and the counts, or the
    // writer's error.
    Result<ScanAuditRunner::Output, XLSXWriterError> build() const;
};

} // namespace velmo
