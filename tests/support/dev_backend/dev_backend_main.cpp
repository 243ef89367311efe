// velmo-dev-backend <seed.json>
//
// The backend's sign-in and tables on 127.0.0.1, seeded from a JSON file (see
// dev_backend_seed.h), for program checks and for clicking through the
// screens by hand. A second server, the recorder, stands in for every other
// host the program knows and answers nothing but 404.
//
// Standard output, one line each, flushed as written:
//   backend http://127.0.0.1:<port>
//   recorder http://127.0.0.1:<port>
//   user <the seeded user's id>
// then one line per request received, "backend|recorder <METHOD> <path>[?query]"
// (never headers or bodies, which carry passwords and tokens), and one line
// per e-mail the backend would send, "mail <type> <link>": the link's code is
// of use only beside the verifier kept in the home that asked. A seed that
// cannot be read ends it at once with the error on standard error and status
// 1; otherwise it runs until stopped (SIGTERM, SIGINT).
#include "dev_backend_seed.h"
#include "fake_auth_server.h"
#include "fake_http_server.h"
#include "fake_table_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <QUrl>

#include <cstdio>

using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

void recordTo(FakeHttpServer &server, const QString &name)
{
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [name](const RecordedRequest &request) {
        QString target = request.encodedPath;
        if (!request.query.isEmpty())
            target += u'?' + request.query.toString(QUrl::FullyEncoded);
        printLine(name + u' ' + QString::fromLatin1(request.method) + u' ' + target);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2 || arguments.at(1).startsWith(u'-')) {
        std::fputs("usage: velmo-dev-backend <seed.json>\n", stderr);
        return 64;
    }
    const auto seed = DevBackendSeed::load(arguments.at(1), QDateTime::currentDateTimeUtc());
    if (!seed) {
        std::fputs(qPrintable(u"velmo-dev-backend: "_s + seed.error() + u'\n'), stderr);
        return 1;
    }

    FakeAuthServer auth;
    FakeTableStore store(auth);
    FakeHttpServer recorder;
    if (auth.http().port() == 0 || recorder.port() == 0) {
        std::fputs("velmo-dev-backend: could not listen on 127.0.0.1\n", stderr);
        return 1;
    }
    const QUuid user = seed.value().apply(auth, store);
    recordTo(auth.http(), u"backend"_s);
    recordTo(recorder, u"recorder"_s);
    // A request is announced before it is answered, so the mail it sends
    // shows once the answer has gone.
    qsizetype mailed = 0;
    QObject::connect(&auth.http(), &FakeHttpServer::requestReceived, &auth, [&auth, &mailed] {
        QTimer::singleShot(0, &auth, [&auth, &mailed] {
            const QList<FakeAuthServer::Email> emails = auth.emails();
            for (; mailed < emails.size(); ++mailed)
                printLine(u"mail "_s + emails.at(mailed).type + u' ' + emails.at(mailed).link.toString());
        });
    });

    printLine(u"backend "_s + auth.url().toString());
    printLine(u"recorder "_s + recorder.url().toString());
    printLine(u"user "_s + user.toString(QUuid::WithoutBraces));
    return app.exec();
}
