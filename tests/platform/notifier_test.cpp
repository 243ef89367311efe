/*
 * Exercises DbusNotifier against a private bus on which a FakeNotifications object, living on its
 * own thread, plays the org.freedesktop.Notifications service. That object records each Notify
 * call under a mutex, so the test thread can read it while the service thread writes.
 * ActionInvoked signals sent from the service's connection drive the notifier's static tap
 * handler. The tests check several things: authorization follows whether the service name is
 * owned; a post reaches the service with the app name, texts and a sound-name hint; only "default"
 * taps on kept ids fire, each once; only the newest keptLimit ids are kept; and an installed
 * RecordingNotifier stands in for Notifier::instance() while it lives.
 */
#include "platform/notifier.h"

#include "fake_system_bus.h"
#include "recording_notifier.h"
#include "test_case.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The desktop's notification service, recording what it is asked to show.
class FakeNotifications final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as the test reads it back; the replaces-id, icon, actions and timeout
    // arguments are not kept.
    struct Shown
    {
        QString app;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // Returns a copy taken under the lock, because Notify appends on the service thread while the
    // test polls from its own.
    QList<Shown> shown()
    {
        QMutexLocker locker(&m_mutex);
        return m_shown;
    }

public slots:
    // QtDBus sends the non-const reference parameters back as further output arguments, so the
    // reply carries four strings: name, vendor, version and spec version.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = u"test"_s;
        version = u"1"_s;
        specVersion = u"1.2"_s;
        return u"fake"_s;
    }
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int)
    {
        QMutexLocker locker(&m_mutex);
        m_shown.append({app, summary, body, hints});
        // The list size after appending serves as the id, so ids run 1, 2, 3 in the order calls
        // arrive; the tap checks below rely on this numbering.
        return uint(m_shown.size());
    }

private:
    QMutex m_mutex;
    QList<Shown> m_shown;
};

// Posting to the desktop: only while its notification service answers.
class NotifierTest : public TestCase
{
    Q_OBJECT

private slots:
    void withoutABusNothingIsAuthorizedOrPosted()
    {
        // No connection was ever opened under this name, so the notifier has nothing to talk to.
        DbusNotifier notifier(QDBusConnection(u"velmo-no-bus"_s));
        QCOMPARE(notifier.authorizationStatus(), Notifier::AuthorizationStatus::denied);
        // There is nothing to observe here but that posting without a bus returns.
        notifier.post({u"velmo.new.1"_s, u"Title"_s, u"Body"_s, true, {}});
    }

