/*
 * Builds the notice shown in place of the empty-queue message when a scan could not read Messages
 * or failed. The title, text and optional action depend on whether database access is missing.
 * Only in that case is an action passed, and its button is enlarged and wired to open the folder
 * that holds the Messages database.
 */
#include "screens/review/scan_blocked_notice.h"

#include "mac/messages/chat_database.h"
#include "platform/access_steps.h"
#include "platform/desktop_opener.h"
#include "screens/common/components/content_unavailable_view.h"

#include <QFileInfo>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

QString description(bool needsFDA, const std::optional<QString> &error)
{
    if (needsFDA) {
        // The access sentence is built from the database's default path, so the text says which
        // file needs read access.
        return u"The Messages database isn't readable, so Velmo hasn't scanned — this is NOT “all caught up.” "_s
               + AccessSteps::sentence(AccessSteps::messagesDatabase(ChatDatabase::defaultPath())) + u"."_s;
    }
    // An error that is present but empty is shown as is. Only a missing error gets the generic
    // text.
    return error.value_or(u"The last scan failed, so your queue may be incomplete. Try scanning again."_s);
}

} // namespace

ScanBlockedNotice::ScanBlockedNotice(bool needsFDA, const std::optional<QString> &error, QWidget *parent)
    : QWidget(parent)
    , m_content(new ContentUnavailableView(
          u"exclamationmark.lock.fill"_s, needsFDA ? tr("Velmo can't read Messages") : tr("Last scan didn't finish"),
          description(needsFDA, error),
          needsFDA ? std::optional<QString>(tr("Open the Messages folder")) : std::nullopt, this))
{
    setObjectName(u"scanBlockedNotice"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    // Guarded because no action text is passed when access is not the problem.
    if (QPushButton *button = m_content->actionButton()) {
        QFont large = button->font();
        // A font set in pixels reports a point size of -1, so only point-sized fonts are scaled.
        // For example, 12 pt becomes 14.4 pt.
        if (large.pointSizeF() > 0) {
            large.setPointSizeF(large.pointSizeF() * 1.2);
            button->setFont(large);
        }
        // Eight extra pixels of height on top of the button's own hint.
        button->setMinimumHeight(button->sizeHint().height() + 8);
    }
    connect(m_content, &ContentUnavailableView::actionTriggered, this, &ScanBlockedNotice::openFullDiskAccessSettings);
}

void ScanBlockedNotice::openFullDiskAccessSettings()
{
    // Here the grant is read access to the database file, which the file
    // manager gives, so the folder stands in for the settings pane.
    const QString database = ChatDatabase::defaultPath();
    // With no path there is no folder to name, so nothing is opened.
    if (database.isEmpty())
        return;
    // The folder is the database file's parent directory, turned into a file URL.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(database).absolutePath());
    if (!folder.isValid())
        return;
    DesktopOpener::instance().openUrl(folder);
}

} // namespace velmo
