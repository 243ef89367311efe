// Drives the keychain store against the real Secret Service for the keyring
// test: each command runs in its own process, so a read proves persistence.
//   keyring_tool store <account>    stores the bytes read from stdin
//   keyring_tool expect <account>   exits 0 when the account holds stdin's bytes
//   keyring_tool purge              deletes every item of the service
//   keyring_tool await <account> <seconds>
//                                   asks again and again, as the program does
//                                   while the keychain has not answered, until
//                                   the account holds stdin's bytes
//   keyring_tool unlock             unlocks the login keyring with the password
//                                   read from stdin, as the user would
//   keyring_tool hang-prompter      takes the keyring's prompter name on the
//                                   session bus and never answers, as an unlock
//                                   prompt nobody attends to; runs until killed
// Afterwards every command prints the debug log, which never holds a secret.
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <utility>

using namespace velmo;

namespace {

QByteArray readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    return input.readAll();
}

int usage()
{
    std::fprintf(stderr, "usage: keyring_tool store|expect <account> | await <account> <seconds> | purge | hang-prompter\n");
    return 2;
}

// Takes every call and answers none.
class SilentObject final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

int hangPrompter(QCoreApplication &app)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentObject silent;
    if (!bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"))) {
        std::fprintf(stderr, "could not take the prompter's name\n");
        return 1;
    }
    std::printf("prompter ready\n");
    std::fflush(stdout);
    return app.exec();
}

// gnome-keyring's own unlock call, over a plain-text Secret Service session.
bool unlockLoginKeyring(const QByteArray &password)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage open = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));

    QDBusMessage unlock = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << password << QStringLiteral("text/plain");
    secret.endStructure();
    unlock << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")))
           << QVariant::fromValue(secret);
    const QDBusMessage reply = bus.call(unlock);
    if (reply.type() != QDBusMessage::ReplyMessage)
        std::fprintf(stderr, "unlock: %s\n", qPrintable(reply.errorMessage()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The way the program keeps asking: a keychain that has not answered is
// probed again in the background after the retry interval.
bool awaitBytes(const QString &account, const QByteArray &expected, int seconds)
{
    KeychainStore::setProbeRetryInterval(std::chrono::milliseconds(200));
    KeychainStore::startProbes();
    const QDeadlineTimer deadline(std::chrono::seconds{seconds});
    bool toldUnanswered = false;
    while (!deadline.hasExpired()) {
        const KeychainStore::ReadOutcome outcome = KeychainStore::lookup(account);
        if (outcome.kind == KeychainStore::ReadOutcome::Kind::found)
            return outcome.bytes == expected;
        if (outcome.kind == KeychainStore::ReadOutcome::Kind::failed && !std::exchange(toldUnanswered, true)) {
            std::printf("no answer yet\n");
            std::fflush(stdout);
        }
        QThread::msleep(200);
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return usage();
    const QString command = arguments.at(1);

    int result = 0;
    if (command == QLatin1String("hang-prompter")) {
        return hangPrompter(app);
    } else if (command == QLatin1String("purge")) {
        KeychainStore::purgeAll();
    } else if (arguments.size() == 3 && command == QLatin1String("store")) {
        KeychainStore::set(readStandardInput(), arguments.at(2));
    } else if (arguments.size() == 3 && command == QLatin1String("expect")) {
        const QByteArray expected = readStandardInput();
        const std::optional<QByteArray> stored = KeychainStore::read(arguments.at(2));
        result = stored && *stored == expected ? 0 : 1;
        std::printf("%s\n", !stored ? "read: nothing" : result == 0 ? "read: matches" : "read: differs");
    } else if (command == QLatin1String("unlock")) {
        return unlockLoginKeyring(readStandardInput()) ? 0 : 1;
    } else if (arguments.size() == 4 && command == QLatin1String("await")) {
        result = awaitBytes(arguments.at(2), readStandardInput(), arguments.at(3).toInt()) ? 0 : 1;
        std::printf("%s\n", result == 0 ? "read: matches" : "read: nothing in time");
    } else {
        return usage();
    }
    for (const QString &line : debugLogLines())
        std::printf("%s\n", qPrintable(line));
    return result;
}
