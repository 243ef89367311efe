/*
 * Shared fixture for away-mode tests. Each test starts with session, keychain, scripted-secret and
 * error-reporter state cleared, and a fake auth server with one signed-in user. It also gets a
 * fake table store that defines the away tables, an empty Messages database fixture, an authorized
 * contact store and a recording sender. setUp saves settings that turn away mode on for window W1,
 * ending two days after the test clock's now. Tests seed chats and contacts through the helpers
 * and build services with makeService. They then read back stored reply rows, debug-log messages
 * and reported error messages.
 */
#pragma once

#include "away/away_service.h"
#include "backend/error_reporter.h"
#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "fake_contact_store.h"
#include "fake_secret_store.h"
#include "fake_table_store.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/contact_resolver.h"
#include "manual_clock.h"
#include "records/logs/error_log_insert.h"
#include "test_case.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <memory>

namespace velmo::test {

// A sender that sends nothing: it records each reply and answers as told.
class RecordingSender final : public AwayMessageSending
{
public:
    // One recorded call: the reply text and the handle it was addressed to.
    struct Sent
    {
        QString text;
        QString handle;
    };

    // The call is appended before the hook runs, so an onSend hook already finds this send in
    // sent. Because result is read after the hook, a hook can also change what this very call
    // returns.
    QCoro::Task<AwaySendResult> sendViaMessages(QString text, QString handle) override
    {
        sent.append({text, handle});
        if (onSend)
            onSend(handle);
        co_return result;
    }

    // Every call in arrival order, whatever result was returned for it.
    QList<Sent> sent;
    // Defaults to a confirmed send; tests assign another result before sending.
    AwaySendResult result = AwaySendResult::sent();
    // Optional per-send hook; left empty, nothing runs.
    std::function<void(const QString &handle)> onSend;
};

// An away service over a fake backend (signed in), a Messages database
// fixture, a contact book and a recording sender, with away mode on.
class AwayServiceTestCase : public TestCase
{
protected:
    // Reply table name, shared by rowsOf and the failure dump in tearDown.
    static inline const QString replies = QStringLiteral("away_replies");
    // Saved as the away window in setUp and used as replyRow's default window id.
    static inline const QString window = QStringLiteral("W1");

    // Global state is cleared first so a previous test's session, keychain entries or reported
    // errors cannot leak in. The store is built on the auth server and the tables are defined
    // before anything signs in.
    void setUp() override
    {
        SessionCache::clear();
        KeychainStore::resetForTesting();
        KeychainStore::useDataProtection();
        secrets().clearScripts();
        secrets().clearCalls();
        ErrorReporter::resetShared();
        m_auth = std::make_unique<FakeAuthServer>();
        m_store = std::make_unique<FakeTableStore>(*m_auth);
        m_store->defineTable(QStringLiteral("users"), {QStringLiteral("id")});
        m_store->setOwnerColumn(QStringLiteral("users"), QStringLiteral("id"));
        m_store->defineTable(QStringLiteral("pending_items"));
        m_store->defineTable(replies);
        m_store->defineTable(QStringLiteral("away_candidates"), {QStringLiteral("user_id"), QStringLiteral("source_id")});
        m_store->defineTable(QStringLiteral("away_send_requests"));
        m_service = std::make_unique<SupabaseService>(BackendConfiguration{m_auth->url(), QStringLiteral("public-key")});
        m_user = m_auth->addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
        // Blocks until sign-in completes; a failure is turned into a test failure inside signIn
        // rather than thrown here.
        QCoro::waitFor(signIn());

        // QTest reuses one fixture object for every test function, so per-test members are reset.
        // Otherwise a later test would skip adding container "c" to its fresh contact store.
        m_containerAdded = false;
        m_chats.clear();
        m_handles.clear();
        m_db = std::make_unique<ChatDbFixture>();
        m_contactStore = std::make_shared<FakeContactStore>();
        m_contactStore->setStatus(ContactStore::AuthorizationStatus::Authorized);
        m_sender = std::make_shared<RecordingSender>();

        // Starts from the stored settings and changes only the away fields. The end is relative to
        // the test clock, so it is always two days after the test's now.
        VelmoSettings settings = VelmoSettings::load();
        settings.awayModeEnabled = true;
        settings.awayWindowID = window;
        settings.awayEndsAt = now().addDays(2);
        settings.awayMessage = QStringLiteral("Back Monday");
        settings.awayEscalation = QStringLiteral("call Sam");
        VelmoSettings::save(settings);
    }

    void tearDown() override
    {
        // The log and reply rows are printed only for a failed test, so passing runs stay quiet.
        if (QTest::currentTestFailed()) {
            for (const QString &line : logMessages())
                qInfo().noquote() << "log:" << line;
            // At most the first five stored reply rows are printed.
            for (const QJsonObject &row : m_store->rows(replies).mid(0, 5))
                qInfo() << "row:" << row;
        }
        // Tears down in reverse order of construction: the service and store go before the auth
        // server they were built on.
        m_service.reset();
        m_store.reset();
        m_auth.reset();
        m_db.reset();
    }

    // clock() is called through a const_cast so const helpers such as pendingItem and replyRow can
    // read the time.
    QDateTime now() const { return const_cast<AwayServiceTestCase *>(this)->clock().now(); }

