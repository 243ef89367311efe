/*
 * Tests the two exports: the user's data document from the backend and the day's cloud-usage CSV
 * built from the saved CloudBudget day. Each export asks the recording save panel for a path,
 * writes the bytes there, and reports the outcome through authMessage() and the log. The fixture
 * pins the clock to 03:30 UTC on 16 January, which is 22:30 on the 15th in New York (UTC−5), so
 * every suggested file name and CSV date is 2026-01-15. The failure cases cover a signed-out user,
 * a failed table read, a missing folder, a write refused partway through, and a cancelled panel.
 */
#include "state_backend_case.h"

#include "ai/cloud_budget.h"
#include "recording_save_panel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Lowers this process's file size limit for one scope: a write past it fails
// with EFBIG (and SIGXFSZ, ignored meanwhile), as a full disk fails with
// ENOSPC, in the middle of a buffered write.
class FileSizeLimit
{
public:
    // Saves the current limit and SIGXFSZ handler first so the destructor can restore both.
    // Ignoring the signal is what makes an oversized write return EFBIG to the caller instead of
    // ending the test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the limit before the old handler, so no write made under the lowered limit can
    // raise the signal once the earlier handler is back.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

// The user's data and the day's cloud usage, each saved where the save panel
// says, over the fake backend and a clock late on 15 January in New York
// (already the 16th in UTC).
class ExportsTest : public StateBackendCase
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_out;
    std::unique_ptr<RecordingSavePanel> m_panel;

    // The two tables are declared because the user-data export reads them. The timezone must be
    // set before the time, so that "today" is the New York date, 15 January.
    void setUp() override
    {
        StateBackendCase::setUp();
        m_store->defineTable(u"velmo_tasks"_s);
        m_store->defineTable(u"velmo_events"_s);
        clock().setTimeZone(QTimeZone("America/New_York"));
        clock().setNow(QDateTime(QDate(2026, 1, 16), QTime(3, 30), Qt::UTC));
        m_out = std::make_unique<QTemporaryDir>();
        m_panel = std::make_unique<RecordingSavePanel>();
    }

    // Releases the panel and the temporary folder before the base teardown, and in the reverse
    // order of setUp.
    void tearDown() override
    {
        m_panel.reset();
        m_out.reset();
        StateBackendCase::tearDown();
    }

    // Returns an empty array when the file cannot be opened, so a missing file compares unequal to
    // any expected content.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Answers the panel with usage.csv in the temporary folder, runs the usage export, and returns
    // whatever ended up in that file.
    QByteArray exportedUsage()
    {
        const QString path = m_out->filePath(u"usage.csv"_s);
        m_panel->answer(path);
        QCoro::waitFor(m_state->exportCloudUsage());
        return contents(path);
    }

    static CloudBudget::ProviderUsage usage(qint64 calls, qint64 in, qint64 out, double cost)
    {
        CloudBudget::ProviderUsage usage;
        usage.calls = calls;
        usage.inTokens = in;
        usage.outTokens = out;
        usage.costUSD = cost;
        // A nonzero cache-read count that the expected CSV never shows, which proves the export
        // leaves that field out.
        usage.cacheReadTokens = 999; // never written
        return usage;
    }

private slots:
    void dataExportSavesTheBackendsDocument()
    {
        signIn();
        const QString path = m_out->filePath(u"mine.json"_s);
        m_panel->answer(path);

        QCoro::waitFor(m_state->exportUserData());

        // The failure message is shown if the panel was not asked exactly once, so a failing run
        // reports why the export stopped.
        QVERIFY2(m_panel->requests().size() == 1, qPrintable(m_state->authMessage().value_or(QString())));
        // The suggested name carries the local date, the 15th, not the UTC date, the 16th.
        QCOMPARE(m_panel->requests().first(),
                 (SavePanel::Request{u"velmo-export-2026-01-15.json"_s, {u"application/json"_s}, std::nullopt}));
        QCOMPARE(m_state->authMessage(), u"Exported to mine.json."_s);
        // The clock stands still, so a second fetch gives the same bytes.
        QCOMPARE(contents(path), QCoro::waitFor(m_state->supabase().exportUserData()));
        // Checks that the saved document is the backend's pretty-printed JSON for the signed-in
        // account.
        QVERIFY(contents(path).contains("\"email\": \"ann@example.com\""));
    }

    void dataExportFailures()
    {
        // Signed out: no panel, the backend's reason.
        QCoro::waitFor(m_state->exportUserData());
        QVERIFY(m_panel->requests().isEmpty());
        // The backend's own error text follows the fixed prefix.
        QVERIFY2(m_state->authMessage()->startsWith(u"Couldn't export: "_s), qPrintable(*m_state->authMessage()));
        // The prefix "Couldn't export: " is 17 characters long, so mid(17) leaves only the
        // backend's reason, which the log line must repeat.
        QCOMPARE(newLog().last(), u"⚠️ export_failed: "_s + m_state->authMessage()->mid(17));

        // A table read that fails stops before the panel.
        signIn();
        // Failing the events read alone is enough to abort the export before any path is
        // requested.
        m_intercept = failing(u"velmo_events"_s);
        QCoro::waitFor(m_state->exportUserData());
        QVERIFY(m_panel->requests().isEmpty());
        QVERIFY(m_state->authMessage()->startsWith(u"Couldn't export: "_s));

        // A file in a folder that does not exist.
        m_intercept = nullptr;
        // The path's parent folder does not exist, so opening the file fails. The assertions that
        // follow check that nothing gets created there.
        m_panel->answer(m_out->filePath(u"missing/mine.json"_s));
        QCoro::waitFor(m_state->exportUserData());
        QVERIFY(m_state->authMessage()->startsWith(u"Couldn't export: "_s));
        QVERIFY(!QFile::exists(m_out->filePath(u"missing/mine.json"_s)));
        QVERIFY(newLog().last().startsWith(u"⚠️ export_failed: "_s));
    }

