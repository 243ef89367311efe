// Drives the keychain store against the real Secret Service for the keyring
// test: each command runs in its own process, so a read proves persistence.
//   keyring_tool store <account>    stores the bytes read from stdin
//   keyring_tool expect <account>   exits 0 when the account holds stdin's bytes
//   keyring_tool purge              deletes every item of the service
// Afterwards every command prints the debug log, which never holds a secret.
#include "foundation/debug_log.h"
#include "foundation/keychain_store.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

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
    std::fprintf(stderr, "usage: keyring_tool store|expect <account> | purge\n");
    return 2;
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
    if (command == QLatin1String("purge")) {
        KeychainStore::purgeAll();
    } else if (arguments.size() == 3 && command == QLatin1String("store")) {
        KeychainStore::set(readStandardInput(), arguments.at(2));
    } else if (arguments.size() == 3 && command == QLatin1String("expect")) {
        const QByteArray expected = readStandardInput();
        const std::optional<QByteArray> stored = KeychainStore::read(arguments.at(2));
        result = stored && *stored == expected ? 0 : 1;
        std::printf("%s\n", !stored ? "read: nothing" : result == 0 ? "read: matches" : "read: differs");
    } else {
        return usage();
    }
    for (const QString &line : debugLogLines())
        std::printf("%s\n", qPrintable(line));
    return result;
}
