#pragma once

#include "app_state/rules/main_tab.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace velmo {

// Where the program's own links ("velmo://review", the backend's sign-in and
// reset links, the push-credential setup link) lead. Links come from outside
// the program, so they are read from their raw text: only the exact scheme
// "velmo" and the exact hosts below act, and everything else is handed to the
// sign-in callback, which refuses links this installation did not start.
class UrlRouter
{
public:
    struct Targets
    {
        // Opens the main window; no tab keeps the current one.
        std::function<void(std::optional<MainTab>)> openMainWindow;
        std::function<void()> generate;
        std::function<void()> scan;
        std::function<void(const QString &link)> applyPasswordReset;
        std::function<void(const QString &link)> authCallback;
        // Asks the user before a link replaces the push credentials: true
        // when the user agreed. Suspends its caller while the question is
        // open; the router goes on with other links meanwhile.
        std::function<QCoro::Task<bool>(QString path, QString keyId, QString teamId)> confirmImport;
        std::function<void(const QString &path, const QString &keyId, const QString &teamId)> importKey;
    };

    explicit UrlRouter(Targets targets)
        : m_targets(std::move(targets))
    {
    }

    // Each link on its own, in order; a skipped one does not stop the others.
    void handle(const QStringList &links) const;
    void handle(const QString &link) const;

    // The scheme and host as written (no case folding); no host for
    // "velmo:x" or "velmo:///x".
    static QString schemeOf(const QString &link);
    static std::optional<QString> hostOf(const QString &link);
    // The percent-decoded value of the first query item named exactly name;
    // none when absent or written without "=".
    static std::optional<QString> queryItemValue(const QString &name, const QString &link);

private:
    // Runs on its own, with its own copy of the targets: the router may be
    // gone by the time the user answers.
    static QCoro::Task<> importApns(Targets targets, QString link);

    Targets m_targets;
};

} // namespace velmo
