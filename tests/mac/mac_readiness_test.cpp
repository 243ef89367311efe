/*
 * Tests MacReadiness with two data tables. One feeds Inputs built from a healthy baseline into
 * MacReadiness::issues and checks the exact ordered list of Issue values it returns. The other
 * checks the title, the opening of the detail and the optional fix text that each Issue produces
 * through texts(). Rows are built by copying an earlier row and changing a field or two, so each
 * row isolates one rule, such as unknown values raising nothing or a held keep-awake cancelling
 * idle sleep.
 */
#include "mac/mac_readiness.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

using Issue = MacReadiness::Issue;
using Inputs = MacReadiness::Inputs;

// These three declarations let QTest data columns and QFETCH carry these types by value.
Q_DECLARE_METATYPE(velmo::MacReadiness::Inputs)
Q_DECLARE_METATYPE(QList<velmo::MacReadiness::Issue>)
Q_DECLARE_METATYPE(velmo::MacReadiness::Issue)

namespace {

// Baseline with Full Disk Access granted and the login item on; every other field keeps its
// default value, and the "healthy" row confirms that this yields no issues at all.
Inputs healthy()
{
    Inputs inputs;
    inputs.fdaGranted = true;
    inputs.loginItemEnabled = true;
    return inputs;
}

} // namespace

class MacReadinessTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void issuesAreRaisedInOrder_data();
    void issuesAreRaisedInOrder();
    void texts_data();
    void texts();
};

void MacReadinessTest::issuesAreRaisedInOrder_data()
{
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<QList<Issue>>("expected");

    QTest::newRow("healthy") << healthy() << QList<Issue>{};
    // Unknown (nullopt) login-item and sleep states raise nothing; they are not read as "off" or
    // "sleeping".
    Inputs unknown = healthy();
    unknown.loginItemEnabled = std::nullopt;
    unknown.sleepsWhileIdle = std::nullopt;
    QTest::newRow("unknown login item and sleep") << unknown << QList<Issue>{};

    // Built on the unknown row so that approval is the only known problem; it yields approval
    // alone, with no loginItemDisabled beside it.
    Inputs approval = unknown;
    approval.loginItemNeedsApproval = true;
    QTest::newRow("approval only") << approval << QList<Issue>{Issue::loginItemNeedsApproval()};

    // Idle sleep is not reported while keepAwakeHeld is true.
    Inputs covered = healthy();
    covered.sleepsWhileIdle = true;
    covered.keepAwakeHeld = true;
    QTest::newRow("keep-awake covers idle sleep") << covered << QList<Issue>{};

    // onBattery selects the variant: here it gives sleepsWhileIdle(true), while the "everything"
    // row leaves onBattery unset and expects sleepsWhileIdle(false).
    Inputs lowOnly = healthy();
    lowOnly.loginItemEnabled = false;
    lowOnly.sleepsWhileIdle = true;
    lowOnly.onBattery = true;
    QTest::newRow("only severity 2") << lowOnly
                                     << QList<Issue>{Issue::loginItemDisabled(), Issue::sleepsWhileIdle(true)};

    // A null QString in filterDegradedReason still raises filterDegraded, because a present value
    // counts even when it is empty. The reason is carried into the Issue unchanged.
    Inputs empty = healthy();
    empty.filterDegradedReason = QString();
    QTest::newRow("empty degraded reason") << empty << QList<Issue>{Issue::filterDegraded(QString())};

    // Sets every problem at once, which fixes the full order: fdaMissing, filterDegraded,
    // scanStale, loginItemNeedsApproval, loginItemDisabled, sleepsWhileIdle. Unlike the
    // approval-only row, a false loginItemEnabled here raises both login-item issues side by side.
    Inputs all;
    all.fdaGranted = false;
    all.loginItemEnabled = false;
    all.loginItemNeedsApproval = true;
    all.sleepsWhileIdle = true;
    all.scanStaleExplainedBySleep = false;
    all.filterDegradedReason = QStringLiteral("proxy refused");
    QTest::newRow("everything") << all
                                << QList<Issue>{Issue::fdaMissing(), Issue::filterDegraded(QStringLiteral("proxy refused")),
                                                Issue::scanStale(false), Issue::loginItemNeedsApproval(),
                                                Issue::loginItemDisabled(), Issue::sleepsWhileIdle(false)};
}

