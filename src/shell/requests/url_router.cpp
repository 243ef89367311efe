/*
 * Reads the program's links from their raw text and dispatches them to the Targets given at
 * construction. schemeOf, hostOf and queryItemValue find their parts by scanning for delimiter
 * characters. QUrl is used only to percent-decode query names and values. handle matches the host
 * exactly and calls one or two targets, and any other host goes to authCallback. The
 * push-credential import runs as its own coroutine, which awaits the user's confirmation before
 * importing.
 */
#include "shell/requests/url_router.h"

#include "foundation/debug_log.h"
#include "shell/logging_p.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The text after "scheme:", or empty.
QStringView afterScheme(const QString &link)
{
    const qsizetype colon = link.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(link).mid(colon + 1);
}

// The query without its fragment, or empty.
QStringView queryOf(const QString &link)
{
    QStringView rest(link);
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest = rest.left(hash);
    const qsizetype question = rest.indexOf(u'?');
    return question < 0 ? QStringView() : rest.mid(question + 1);
}

} // namespace

QString UrlRouter::schemeOf(const QString &link)
{
    // Without a colon the scheme is empty, which handle treats as another scheme.
    const qsizetype colon = link.indexOf(u':');
    return colon < 0 ? QString() : link.left(colon);
}

std::optional<QString> UrlRouter::hostOf(const QString &link)
{
    QStringView rest = afterScheme(link);
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    rest = rest.mid(2);
    qsizetype end = 0;
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    QStringView authority = rest.left(end);
    // Any user part or port is not part of the host.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0)
        authority = authority.left(colon);
    if (authority.isEmpty())
        return std::nullopt;
    return authority.toString();
}

std::optional<QString> UrlRouter::queryItemValue(const QString &name, const QString &link)
{
    for (QStringView item : queryOf(link).tokenize(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView itemName = equals < 0 ? item : item.left(equals);
        // Names are decoded before comparing, so an encoded name matches its plain form;
        // fromPercentEncoding does not turn '+' into a space.
        if (QUrl::fromPercentEncoding(itemName.toUtf8()) != name)
            continue;
        // The first item with the name decides: in "path&path=x" the bare "path" gives none, and
        // the later item is never looked at.
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

void UrlRouter::handle(const QStringList &links) const
{
    // Links are handled one by one in list order.
    for (const QString &link : links)
        handle(link);
}

void UrlRouter::handle(const QString &link) const
{
    if (schemeOf(link) != u"velmo") {
        qCDebug(lcShell) << "ignoring a link of another scheme";
        return;
    }
    // No host becomes an empty string, which matches no name below and goes to authCallback.
    const QString host = hostOf(link).value_or(QString());
    if (host == u"import-apns") {
        // The coroutine starts here and is not awaited, so handle returns once it first suspends
        // on the question.
        importApns(m_targets, link);
    } else if (host == u"generate") {
        m_targets.generate();
        m_targets.openMainWindow(MainTab::home);
    } else if (host == u"scan") {
        m_targets.scan();
    } else if (host == u"review") {
        m_targets.openMainWindow(MainTab::review);
    } else if (host == u"velmo") {
        m_targets.openMainWindow(MainTab::home);
    } else if (host == u"tasks") {
        m_targets.openMainWindow(MainTab::tasks);
    } else if (host == u"calendar") {
        m_targets.openMainWindow(MainTab::calendar);
    } else if (host == u"settings") {
        m_targets.openMainWindow(MainTab::settings);
    } else if (host == u"reset-password") {
        // The window opens on home first, then the reset link is applied.
        m_targets.openMainWindow(MainTab::home);
        m_targets.applyPasswordReset(link);
    } else {
        // Every other host goes here, including case variants such as "Review".
        m_targets.authCallback(link);
    }
}

QCoro::Task<> UrlRouter::importApns(Targets targets, QString link)
{
    // Each parameter only has to be present with '='; an empty value such as "path=" still counts.
    const std::optional<QString> path = queryItemValue(u"path"_s, link);
    const std::optional<QString> keyId = queryItemValue(u"keyId"_s, link);
    const std::optional<QString> teamId = queryItemValue(u"teamId"_s, link);
    if (!path || !keyId || !teamId) {
        debugLog(u"\u26a0\ufe0f velmo://import-apns needs path, keyId and teamId"_s);
        co_return;
    }
    // Any web page can open this link; only the user may let it replace the
    // push credentials.
    if (!co_await targets.confirmImport(*path, *keyId, *teamId)) {
        qCInfo(lcShell) << "push credential import declined";
        co_return;
    }
    // The three values live in the coroutine's frame, so they are still valid after the await.
    targets.importKey(*path, *keyId, *teamId);
}

} // namespace velmo