    // A disk that takes no more bytes (here a file size limit, which fails
    // the write the way a full disk does) is named, and the old file stays.
    void aRefusedWriteNamesItsCause()
    {
        signIn();
        const QString path = m_out->filePath(u"mine.json"_s);
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
        earlier.close();
        m_panel->answer(path);
        {
            // An 8-byte limit cannot hold either export, so both writes fail midway. The existing
            // file is already 14 bytes, and it must come out unchanged.
            const FileSizeLimit limit(8);
            QCoro::waitFor(m_state->exportUserData());
            QCoro::waitFor(m_state->exportCloudUsage());
        }
        // Both exports set the same notice, so this is the usage export's message, taken from
        // EFBIG's system text.
        QCOMPARE(m_state->authMessage(), u"Couldn't export: File too large"_s);
        QVERIFY(newLog().contains(u"⚠️ export_failed: File too large"_s));
        QCOMPARE(contents(path), QByteArray("earlier export"));
        // Only the earlier file remains, so a failed write leaves no partial or temporary file
        // beside it.
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files), QStringList{u"mine.json"_s});
    }

    void cancellingEitherPanelKeepsTheNotice()
    {
        signIn();
        m_state->setAuthMessage(u"earlier"_s);
        // A nullopt answer stands for the user cancelling, and both exports get that answer.
        m_panel->answer(std::nullopt);
        QCoro::waitFor(m_state->exportUserData());
        QCoro::waitFor(m_state->exportCloudUsage());
        // Both panels were shown, yet neither export changed the notice or wrote a file.
        QCOMPARE(m_panel->requests().size(), 2);
        QCOMPARE(m_state->authMessage(), u"earlier"_s);
        QVERIFY(QDir(m_out->path()).isEmpty());
    }

    // Providers are inserted in the order openai, anthropic, mistral, and the expected rows come
    // out sorted by key. Costs are rounded to four places: 0.0123456 becomes 0.0123 and 0.00005
    // rounds up to 0.0001.
    void usageFileListsProvidersByKey()
    {
        CloudBudget::DayUsage day;
        day.byProvider.insert(u"openai"_s, usage(3, 1200, 300, 0.0123456));
        day.byProvider.insert(u"anthropic"_s, usage(2, 900, 80, 0.01));
        day.byProvider.insert(u"mistral"_s, usage(1, 10, 5, 0.00005));
        day.byStage.insert(u"judge"_s, usage(6, 2110, 385, 0.0224));
        day.messagesScanned = 40;
        CloudBudget::saveDay(day, clock().now());

        // The totals follow from the rows: 3+2+1 = 6 calls, and 0.0123456+0.01+0.00005 =
        // 0.0223956, which rounds to 0.0224. The cost per message is 0.0224/40 = 0.00056, written
        // to six places.
        QCOMPARE(exportedUsage(),
                 QByteArray("# Velmo cloud usage — 2026-01-15. Costs are Velmo's ESTIMATE; the provider Console "
                            "is source of truth.\n"
                            "date,provider,model,calls,tokens_in,tokens_out,est_cost_usd\n"
                            "2026-01-15,anthropic,claude-sonnet-5,2,900,80,0.0100\n"
                            "2026-01-15,mistral,mistral,1,10,5,0.0001\n"
                            "2026-01-15,openai,gpt-4.1,3,1200,300,0.0123\n"
                            "\n"
                            "messages_filtered_sent_and_received,40\n"
                            "total_calls,6\n"
                            "total_est_cost_usd,0.0224\n"
                            "est_cost_per_message_usd,0.000560\n"));
        QCOMPARE(m_panel->requests().first(),
                 (SavePanel::Request{u"velmo-cloud-usage-2026-01-15.csv"_s, {u"text/csv"_s}, std::nullopt}));
        QCOMPARE(m_state->authMessage(), u"Usage exported to usage.csv."_s);
    }

    // An empty day still gets a full footer. With zero messages the per-message cost prints as
    // 0.000000, not as a division error.
    void usageTotals()
    {
        // A day without usage.
        QVERIFY(exportedUsage().endsWith("\n\nmessages_filtered_sent_and_received,0\ntotal_calls,0\n"
                                         "total_est_cost_usd,0.0000\nest_cost_per_message_usd,0.000000\n"));

        CloudBudget::DayUsage day;
        // Four calls costing 0.03 over 12 messages give 0.03/12 = 0.0025 per message, printed as
        // 0.002500.
        day.byProvider.insert(u"gemini"_s, usage(4, 1, 1, 0.03));
        day.messagesScanned = 12;
        CloudBudget::saveDay(day, clock().now());
        QVERIFY(exportedUsage().endsWith("\nest_cost_per_message_usd,0.002500\n"));
        QVERIFY(contents(m_out->filePath(u"usage.csv"_s)).contains("\n2026-01-15,gemini,gemini-2.5-flash,4,1,1,0.0300\n"));

        // A missing folder makes the usage export fail just as the data export does.
        m_panel->answer(m_out->filePath(u"missing/usage.csv"_s));
        QCoro::waitFor(m_state->exportCloudUsage());
        QVERIFY(m_state->authMessage()->startsWith(u"Couldn't export: "_s));
    }
};

VELMO_TEST_CLASS(ExportsTest)

} // namespace velmo::test

#include "exports_test.moc"