void MacReadinessTest::issuesAreRaisedInOrder()
{
    QFETCH(Inputs, inputs);
    QFETCH(QList<Issue>, expected);
    // QList equality compares order as well as membership, so any reordering inside issues() fails
    // this check.
    QCOMPARE(MacReadiness::issues(inputs), expected);
}

void MacReadinessTest::texts_data()
{
    QTest::addColumn<Issue>("issue");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detailStart");
    QTest::addColumn<QString>("fix"); // empty: none

    QTest::newRow("fda") << Issue::fdaMissing() << QStringLiteral("The Messages database isn't readable")
                         << QStringLiteral("Velmo can't read Messages, so it hasn't scanned. This is not “all caught up” — it's a blind scan. The file may be missing, or your user can't read it or a folder above it.")
                         << QStringLiteral("Make ~/Library/Messages/chat.db and its folders readable by your user");
    // The reason passed in is not part of the expected opening of the detail, which is fixed
    // wording.
    QTest::newRow("degraded") << Issue::filterDegraded(QStringLiteral("hidden reason"))
                              << QStringLiteral("Cloud filtering is degraded")
                              << QStringLiteral("Velmo is still scanning and still catching items — it's using the keyword rules for now, which catch less. It resumes on its own.")
                              << QString();
    // The flag passed to scanStale switches between the asleep explanation and the generic one;
    // neither variant offers a fix.
    QTest::newRow("stale, asleep") << Issue::scanStale(true) << QStringLiteral("Velmo hasn't scanned recently")
                                   << QStringLiteral("Your computer was asleep, so Velmo wasn't scanning. It catches up on wake — nothing is lost.")
                                   << QString();
    QTest::newRow("stale, other") << Issue::scanStale(false) << QStringLiteral("Velmo hasn't scanned recently")
                                  << QStringLiteral("The usual causes are the computer being asleep, shut down, or Velmo not running — not a network problem.")
                                  << QString();
    QTest::newRow("approval") << Issue::loginItemNeedsApproval() << QStringLiteral("macOS is holding Velmo's login item")
                              << QStringLiteral("Velmo is set to launch at login, but macOS has parked it pending your approval,")
                              << QStringLiteral("System Settings → General → Login Items & Extensions");
    QTest::newRow("disabled") << Issue::loginItemDisabled() << QStringLiteral("Velmo won't start after a restart")
                              << QStringLiteral("Launch at login is off. Velmo only scans while it's running,")
                              << QStringLiteral("Turn on “Launch Velmo at login” in About & data, below");
    QTest::newRow("sleeps on battery") << Issue::sleepsWhileIdle(true)
                                       << QStringLiteral("Your Mac sleeps on battery, so overnight scanning stops")
                                       << QStringLiteral("Velmo can't scan while the Mac is asleep. Nothing is lost — it catches up on the next scan after it wakes — but items won't reach your phone until then.")
                                       << QStringLiteral("System Settings → Battery → Options → “Prevent automatic sleeping on power adapter when the display is off”");
    QTest::newRow("sleeps on power") << Issue::sleepsWhileIdle(false)
                                     << QStringLiteral("Your Mac sleeps when idle, so overnight scanning stops")
                                     << QStringLiteral("Velmo can't scan while the Mac is asleep.")
                                     << QStringLiteral("System Settings → Energy Saver → “Prevent automatic sleeping when the display is off”");
}

void MacReadinessTest::texts()
{
    QFETCH(Issue, issue);
    QFETCH(QString, title);
    QFETCH(QString, detailStart);
    QFETCH(QString, fix);
    const Issue::Texts texts = issue.texts();
    QCOMPARE(texts.title, title);
    // Only the opening of the detail is compared, so text after it can change freely. On failure,
    // the whole detail is printed to show what was produced.
    QVERIFY2(texts.detail.startsWith(detailStart), qPrintable(texts.detail));
    // An empty fix column stands for "no fix", so such a row expects std::nullopt rather than an
    // optional holding an empty string.
    QCOMPARE(texts.fix, fix.isEmpty() ? std::nullopt : std::optional<QString>(fix));
}

VELMO_TEST_CLASS(MacReadinessTest)
#include "mac_readiness_test.moc"
