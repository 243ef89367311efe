/*
 * Drives UrlRouter with recording targets: each target appends a short text to a shared list, so a
 * test compares the whole sequence of actions a link triggers. The tables fix the routing rules.
 * Only the exact lower-case scheme is handled, hosts match case-sensitively, and any other link
 * with that scheme goes to the auth callback unchanged. Import links need all three query items
 * and ask for confirmation through a coroutine. They import only when it answers true.
 */
#include "foundation/debug_log.h"
#include "shell/requests/url_router.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;
using namespace Qt::StringLiterals;

namespace {

// Targets that note each call; confirm answers the import question.
UrlRouter::Targets recordingTargets(QStringList &calls, bool confirm = true)
{
    UrlRouter::Targets targets;
    // A missing tab is recorded as "current", so a call that keeps the current tab is told apart
    // from one that names a tab.
    targets.openMainWindow = [&calls](std::optional<MainTab> tab) {
        calls.append(u"open "_s + (tab ? rawValue(*tab) : u"current"_s));
    };
    targets.generate = [&calls] { calls.append(u"generate"_s); };
    targets.scan = [&calls] { calls.append(u"scan"_s); };
    targets.applyPasswordReset = [&calls](const QString &link) { calls.append(u"reset "_s + link); };
    targets.authCallback = [&calls](const QString &link) { calls.append(u"auth "_s + link); };
    // The coroutine returns its fixed answer at once, so the router's continuation after the await
    // has already run when handle returns, and the test can check calls right after.
    targets.confirmImport = [&calls, confirm](QString path, QString, QString) -> QCoro::Task<bool> {
        calls.append(u"ask "_s + path);
        co_return confirm;
    };
    targets.importKey = [&calls](const QString &path, const QString &keyId, const QString &teamId) {
        calls.append(u"import %1 %2 %3"_s.arg(path, keyId, teamId));
    };
    return targets;
}

} // namespace

class UrlRouterTest : public test::TestCase
{
    Q_OBJECT

private slots:
    // The calls column lists actions in the order the router must make them. For example, generate
    // runs before home opens, and a reset link opens home before the link is applied. An empty
    // list means the link is ignored.
    void eachLinkGoesToItsAction_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("calls");
        const auto calls = [](std::initializer_list<QString> list) { return QStringList(list); };
        QTest::newRow("generate") << u"velmo://generate"_s << calls({u"generate"_s, u"open home"_s});
        QTest::newRow("scan") << u"velmo://scan"_s << calls({u"scan"_s});
        QTest::newRow("review") << u"velmo://review"_s << calls({u"open review"_s});
        QTest::newRow("review with path") << u"velmo://review/x?y=1"_s << calls({u"open review"_s});
        QTest::newRow("velmo") << u"velmo://velmo"_s << calls({u"open home"_s});
        QTest::newRow("tasks") << u"velmo://tasks"_s << calls({u"open tasks"_s});
        QTest::newRow("calendar") << u"velmo://calendar"_s << calls({u"open calendar"_s});
        QTest::newRow("settings") << u"velmo://settings"_s << calls({u"open settings"_s});
        QTest::newRow("reset") << u"velmo://reset-password?token=a"_s
                               << calls({u"open home"_s, u"reset velmo://reset-password?token=a"_s});
        QTest::newRow("sign-in") << u"velmo://login-callback#access_token=t"_s
                                 << calls({u"auth velmo://login-callback#access_token=t"_s});
        // Hosts that match no route, whether upper-case, absent or empty, fall through to the auth
        // callback with the link unchanged.
        QTest::newRow("upper-case host") << u"velmo://SCAN"_s << calls({u"auth velmo://SCAN"_s});
        QTest::newRow("no host") << u"velmo:scan"_s << calls({u"auth velmo:scan"_s});
        QTest::newRow("empty host") << u"velmo:///scan"_s << calls({u"auth velmo:///scan"_s});
        // The scheme is compared case-sensitively too, so an upper-case scheme is dropped like a
        // foreign one.
        QTest::newRow("upper-case scheme") << u"VELMO://scan"_s << QStringList();
        QTest::newRow("other scheme") << u"https://scan"_s << QStringList();
        QTest::newRow("no scheme") << u"scan"_s << QStringList();
        // Query values arrive percent-decoded, e.g. %2Ftmp%2Fk%20y.p8 becomes /tmp/k y.p8 for both
        // the question and the import.
        QTest::newRow("import") << u"velmo://import-apns?path=%2Ftmp%2Fk%20y.p8&keyId=K1&teamId=T1"_s
                                << calls({u"ask /tmp/k y.p8"_s, u"import /tmp/k y.p8 K1 T1"_s});
        // When path is repeated, the first value is used and the later one is ignored.
        QTest::newRow("import, first item wins") << u"velmo://import-apns?path=a&keyId=K&teamId=T&path=b"_s
                                                 << calls({u"ask a"_s, u"import a K T"_s});
    }
    void eachLinkGoesToItsAction()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, calls);
        QStringList seen;
        // Each row builds a fresh router over a fresh list, so no calls carry over between rows.
        UrlRouter(recordingTargets(seen)).handle(link);
        QCOMPARE(seen, calls);
    }

    // A value-less or missing item leaves a warning and asks nothing.
    void incompleteImportOnlyWarns_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("keyId without value") << u"velmo://import-apns?path=p&keyId&teamId=T"_s;
        QTest::newRow("teamId missing") << u"velmo://import-apns?path=p&keyId=K"_s;
        QTest::newRow("no query") << u"velmo://import-apns"_s;
        // Item names match case-sensitively, so Path does not count as path.
        QTest::newRow("case of the name") << u"velmo://import-apns?Path=p&keyId=K&teamId=T"_s;
    }
    void incompleteImportOnlyWarns()
    {
        QFETCH(QString, link);
        QStringList seen;
        UrlRouter(recordingTargets(seen)).handle(link);
        QCOMPARE(seen, QStringList());
        // Exactly one log line is expected, so the warning must be the only thing logged for such
        // a link.
        QCOMPARE(debugLogLines().size(), 1);
        QVERIFY(debugLogLines().constLast().endsWith(u"\u26a0\ufe0f velmo://import-apns needs path, keyId and teamId"_s));
    }

    void cancelledImportImportsNothing()
    {
        QStringList seen;
        // With confirm answering false, only the question is recorded and importKey is never
        // reached.
        UrlRouter(recordingTargets(seen, false)).handle(u"velmo://import-apns?path=p&keyId=K&teamId=T"_s);
        QCOMPARE(seen, QStringList{u"ask p"_s});
    }

    // A foreign link beside velmo ones does not stop them.
    void severalLinksActIndependently()
    {
        QStringList seen;
        // The list overload routes each link on its own and in order, so the ignored mailto link
        // does not stop the scan link after it.
        UrlRouter(recordingTargets(seen)).handle(QStringList{u"velmo://tasks"_s, u"mailto:x@y"_s, u"velmo://scan"_s});
        QCOMPARE(seen, (QStringList{u"open tasks"_s, u"scan"_s}));
    }
};

VELMO_TEST_CLASS(UrlRouterTest)
#include "url_router_test.moc"
