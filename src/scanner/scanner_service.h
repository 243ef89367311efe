#pragma once

#include "ai/filter_trace.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "foundation/cancel_token.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/chat_database.h"
#include "scanner/settling/dedup_trace.h"
#include "scanner/units/judged_segment.h"
#include "scanner/units/page_preparation.h"
#include "scanner/run/scan_run.h"
#include "scanner/units/thread_context.h"
#include "scanner/units/thread_unit.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QSemaphore;

namespace velmo {

class CloudBudget;
class ManagedProxyState;
class SupabaseService;

// The message scanner: reads the messages after the stored cursor page by
// page, groups them into thread units, feeds the sent ones to the ledgers,
// skips what earlier scans handled, triages and judges the rest in batches,
// settles each batch into pending items and away candidates, writes them and
// moves or holds the cursor, then finishes with the scan's records. The
// program makes one, on the main thread, for the whole run (its coroutines
// use it after suspending). One scan, one batch and one verdict at a time,
// so the scan state needs no lock; database reads run on worker threads.
class ScannerService : public QObject
{
    Q_OBJECT
public:
    // Called with the batch number (from 1 on every page) and the page's
    // batch count before each batch, on the main thread; must not block.
    // Behind an insert on its way the call waits for its answer, as the
    // cursor's saves do, and is dropped when the insert fails.
    using Progress = std::function<void(int batchNumber, int batchCount)>;

    // Without a database every scan is refused as unreadable. A scan writes
    // through the backend service it is given.
    explicit ScannerService(std::optional<ChatDatabase> database, ScanFinishServices services = {},
                            QObject *parent = nullptr);

    // The judging configuration from the current settings: keywords only on
    // the smart-filter tier, the user's own key where the settings choose
    // it (read once, off the main thread, when the scan starts).
    virtual ActionExtractor extractor() const;

    // One whole scan against service (none or signed out: a dry run that
    // reads and counts only). A scan while one runs, and one that cannot
    // read the Messages database, are refused at once. Never throws: every
    // failure ends up in the result's errorMessage.
    virtual QCoro::Task<ScanResult> scan(SupabaseService *service, std::optional<QString> userName, bool manual,
                                         Progress progress);

    bool isScanning() const { return m_inFlight; }
    // Stops the running scan at its next page or batch boundary; a batch
    // being judged is dropped unwritten. The finishing stage still runs.
    void cancel();

    ScanRun &run() { return m_run; }
    const ScanRun &run() const { return m_run; }

    // The last scan's return of its memory to the system, which goes on
    // after the scan returned; finished when there was none.
    QFuture<void> memoryRelease() const { return m_memoryRelease; }
    // For tests: while held is set, each release stops before it waits for
    // the workers, releasing held as it stops, until the hold is lifted
    // (nullptr) or the application quits.
    static void holdMemoryReleases(QSemaphore *held);

    // Judges a unit's text segment by segment, one after another: one entry
    // per segment, none for a blank text. Serves as the batch's unit judge.
    static QCoro::Task<QList<JudgedSegment>> judgeUnit(ActionExtractor extractor, UnitWithContext pair,
                                                       std::optional<QString> userName, CancelToken token);

    // Settles the batch's verdicts in order: each is filtered, merged into
    // or suppressed by a known item, or kept as a new pending row, with one
    // filter-trace line each and one dedup-trace line per duplicate check.
    // Only for a signed-in scan, after the batch's contact names are in.
    // The trace lines are written before it returns.
    QCoro::Task<> decideBatch(QList<JudgedSegment> results);
    // decideBatch() leaving its trace lines in the buffer.
    QCoro::Task<> settleBatch(QList<JudgedSegment> results);

    // Writes the batch's rows, then moves or holds the cursor and checks the
    // cloud breaker. False when the scan must stop: the insert failed (then
    // the cursor stays) or the breaker tripped; the result says why.
    QCoro::Task<bool> finishBatch();

    // Saves the batch's highest row id as the cursor, unless the cloud judge
    // degraded in this batch or earlier in the scan: then the cursor holds
    // and the tail records how far the scan got. While an insert is on its
    // way, the save and its log line wait for the insert's answer.
    void decideCursor();

private:
    // A judged-ahead batch's insert, sent without waiting for the answer:
    // the batches after it settle meanwhile, up to a verdict that may write
    // (which is also the first to add dedup-trace lines). What they make
    // lasting here (cursor saves and their log lines) waits for the answer;
    // a failed insert puts the scan back as it was when the insert was sent,
    // so the scan ends as if it had waited.
    struct InsertInFlight
    {
        QCoro::Task<> write;
        ScanRun before;
        qsizetype traceMark = 0;
        QList<std::function<void()>> whenWritten;
    };

