/*
 * Handles the account side of AppState: it records onboarding locally and on the backend, rechecks
 * whether the Messages database can be opened, tells demonstration sessions apart, posts the
 * new-items notice and names senders from the address book. Demonstration sessions skip the
 * profile write, the database check and every contact read. Coroutines that touch the state after
 * an await hold a QPointer and return without touching it once the state is gone.
 */
#include "app_state/state/app_state.h"

#include "app_state/rules/launch_cleanup.h"
#include "backend/offline/offline_demo.h"
#include "backend/supabase_service.h"
#include "backend/wire/users_profile_row.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/settings/stored_enum.h"
#include "mac/messages/chat_database.h"
#include "mac/messages/contact_resolver.h"
#include "platform/contacts/vcard_contact_store.h"
#include "platform/defaults_store.h"
#include "platform/desktop_opener.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace velmo {

QCoro::Task<> AppState::completeOnboarding()
{
    // The flag is stored per user and only when someone is signed in; refreshOnboardedFlag then
    // reads the stored value back into the state.
    if (const std::optional<QUuid> userId = m_supabase->currentUserID())
        DefaultsStore::standard().setValue(onboardedFlagKey(QLatin1String(legacyOnboardedKey), *userId), true);
    refreshOnboardedFlag();
    const VelmoSettings settings = VelmoSettings::load();
    // The profile row carries the saved filter tier and sensitivity together with the completed
    // flag, so onboarding also uploads the current filter settings.
    co_await writeProfileRow(settings.filterTier, settings.filterSensitivity, true);
}

QCoro::Task<> AppState::writeProfileRow(AIFilterTier tier, FilterSensitivity sensitivity, bool onboardingCompleted)
{
    // The metadata is read before the signed-in check, and a missing field stays none in the row.
    const std::optional<QString> firstName = m_supabase->userMetadataString(u"first_name"_s);
    const std::optional<QString> zipCode = m_supabase->userMetadataString(u"zip_code"_s);
    const std::optional<QUuid> userId = m_supabase->currentUserID();
    // Nothing of the demonstration leaves the computer: its settings and
    // onboarding stay in this program.
    if (!userId || isDemoAccount())
        co_return;

    UsersProfileRow row;
    row.id = *userId;
    row.email = m_supabase->currentUserEmail();
    row.firstName = firstName;
    row.zipCode = zipCode;
    // storedText turns the enums into the text form the row stores.
    row.aiFilterTier = storedText(tier);
    row.filterSensitivity = storedText(sensitivity);
    row.onboardingCompleted = onboardingCompleted;
    // A failed upsert is only logged, and the onboarding flag already stored locally is kept.
    try {
        co_await m_supabase->upsertProfileRow(std::move(row));
    } catch (const std::exception &error) {
        debugLog(u"DB upsert users profile FAILED: "_s + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> AppState::recheckFullDiskAccess()
{
    if (isDemonstration()) {
        setNeedsFDA(false);
        co_return;
    }
    // The state may be destroyed while the worker thread runs, so it is re-checked before the
    // result is applied.
    const QPointer<AppState> self(this);
    // The path is copied so the worker lambda never reads the state's members from another thread.
    const QString path = m_environment.messagesDatabasePath;
    // The database open runs on the thread pool so the calling thread does not wait on it; an
    // unreadable database means Full Disk Access is still needed.
    const bool readable = co_await QtConcurrent::run([path] { return ChatDatabase(path).canOpen(); });
    if (self)
        self->setNeedsFDA(!readable);
}

bool AppState::isDemoAccount() const
{
    const std::optional<QString> email = m_supabase->currentUserEmail();
    // The comparison ignores case, and a session with no email is never the demo account.
    return email && email->toLower() == demoEmail().toLower();
}

bool AppState::isDemonstration() const
{
    // Either the offline demo backend or a signed-in demo account makes this a demonstration.
    return OfflineDemo::offered(m_environment.backend) || isDemoAccount();
}

void AppState::postNewItemsNotification(Notifier::AuthorizationStatus status, int count, Notifier &notifier)
{
    // Without authorization nothing is posted, and nothing else is tried in its place.
    if (status != Notifier::AuthorizationStatus::authorized)
        return;
    Notifier::Notification notification;
    // Each notice gets a fresh uppercase UUID so postings never share an identifier. The title
    // reads "Velmoed 1 new item" for a count of 1 and "Velmoed 3 new items" for 3.
    notification.identifier = u"velmo.new."_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    notification.title = u"Velmoed "_s + QString::number(count) + u" new item"_s + (count == 1 ? QString() : u"s"_s);
    notification.body = u"Tap to review."_s;
    notification.sound = true;
    notification.userInfo = {{u"url"_s, u"velmo://review"_s}};
    notifier.post(notification);
}

QCoro::Task<> AppState::refreshContactNames()
{
    // The demonstration's senders are named by its fixtures: the address book
    // of this computer belongs to whoever uses it, and is not read.
    if (isDemonstration())
        co_return;
    // Only items that have a sender are collected, and repeated senders are passed on as they are.
    QStringList senders;
    for (const PendingItem &item : std::as_const(m_pendingItems)) {
        if (item.sender)
            senders.append(*item.sender);
    }
    const QPointer<AppState> self(this);
    const QHash<QString, QString> names = co_await ContactResolver::shared().resolveNames(senders);
    // An empty answer leaves the names already known untouched.
    if (!self || names.isEmpty())
        co_return;
    // Newly resolved names replace older entries for the same sender, and names for other senders
    // are kept.
    QHash<QString, QString> merged = self->m_contactNames;
    merged.insert(names);
    self->setContactNames(merged);
}

QCoro::Task<> AppState::requestContactsAccess()
{
    if (isDemonstration()) {
        debugLog(u"Demo mode: contacts not read — the demo's senders are named by its fixtures."_s);
        co_return;
    }
    ContactResolver &resolver = ContactResolver::shared();
    // Only an undetermined status can prompt. Once access is granted or refused, the address
    // book's folder is opened instead.
    if (resolver.authorizationStatus() != ContactStore::AuthorizationStatus::NotDetermined) {
        // Access is granted or refused in the address book's folder.
        DesktopOpener::instance().openUrl(QUrl::fromLocalFile(VcardContactStore::defaultRoot()));
        co_return;
    }
    const QPointer<AppState> self(this);
    // Names are refreshed after the request whatever the answer was.
    co_await resolver.requestAccess();
    if (self)
        co_await self->refreshContactNames();
}

} // namespace velmo
