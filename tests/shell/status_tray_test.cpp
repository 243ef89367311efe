/*
 * Exercises the tray's status icon. It covers the mapping from scanning, away and pending count to
 * a symbol and title, the bounded icon cache, and the fallback window used on the offscreen
 * platform. It also checks that the icon tracks the palette and the application state. A
 * StatusTray is built over an AppState and the actions from ShellActions::forState, and install is
 * called before its popover, image or icon are inspected.
 */
#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "shell/windows/menu_bar_content_view.h"
#include "shell/windows/status_icon.h"
#include "shell/windows/status_tray.h"

#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// The tray icon: what it shows, its cache and the window that stands in for
// it when no tray host runs.
class StatusTrayTest : public TestCase
{
    Q_OBJECT

private slots:
    // The rows fix precedence: scanning decides the symbol even when away, and away adds the "
    // Away" title. Only a positive count gives the filled seal with the count as title, e.g. 3
    // gives " 3". Zero and negative counts fall back to the plain seal with no title.
    void iconFollowsScanAwayAndCount_data()
    {
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<bool>("away");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        QTest::newRow("scanning") << true << false << qint64(4) << u"arrow.triangle.2.circlepath"_s << QString();
        QTest::newRow("scanning while away") << true << true << qint64(4) << u"arrow.triangle.2.circlepath"_s
                                             << u" Away"_s;
        QTest::newRow("away") << false << true << qint64(4) << u"airplane"_s << u" Away"_s;
        QTest::newRow("three pending") << false << false << qint64(3) << u"checkmark.seal.fill"_s << u" 3"_s;
        QTest::newRow("none pending") << false << false << qint64(0) << u"checkmark.seal"_s << QString();
        QTest::newRow("negative count") << false << false << qint64(-2) << u"checkmark.seal"_s << QString();
    }
    void iconFollowsScanAwayAndCount()
    {
        QFETCH(bool, scanning);
        QFETCH(bool, away);
        QFETCH(qint64, pending);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        const StatusIcon icon = statusIconFor(scanning, away, pending);
        QCOMPARE(icon.symbol, symbol);
        QCOMPARE(icon.title, title);
    }

    // Equal descriptions must return the same cached QIcon, seen through an equal cacheKey, while
    // a different count must give a new one. A thousand distinct counts then check that the
    // cache's size stays within its capacity.
    void cacheReusesIconsAndStaysBounded()
    {
        StatusIconCache cache;
        const QIcon first = cache.icon(statusIconFor(false, false, 3));
        QVERIFY(!first.isNull());
        QCOMPARE(cache.icon(statusIconFor(false, false, 3)).cacheKey(), first.cacheKey());
        QVERIFY(cache.icon(statusIconFor(false, false, 4)).cacheKey() != first.cacheKey());
        for (int count = 1; count <= 1000; ++count)
            QVERIFY(!cache.icon(statusIconFor(false, false, count)).isNull());
        QVERIFY(cache.size() <= StatusIconCache::capacity);
    }

    // With no tray host, install must show the popover as a top-level window, and the diagnostic
    // must report NIL for the status button. That text reaches the log only when a timer fires,
    // hence the polling wait.
    void withoutTrayHostTheContentShowsAsAWindow()
    {
        AppState state;
        ShellActions actions = ShellActions::forState(state);
        StatusTray tray(state, actions);
        tray.install();
        QVERIFY(!tray.hasTray()); // offscreen has no tray host
        QVERIFY(tray.popover()->isVisible());
        QVERIFY(tray.popover()->isWindow());
        QCOMPARE(tray.statusButtonDiagnostic(), u"Status button @1s: NIL"_s);
        // Logged by a one-second timer; a loaded machine may be far later.
        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().join(u'\n').contains(u"Status button @1s: NIL"_s), 60000);
        QVERIFY(debugLogLines().join(u'\n').contains(u"Status item installed"_s));

        // Closing the window and activating again brings it back.
        tray.popover()->close();
        // Toggling after a close must show the window again rather than leave it hidden.
        tray.toggleStatusPopover();
        QVERIFY(tray.popover()->isVisible());

        // Separators are skipped so that only the item texts are compared, in their order.
        QStringList titles;
        for (const QAction *action : tray.contextMenu()->actions()) {
            if (!action->isSeparator())
                titles << action->text();
        }
        // No updater runs here: updates come from the package manager.
        QCOMPARE(titles, (QStringList{u"Open Velmo"_s, u"Scan now"_s, u"Settings"_s, u"Quit Velmo"_s}));
        QVERIFY(tray.popover()->updatesButton()->isHidden());
        // Saving an artifact of the fallback window must give a non-empty result.
        QVERIFY(!saveWidgetArtifact(tray.popover(), u"tray_fallback_window"_s).isEmpty());
    }

    // The symbol takes the palette's text colour, also after a change of
    // palette (a switch between light and dark).
    void iconFollowsThePalette()
    {
        const QPalette original = QApplication::palette();
        // The guard restores the original palette even when a comparison returns early, so later
        // tests keep their colours.
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        const auto withText = [](const QColor &colour) {
            QPalette palette = QApplication::palette();
            palette.setColor(QPalette::WindowText, colour);
            return palette;
        };
        // The most opaque pixel's colour.
        const auto ink = [](const QIcon &icon) {
            // The icon is rendered at the cache's side length, and the pixel with the highest
            // alpha is taken as the ink. Alpha is then forced to 255, so a partly transparent best
            // pixel still compares equal to an opaque colour.
            const QImage image = icon.pixmap(StatusIconCache::side).toImage();
            QColor best(Qt::transparent);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > best.alpha())
                        best = pixel;
                }
            }
            best.setAlpha(255);
            return best;
        };
        QApplication::setPalette(withText(Qt::black));
        AppState state;
        StatusTray tray(state, ShellActions::forState(state));
        tray.install();
        QCOMPARE(ink(tray.currentImage()), QColor(Qt::black));

        // Only the palette changes here, not the state, so a new ink proves the tray redraws on a
        // palette change while keeping the same symbol.
        QApplication::setPalette(withText(QColor(200, 0, 0)));
        QCOMPARE(ink(tray.currentImage()), QColor(200, 0, 0));
        QCOMPARE(tray.currentIcon().symbol, u"checkmark.seal"_s);
    }

    void iconFollowsTheState()
    {
        AppState state;
        StatusTray tray(state, ShellActions::forState(state));
        tray.install();
        QCOMPARE(tray.currentIcon().symbol, u"checkmark.seal"_s);
        // Each comparison follows its setter directly, so the icon must update without an event
        // loop turn, and scanning then overrides the filled seal.
        state.setPendingCount(3);
        QCOMPARE(tray.currentIcon(), (StatusIcon{u"checkmark.seal.fill"_s, u" 3"_s}));
        state.setIsScanning(true);
        QCOMPARE(tray.currentIcon().symbol, u"arrow.triangle.2.circlepath"_s);
    }
};

VELMO_TEST_CLASS(StatusTrayTest)

#include "status_tray_test.moc"
