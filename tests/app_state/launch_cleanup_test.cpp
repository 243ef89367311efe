/*
 * Tests two pure launch rules. staleOrJunkItemIds picks the review items that should be dismissed,
 * either because they are older than the auto-dismiss age or because keyword rules judge them
 * junk. adoptLegacyOnboardedFlag copies the device-wide onboarded flag onto a per-user key once.
 * The cases cover the strict, calendar-based age cutoff, the junk rules over item type, sender,
 * title, summary and text, and each condition that blocks adoption.
 */
#include "app_state/rules/launch_cleanup.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"
#include "test_case.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// Which loaded review items the launch clean-up dismisses, and the one-time
// adoption of the device-wide onboarded flag.
class LaunchCleanupTest : public TestCase
{
    Q_OBJECT

private:
    // The standard defaults store, where both adoption keys and the marker are read and written.
    static DefaultsStore &defaults() { return DefaultsStore::standard(); }

    // Created recently enough that only the junk rules can pick it.
    PendingItem item(const QString &rawContent)
    {
        // An hour old by default, so only tests that overwrite createdAt reach the age rule.
        PendingItem item;
        item.id = QUuid::createUuid();
        item.rawContent = rawContent;
        item.createdAt = clock().now().addSecs(-3600);
        return item;
    }

    static VelmoSettings days(qint64 autoDismissDays)
    {
        VelmoSettings settings;
        settings.autoDismissDays = autoDismissDays;
        return settings;
    }

    // The actionable text holds on its own against the junk rules, while the idle text does not.
    static const inline QString actionable = u"Please call the roofer on Friday"_s;
    static const inline QString idle = u"Lovely weather today"_s;

private slots:
    void ageCutoffIsStrict()
    {
        // 2025-03-10 09:00 in New York, where summer time began on 03-09:
        // seven calendar days back is 03-03 09:00 local time.
        const QTimeZone newYork("America/New_York");
        clock().setTimeZone(newYork);
        clock().setNow(QDateTime(QDate(2025, 3, 10), QTime(9, 0), newYork));

        PendingItem before = item(actionable);
        before.createdAt = QDateTime(QDate(2025, 3, 3), QTime(8, 59), newYork);
        PendingItem atCutoff = item(actionable);
        atCutoff.createdAt = QDateTime(QDate(2025, 3, 3), QTime(9, 0), newYork);
        const QList<PendingItem> items{before, atCutoff};

        // The cutoff is 03-03 09:00 local. Counting 7 × 24 hours back across the change to summer
        // time would give 08:00 instead, and then the 08:59 item would not be picked. The item at
        // exactly 09:00 is kept, so the comparison is strict.
        QCOMPARE(staleOrJunkItemIds(items, days(7)), QSet{before.id});
        // Zero or negative days turn the age rule off, and neither item is picked.
        QCOMPARE(staleOrJunkItemIds(items, days(0)), QSet<QUuid>());
        QCOMPARE(staleOrJunkItemIds(items, days(-2)), QSet<QUuid>());
    }

    void junkRules_data()
    {
        QTest::addColumn<QString>("rawContent");
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<std::optional<QString>>("actionType");
        QTest::addColumn<bool>("picked");

        const std::optional<QString> none;
        const std::optional<QString> reminder = u"reminder"_s;
        // Untyped items are judged by whether their raw text is actionable. Typed items are judged
        // instead by their sender and by survey wording in the title or summary.
        QTest::newRow("untyped, actionable") << actionable << none << none << none << none << false;
        QTest::newRow("untyped, not actionable") << idle << none << none << none << none << true;
        QTest::newRow("typed, not actionable") << idle << none << none << none << reminder << false;
        // A five-digit numeric sender makes a typed item junk, even with actionable text.
        QTest::newRow("typed, short-code sender") << actionable << std::optional(u"12345"_s) << none << none
                                                  << reminder << true;
        QTest::newRow("typed, survey in the summary") << actionable << none << std::optional(u"Feedback"_s)
                                                      << std::optional(u"Take our quick survey"_s) << reminder
                                                      << true;
        QTest::newRow("typed, survey in the title") << actionable << none << std::optional(u"Survey"_s) << none
                                                    << reminder << true;
        // A typed item with no sender, title or summary has nothing for the typed rules to match,
        // so it stays.
        QTest::newRow("no title or summary") << actionable << none << none << none << reminder << false;
        // Scanned items carry no raw text: untyped ones are judged on "".
        QTest::newRow("untyped, empty text") << QString() << none << std::optional(u"Pay the plumber"_s) << none
                                             << none << true;
    }