    AwayService makeService() const
    {
        // Each call builds a fresh service over the same backend, database path, contact store and
        // sender. A test can make several, and they all share what the sender records.
        return AwayService(m_service.get(), ChatDatabase(m_db->path()),
                           std::make_shared<ContactResolver>(m_contactStore), m_sender);
    }

    void addContact(const QString &given, const QString &number)
    {
        // Container "c" is added once per test, and every contact added through this helper goes
        // into it.
        if (!m_containerAdded) {
            m_contactStore->addContainer({QStringLiteral("c"), QStringLiteral("Card"), ContactStore::ContainerType::Local});
            m_containerAdded = true;
        }
        ContactStore::Contact contact;
        contact.givenName = given;
        // Each contact gets exactly one phone number.
        contact.phoneNumbers = {number};
        m_contactStore->addContact(QStringLiteral("c"), contact);
    }

    // A one-to-one chat with an inbound message from handle, minutesAgo old.
    qint64 addDirectSender(const QString &handle, const QString &text, int minutesAgo)
    {
        const qint64 h = m_db->addHandle(handle);
        // The chat has only this handle as a member, so it is a one-to-one chat.
        const qint64 chat = m_db->addChat({QStringLiteral("iMessage;-;") + handle, ChatDbFixture::ChatStyle::Direct, {h}});
        // The message time is now minus 60 × minutesAgo seconds; 30 minutes puts it 1800 s in the
        // past.
        m_db->addMessage({now().addSecs(-60 * minutesAgo), chat, h, false, text});
        // Adding the same handle twice overwrites both maps with the newer chat and handle ids.
        m_chats.insert(handle, chat);
        m_handles.insert(handle, h);
        return h;
    }

    QJsonObject pendingItem(const QString &sender, double confidence) const
    {
        // Each item gets a fresh random id and is dated 1800 s before now for both created_at and
        // source_date.
        return {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {QStringLiteral("user_id"), m_user.toString(QUuid::WithoutBraces)},
                {QStringLiteral("source_type"), QStringLiteral("imessage")},
                {QStringLiteral("raw_content"), QStringLiteral("Send the report")},
                {QStringLiteral("status"), QStringLiteral("pending")},
                {QStringLiteral("sender"), sender},
                {QStringLiteral("confidence_score"), confidence},
                {QStringLiteral("created_at"), FakeTableStore::backendTimestamp(now().addSecs(-1800))},
                {QStringLiteral("source_date"), FakeTableStore::backendTimestamp(now().addSecs(-1800))}};
    }

    QJsonObject replyRow(const QString &contact, const QString &handle, const QDateTime &trigger,
                         const QString &status, const QString &windowId = window) const
    {
        // The contact string serves as both contact_key and display_name.
        return {{QStringLiteral("user_id"), m_user.toString(QUuid::WithoutBraces)},
                {QStringLiteral("window_id"), windowId},
                {QStringLiteral("contact_key"), contact},
                {QStringLiteral("handle"), handle},
                {QStringLiteral("display_name"), contact},
                {QStringLiteral("trigger_message_at"), FakeTableStore::backendTimestamp(trigger)},
                {QStringLiteral("status"), status}};
    }

    // Stored away_replies rows by contact key (several rows of one key in
    // store order).
    QList<QJsonObject> rowsOf(const QString &contact) const
    {
        QList<QJsonObject> found;
        // Linear scan over every stored reply row, keeping store order.
        for (const QJsonObject &row : m_store->rows(replies))
            if (row.value(QLatin1String("contact_key")).toString() == contact)
                found.append(row);
        return found;
    }

    static QStringList logMessages()
    {
        QStringList messages;
        // Drops everything up to and including the first "] ". A line like "[x] sent" becomes
        // "sent"; with no "] " present, indexOf gives -1 and only the first character is dropped.
        for (const QString &line : debugLogLines())
            messages.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
        return messages;
    }

    static bool loggedLineStartingWith(const QString &prefix)
    {
        const QStringList lines = logMessages();
        return std::any_of(lines.begin(), lines.end(), [&prefix](const QString &line) { return line.startsWith(prefix); });
    }

    static QStringList reported()
    {
        QStringList codes;
        // Collects the message of each error insert still pending in the shared reporter.
        for (const ErrorLogInsert &row : ErrorReporter::shared().pending())
            codes.append(row.message);
        return codes;
    }

    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<FakeTableStore> m_store;
    std::unique_ptr<SupabaseService> m_service;
    std::unique_ptr<ChatDbFixture> m_db;
    std::shared_ptr<FakeContactStore> m_contactStore;
    std::shared_ptr<RecordingSender> m_sender;
    // Handle text to chat row id, filled by addDirectSender.
    QHash<QString, qint64> m_chats;
    // Handle text to handle row id, filled by addDirectSender.
    QHash<QString, qint64> m_handles;
    // The user created in setUp; stored rows carry it as user_id.
    QUuid m_user;
    // Whether container "c" exists in the current contact store.
    bool m_containerAdded = false;

private:
    QCoro::Task<> signIn()
    {
        // Only std::exception subclasses are caught and reported through qFail; any other
        // exception escapes to waitFor.
        try {
            co_await m_service->signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
        } catch (const std::exception &) {
            QTest::qFail("sign-in failed", __FILE__, __LINE__);
        }
    }
};

} // namespace velmo::test