    void postsThroughTheServiceOnlyWhileItAnswers()
    {
        FakeSystemBus bus(FakeSystemBus::Services{false, false});
        if (!bus.isRunning())
            QSKIP("no dbus-daemon on this machine");
        DbusNotifier notifier(bus.connect(u"client"_s));
        // Before any object owns the service name, the status reads denied.
        QCOMPARE(notifier.authorizationStatus(), Notifier::AuthorizationStatus::denied);

        // Served from a thread of its own, so blocking calls are answered.
        QThread serviceThread;
        serviceThread.start();
        // Created on the heap because it must be deleted on the thread it is moved to, as the
        // teardown does.
        auto *service = new FakeNotifications;
        service->moveToThread(&serviceThread);
        QDBusConnection serviceBus = bus.connect(u"notifications"_s);
        // ExportAllSlots publishes GetServerInformation and Notify as the object's D-Bus methods.
        QVERIFY(serviceBus.registerObject(u"/org/freedesktop/Notifications"_s, service,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService(u"org.freedesktop.Notifications"_s));

        // The same notifier now reports authorized once the name is owned.
        QCOMPARE(notifier.authorizationStatus(), Notifier::AuthorizationStatus::authorized);
        notifier.post({u"velmo.new.1"_s, u"Velmoed 2 new items"_s, u"Tap to review."_s, true,
                       {{u"url"_s, u"velmo://review"_s}}});
        // Polled, because the Notify call reaches the service thread asynchronously.
        QTRY_COMPARE(service->shown().size(), 1);
        const FakeNotifications::Shown shown = service->shown().first();
        // The post carries no app name, so "Velmo" comes from the notifier itself.
        QCOMPARE(shown.app, u"Velmo"_s);
        QCOMPARE(shown.summary, u"Velmoed 2 new items"_s);
        QCOMPARE(shown.body, u"Tap to review."_s);
        QVERIFY(shown.hints.contains(u"sound-name"_s));

        // A tap hands back what the post carried; other actions, other ids
        // and a second tap on the same notification hand back nothing.
        for (int n = 2; n <= 3; ++n)
            notifier.post({u"velmo.new"_s, u"Title"_s, u"Body"_s, false, {{u"n"_s, n}}});
        QList<QVariantMap> taps;
        // The handler is static; it is cleared before the test ends so later tests don't call into
        // this frame's list.
        Notifier::setTapHandler([&taps](const QVariantMap &userInfo) { taps.append(userInfo); });
        // Sends ActionInvoked with (id, action key) from the service's own connection, as the
        // service would on a click.
        const auto emitAction = [&serviceBus](uint id, const QString &action) {
            QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                             u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
            signal << id << action;
            QVERIFY(serviceBus.send(signal));
        };
        // Taps sent only once every answer is in; they arrive in order, so
        // each check ends on a tap that does count.
        QTRY_COMPARE(notifier.keptIds().size(), 3);
        // The data of the first post, which id 1 should hand back.
        const QVariantMap review{{u"url"_s, u"velmo://review"_s}};
        // An "other" action on id 1 and any tap on id 7, which was never issued, are both ignored,
        // so the first tap that counts is id 2's, giving {n: 2}.
        emitAction(1, u"other"_s);
        emitAction(7, u"default"_s);
        emitAction(2, u"default"_s);
        QTRY_COMPARE(taps, (QList<QVariantMap>{{{u"n"_s, 2}}}));
        // A default tap on id 1 now hands back the first post's data.
        emitAction(1, u"default"_s);
        QTRY_COMPARE(taps, (QList<QVariantMap>{{{u"n"_s, 2}}, review}));
        // This repeat tap on id 1 hands back nothing, so the next entry to arrive is id 3's {n:
        // 3}.
        emitAction(1, u"default"_s);
        emitAction(3, u"default"_s);
        QTRY_COMPARE(taps, (QList<QVariantMap>{{{u"n"_s, 2}}, review, {{u"n"_s, 3}}}));
        Notifier::setTapHandler({});

        // Unregister first so no call reaches the object while it is being deleted. Deletion then
        // runs on the service thread and blocks until done, and only after that is the thread
        // stopped.
        serviceBus.unregisterObject(u"/org/freedesktop/Notifications"_s);
        QMetaObject::invokeMethod(service, [service] { delete service; }, Qt::BlockingQueuedConnection);
        serviceThread.quit();
        serviceThread.wait();
    }

    void keepsTheTapDataOfTheNewestNotificationsOnly()
    {
        FakeSystemBus bus(FakeSystemBus::Services{false, false});
        if (!bus.isRunning())
            QSKIP("no dbus-daemon on this machine");
        DbusNotifier notifier(bus.connect(u"client"_s));
        QThread serviceThread;
        serviceThread.start();
        auto *service = new FakeNotifications;
        service->moveToThread(&serviceThread);
        QDBusConnection serviceBus = bus.connect(u"notifications"_s);
        QVERIFY(serviceBus.registerObject(u"/org/freedesktop/Notifications"_s, service,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService(u"org.freedesktop.Notifications"_s));

        // No close signal ever comes; the service numbers them from 1. One
        // post at a time, so the answers come in the order posted.
        const int posts = int(DbusNotifier::keptLimit) + 1;
        // Posts keptLimit + 1 notifications. Waiting until id n is kept allows only one Notify in
        // flight at a time, so the service's id n is the post carrying n.
        for (int n = 1; n <= posts; ++n) {
            notifier.post({u"velmo.new"_s, u"Title"_s, u"Body"_s, false, {{u"n"_s, n}}});
            QVERIFY(QTest::qWaitFor([&] { return notifier.keptIds().contains(uint(n)); }));
        }
        QList<QVariantMap> taps;
        Notifier::setTapHandler([&taps](const QVariantMap &userInfo) { taps.append(userInfo); });
        const auto tap = [&serviceBus](uint id) {
            QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                             u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
            signal << id << u"default"_s;
            QVERIFY(serviceBus.send(signal));
        };
        tap(1); // made way for the newest
        tap(2);
        tap(uint(posts));
        // Only id 2 and the last id fire; id 1 gave way when the last post arrived.
        QTRY_COMPARE(taps, (QList<QVariantMap>{{{u"n"_s, 2}}, {{u"n"_s, posts}}}));
        Notifier::setTapHandler({});

        serviceBus.unregisterObject(u"/org/freedesktop/Notifications"_s);
        QMetaObject::invokeMethod(service, [service] { delete service; }, Qt::BlockingQueuedConnection);
        serviceThread.quit();
        serviceThread.wait();
    }

    void anInstalledNotifierTakesEveryPostUntilItGoes()
    {
        // With nothing installed this is the desktop notifier. The RecordingNotifier takes its
        // place for exactly the scope of the inner block, and the desktop notifier is back once it
        // is destroyed.
        Notifier *desktop = &Notifier::instance();
        {
            RecordingNotifier recording;
            QCOMPARE(&Notifier::instance(), &recording);
        }
        QCOMPARE(&Notifier::instance(), desktop);
    }
};

VELMO_TEST_CLASS(NotifierTest)

} // namespace velmo::test

#include "notifier_test.moc"