    void junkRules()
    {
        QFETCH(QString, rawContent);
        QFETCH(std::optional<QString>, sender);
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, summary);
        QFETCH(std::optional<QString>, actionType);
        QFETCH(bool, picked);

        PendingItem candidate = item(rawContent);
        candidate.sender = sender;
        candidate.suggestedTitle = title;
        candidate.aiSummary = summary;
        candidate.actionType = actionType;
        // Junk rules hold with and without the age rule, for items of any age.
        PendingItem old = candidate;
        old.createdAt = clock().now().addDays(-400);
        // The same verdict must hold for an hour-old item with the age rule on and for a
        // 400-day-old item with it off. That shows the junk rules alone decide these rows.
        QCOMPARE(staleOrJunkItemIds({candidate}, days(7)).contains(candidate.id), picked);
        QCOMPARE(staleOrJunkItemIds({old}, days(0)).contains(old.id), picked);
    }

    void emptyListPicksNothing() { QVERIFY(staleOrJunkItemIds({}, days(7)).isEmpty()); }

    void adoption_data()
    {
        QTest::addColumn<bool>("markerSet");
        // An invalid QVariant means the legacy key is never written for that row.
        QTest::addColumn<QVariant>("legacy"); // invalid: no key
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("signed in") << false << QVariant(true) << true << true;
        QTest::newRow("signed out") << false << QVariant(true) << false << false;
        QTest::newRow("marker already set") << true << QVariant(true) << true << false;
        QTest::newRow("legacy flag false") << false << QVariant(false) << true << false;
        QTest::newRow("legacy flag absent") << false << QVariant() << true << false;
        // Only a real boolean true is adopted. The string "true" is not.
        QTest::newRow("legacy flag as text") << false << QVariant(u"true"_s) << true << false;
    }

    void adoption()
    {
        QFETCH(bool, markerSet);
        QFETCH(QVariant, legacy);
        QFETCH(bool, signedIn);
        QFETCH(bool, adopted);
        const QUuid user = QUuid::fromString(u"8f14e45f-ceea-467a-9575-b0d3e2d8c1a2"_s);
        // The per-user key is the base key, a dot, and the UUID in uppercase without braces.
        const QString perUser = u"mac.onboarded.8F14E45F-CEEA-467A-9575-B0D3E2D8C1A2"_s;
        if (markerSet)
            defaults().setValue(u"mac.onboarded.legacyAdopted.v1"_s, true);
        if (legacy.isValid())
            defaults().setValue(u"mac.onboarded"_s, legacy);

        QCOMPARE(onboardedFlagKey(u"mac.onboarded"_s, user), perUser);
        adoptLegacyOnboardedFlag(u"mac.onboarded"_s, signedIn ? std::optional(user) : std::nullopt);

        // The marker is set after every call, whether or not anything was adopted.
        QCOMPARE(defaults().value(u"mac.onboarded.legacyAdopted.v1"_s), QVariant(true));
        QCOMPARE(defaults().value(perUser), adopted ? QVariant(true) : QVariant());
        QCOMPARE(defaults().value(u"mac.onboarded"_s), legacy); // never written

        // The first run decided: a later sign-in adopts nothing.
        defaults().remove(perUser);
        adoptLegacyOnboardedFlag(u"mac.onboarded"_s, user);
        QVERIFY(!defaults().contains(perUser));
    }
};

VELMO_TEST_CLASS(LaunchCleanupTest)

} // namespace velmo::test

#include "launch_cleanup_test.moc"
