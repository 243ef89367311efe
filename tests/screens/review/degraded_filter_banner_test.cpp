/*
 * Checks the banner that tells the user the message filter has fallen back from cloud AI. The
 * banner reads a stored fallback reason and collapses to zero height when there is none or the
 * stored value is not a known reason. Tests write the reason through shared helpers or the
 * defaults store. Then they call refresh, wait for the shared notifier's signal with QTRY, or show
 * the widget again so it rereads the store. A dismissal holds for the reason that was showing,
 * even in a new banner, while a different reason brings the banner back.
 */
#include "screens/review/degraded_filter_banner.h"

#include "platform/defaults_store.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

class DegradedFilterBannerTest : public TestCase
{
    Q_OBJECT

private slots:
    void hiddenWithoutAReason()
    {
        DegradedFilterBanner banner;
        banner.show();
        QVERIFY(!banner.reason());
        // Zero maximum height rather than mere hiding, so the collapsed banner takes no room in
        // its layout.
        QCOMPARE(banner.maximumHeight(), 0);

        // An unknown stored value shows nothing either.
        DefaultsStore::standard().setValue(QLatin1String(degradedReasonKey), u"solar_flare"_s);
        // The raw write goes straight to the store, so refresh makes the banner reread it before
        // the check.
        banner.refresh();
        QVERIFY(!banner.reason());
        QCOMPARE(banner.maximumHeight(), 0);
    }

    void showsTheReasonUntilDismissedAcrossRestarts()
    {
        setDegradedReason(FilterFallbackReason::noApiKey);
        {
            DegradedFilterBanner banner;
            banner.resize(420, 80);
            banner.show();
            QCOMPARE(banner.reason(), FilterFallbackReason::noApiKey);
            QCOMPARE(banner.textLabel()->text(),
                     u"Cloud AI isn't active — running the keyword rules. Add your API key in Settings."_s);
            QVERIFY(banner.textLabel()->isVisible());
            saveWidgetArtifact(&banner, u"degraded-filter-banner"_s);

            auto *dismiss = banner.findChild<QAbstractButton *>(u"degradedFilterDismiss"_s);
            QCOMPARE(dismiss->accessibleName(), u"Dismiss"_s);
            QTest::mouseClick(dismiss, Qt::LeftButton);
            // QTRY gives the dismissal time to take effect before the reason is checked.
            QTRY_VERIFY(!banner.reason());
            QVERIFY(!banner.textLabel()->isVisible());
        }
        // Another launch: the same reason stored, still dismissed.
        DefaultsStore::standard().synchronize();
        setDegradedReason(FilterFallbackReason::noApiKey);
        DegradedFilterBanner relaunched;
        relaunched.show();
        QVERIFY(!relaunched.reason());

        // A different reason shows again on the notification.
        setDegradedReason(FilterFallbackReason::providerError);
        // Waits rather than comparing at once, because the change reaches the banner through the
        // notifier's signal.
        QTRY_COMPARE(relaunched.reason(), FilterFallbackReason::providerError);
    }

    void followsTheFilterStateWhileShownAndWhenShownAgain()
    {
        setDegradedReason(FilterFallbackReason::authExpired);
        DegradedFilterBanner banner;
        banner.show();
        QCOMPARE(banner.reason(), FilterFallbackReason::authExpired);
        clearDegradedReason();
        QTRY_VERIFY(!banner.reason());

        // Changed while hidden, with the notification lost: read on show.
        banner.hide();
        // With the notifier's signals blocked, the banner never hears of the change, so the
        // immediate compare after show proves it rereads the state on show.
        QSignalBlocker quiet(&DegradedFilterNotifier::shared());
        setDegradedReason(FilterFallbackReason::invalidKey);
        banner.show();
        QCOMPARE(banner.reason(), FilterFallbackReason::invalidKey);
    }
};

VELMO_TEST_CLASS(DegradedFilterBannerTest)
#include "degraded_filter_banner_test.moc"
