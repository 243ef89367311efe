#pragma once

#include "app_state/state/app_state.h"
#include "backend/supabase_service.h"
#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "fake_model_server.h"
#include "fake_table_store.h"
#include "recording_desktop_opener.h"
#include "recording_notifier.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <memory>

namespace velmo::test {

using namespace Qt::StringLiterals;

// The state object over local stand-ins for everything it reaches: the
// backend (auth and tables, the users table ready), the model vendors, a
// Messages database, empty calendar and address-book folders, and recording
// notifier and desktop opener. The clock is the test case's manual one; the
// state is made over a signed-in user unless asked otherwise. Header-only so
// the suites that link the state object alone pay for it.
class AppStateHarness
{
public:
    static inline const QString email = u"ann@example.com"_s;
    static inline const QString password = u"secret-pass"_s;

    explicit AppStateHarness(bool signedIn = true)
        : tables(auth)
        , m_savedCalendars(qgetenv("VELMO_CALENDARS_DIR"))
        , m_savedContacts(qgetenv("VELMO_CONTACTS_DIR"))
    {
        tables.defineTable(u"users"_s, {u"id"_s});
        tables.setOwnerColumn(u"users"_s, u"id"_s);
        tables.defineTable(u"pending_items"_s);
        qputenv("VELMO_CALENDARS_DIR", calendars.path().toUtf8());
        // A folder that does not exist yet: Contacts access never asked for.
        qputenv("VELMO_CONTACTS_DIR", contactsRoot().toUtf8());
        user = auth.addUser(email, password);

        AppState::Environment environment;
        environment.messagesDatabasePath = messages.path();
        environment.backend = BackendConfiguration{auth.url(), u"public-key"_s};
        state = std::make_unique<AppState>(environment);
        if (signedIn)
            signIn();
    }

    ~AppStateHarness()
    {
        state.reset();
        // The auth-event listener ends from the event loop once its feed has.
        QCoreApplication::processEvents();
        qputenv("VELMO_CALENDARS_DIR", m_savedCalendars);
        qputenv("VELMO_CONTACTS_DIR", m_savedContacts);
    }

    // Signs in through the backend client and restores the session.
    void signIn()
    {
        QCoro::waitFor(signInTask(state->supabase(), email, password));
        state->restoreSession();
    }

    QString contactsRoot() const { return contacts.filePath(u"book"_s); }

    FakeAuthServer auth;
    FakeTableStore tables;
    FakeModelServer models;
    ChatDbFixture messages;
    QTemporaryDir calendars;
    QTemporaryDir contacts;
    RecordingNotifier notifier;
    RecordingDesktopOpener opener;
    QUuid user;
    std::unique_ptr<AppState> state;

private:
    static QCoro::Task<> signInTask(SupabaseService &service, QString email, QString password)
    {
        co_await service.signIn(email, password);
    }

    QByteArray m_savedCalendars;
    QByteArray m_savedContacts;
};

} // namespace velmo::test
