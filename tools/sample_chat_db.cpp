// Writes a small Messages database of the last few hours, with the real
// schema, so the headless audit can be tried without a Mac:
//
//   velmo-sample-chatdb [path]     (default: ~/Library/Messages/chat.db)
//
// Never replaces an existing file.

#include "chat_db_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;
using velmo::test::ChatDbFixture;

namespace {

// Builds four handles and four chats: three direct chats and one group of two. It adds seven
// messages placed from 5 hours to 30 minutes before the current UTC time, so the data always falls
// within the last few hours.
void fill(ChatDbFixture &db)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 sam = db.addHandle(u"+15550001111"_s);
    const qint64 bank = db.addHandle(u"22395"_s, u"SMS"_s);
    const qint64 kim = db.addHandle(u"kim@example.com"_s);
    const qint64 bob = db.addHandle(u"+15550002222"_s);
    const qint64 samChat = db.addChat({u"iMessage;-;+15550001111"_s, ChatDbFixture::ChatStyle::Direct, {sam}});
    const qint64 bankChat = db.addChat({u"SMS;-;22395"_s, ChatDbFixture::ChatStyle::Direct, {bank}});
    const qint64 kimChat = db.addChat({u"iMessage;-;kim@example.com"_s, ChatDbFixture::ChatStyle::Direct, {kim}});
    const qint64 family =
        db.addChat({u"chat-family"_s, ChatDbFixture::ChatStyle::Group, {sam, bob}, u"Family"_s});

    db.addMessage({.date = now.addSecs(-5 * 3600), .chat = samChat, .handle = sam,
                   .text = u"Could you pay the $40 for the inspection today"_s});
    db.addMessage({.date = now.addSecs(-4 * 3600), .chat = bankChat, .handle = bank,
                   .text = u"Your verification code is 551234"_s});
    db.addMessage({.date = now.addSecs(-3 * 3600), .chat = kimChat, .handle = kim,
                   .attributedBody = ChatDbFixture::archive(u"Lunch on Friday still works for me"_s)});
    // The id is kept so that the reaction below can refer to this message's guid.
    const qint64 hello = db.addMessage(
        {.date = now.addSecs(-2 * 3600), .chat = family, .handle = bob, .text = u"Dinner at ours on Sunday?"_s});
    // A reaction 60 s after the message it refers to, linked through that message's guid behind
    // the fixed prefix.
    db.addMessage({.date = now.addSecs(-2 * 3600 + 60), .chat = family, .handle = sam,
                   .text = u"Loved “Dinner at ours on Sunday?”"_s, .associatedMessageType = 2000,
                   .associatedMessageGuid = u"p:0/"_s + db.messageGuid(hello)});
    // Sent by the user, so it names no handle.
    db.addMessage({.date = now.addSecs(-3600), .chat = samChat, .fromMe = true, .text = u"will do"_s});
    db.addMessage({.date = now.addSecs(-1800), .chat = samChat, .handle = sam, .text = u"thanks!"_s});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    // Accepts nothing or one path; two arguments, or any first argument starting with '-', print
    // the usage and exit with 2.
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith(u"-"_s))) {
        err << "usage: velmo-sample-chatdb [path]" << Qt::endl;
        return 2;
    }
    // A relative path is resolved against the current directory, and that absolute path is the one
    // printed at the end.
    const QString target = QFileInfo(args.isEmpty() ? QDir::homePath() + u"/Library/Messages/chat.db"_s
                                                    : args.first())
                               .absoluteFilePath();
    if (QFileInfo::exists(target)) {
        err << "velmo-sample-chatdb: " << target << " exists; not replacing it" << Qt::endl;
        return 1;
    }
    // Creates any missing parent folders, and succeeds when they already exist.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        err << "velmo-sample-chatdb: cannot create the folder of " << target << Qt::endl;
        return 1;
    }

    ChatDbFixture db;
    fill(db);
    // A single file, without the fixture's write-ahead log.
    QString quoted = target;
    // Doubling single quotes keeps the path inside the SQL string literal; for example,
    // /tmp/o'k.db becomes '/tmp/o''k.db'.
    quoted.replace(u"'"_s, u"''"_s);
    db.execute(u"VACUUM INTO '"_s + quoted + u"'"_s);
    // The file's existence is the only check that the copy was written.
    if (!QFileInfo::exists(target)) {
        err << "velmo-sample-chatdb: could not write " << target << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << target << Qt::endl;
    return 0;
}