    // Writes the settled batch's filter-trace and dedup-trace lines.
    void flushTraces();
    // finishBatch() after the rows are written: counts them, decides the
    // cursor and checks the cloud breaker.
    bool endBatch();
    // finishBatch() for a batch of a page judged ahead: a batch whose only
    // write is its insert sends it and goes on without waiting.
    QCoro::Task<bool> finishJudgedAheadBatch();
    // Waits for the insert on its way, if any. True when none was, or it was
    // written (the waiting saves are then made); false when it failed (the
    // scan is put back and failed).
    QCoro::Task<bool> landInsert();
    // Runs effect now, or after the insert on its way is written.
    void afterWrites(std::function<void()> effect);
    // The start after the in-flight guard; false when the database cannot
    // be read (the result is then set).
    QCoro::Task<bool> start(std::optional<QString> userName, bool manual);
    // Reactions, sender bars, the duplicate seed and the processed memory;
    // false when the memory could not be loaded (the result is then set).
    QCoro::Task<bool> loadScanInputs();
    // The scan was given a backend service that has since closed.
    bool backendLost() const { return m_signedInScan && !m_services.backend; }
    // Starts reading the pages' thread contexts into the scan's reader, so
    // the pages' own reads find most of them there, and preparing the first
    // page; ended by endContextReadAhead(), which starts freeing the reader
    // with all it kept (m_contextRelease).
    void startContextReadAhead();
    QCoro::Task<> endContextReadAhead();
    // Waits for m_contextRelease, then starts giving the memory the scan
    // freed back to the system (m_memoryRelease).
    QCoro::Task<> releaseScanMemory();
    // Reads the page after `after` with what settling it needs, on workers.
    QFuture<PreparedPage> preparePageAfter(qint64 after) const;
    QCoro::Task<> readPages();
    // False when the scan must stop after this page.
    QCoro::Task<bool> scanPage(PreparedPage prepared, qint64 readAfter);
    void captureLedgers(const QList<ThreadUnit> &units, const SentReadings &sent, const VelmoSettings &settings);
    QCoro::Task<QList<UnitWithContext>> triage(QList<UnitWithContext> judged);
    // Judges and settles the units batch by batch; judgedAhead holds each
    // unit's entries where the page was judged ahead.
    QCoro::Task<bool> runBatches(QList<UnitWithContext> units,
                                 std::optional<QList<QList<JudgedSegment>>> judgedAhead);

    QCoro::Task<> settle(JudgedSegment result, FilterSensitivity sensitivity);
    // None when the database cannot be read.
    QCoro::Task<std::optional<ChatDatabase::ChatInfo>> chatInfo(QString chatGUID) const;
    CloudBudget &budget() const;
    ManagedProxyState &proxy() const;

    std::optional<ChatDatabase> m_database;
    ScanFinishServices m_services;
    ScanRun m_run;

    bool m_inFlight = false;
    bool m_signedInScan = false;
    // Tripped by cancel(); a fresh one for every scan.
    CancelToken m_cancel;
    Progress m_progress;
    // The batches' copy of the extractor: the token backstop takes its cloud
    // route away, the triage and summaries keep theirs.
    std::shared_ptr<const ActionExtractor> m_judgingExtractor;
    bool m_triageUnavailable = true;
    QSet<QString> m_processed;
    // The filter-trace and dedup-trace lines of the batch being settled,
    // written when it ends.
    FilterTrace::Buffer m_trace;
    DedupTrace::Buffer m_dedupTrace;
    std::optional<InsertInFlight> m_insertInFlight;
    // A batch's insert failed while later batches settled: the scan stops.
    bool m_insertFailed = false;
    // The waiting-on ledger as the scan's pages change it, decoded once.
    WaitingOnLedger::ScanCopy m_waitingOn;
    // The scan's one thread reader, shared by its pages and its chat reads.
    std::shared_ptr<ChatThreadReader> m_chatReader;
    // Reads the pages' thread contexts ahead; told to stop and waited for
    // when the pages end. The flag is set while one runs.
    QFuture<void> m_contextPreread;
    // The pages the context read-ahead read, for their own preparation.
    std::shared_ptr<ReadAheadPages> m_readAheadPages;
    // The first page, prepared while the scan's inputs load.
    std::optional<QFuture<PreparedPage>> m_firstPage;
    // Frees what the read-ahead kept; awaited before the scan returns.
    QFuture<void> m_contextRelease;
    // Ends the scan's idle workers and returns the freed memory; goes on
    // after the scan returns, and the next scan waits for it.
    QFuture<void> m_memoryRelease;
    std::shared_ptr<std::atomic_bool> m_prereadStop;
};

} // namespace velmo
