#pragma once

#include "platform/contacts/contact_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo {

// The last 10 number characters of a handle (all of them when fewer), the key
// of every contact match. Numbers are characters with a number value in any
// script, counted by code point.
QString normalizePhoneNumber(const QString &text);

// Whether a handle is worth looking up: trimmed of blanks (not line breaks) it
// holds no "@" and more than 6 number characters.
bool looksLikePhoneNumber(const QString &text);

// Names phone handles from the user's contacts. Each resolver builds its index
// of normalized number → name once, when first needed with access granted,
// and keeps it for its life. Operations run on the main thread; the index
// build itself runs on the thread pool. A resolver may be destroyed while a
// call is under way: its coroutines keep what they touch after a suspension
// in shared state.
class ContactResolver
{
public:
    using Index = QHash<QString, QString>;

    explicit ContactResolver(std::shared_ptr<ContactStore> store = ContactStore::makeDefault());
    virtual ~ContactResolver() = default;
    ContactResolver(const ContactResolver &) = delete;
    ContactResolver &operator=(const ContactResolver &) = delete;

    // The resolver of the whole run.
    static ContactResolver &shared();

    // The store's access status as it stands; never asks.
    ContactStore::AuthorizationStatus authorizationStatus() const { return m_store->authorizationStatus(); }
    // Whether access is granted, asking the store only while it was never asked.
    virtual QCoro::Task<bool> requestAccess();
    // handle (exactly as passed) → name, for the phone handles found.
    virtual QCoro::Task<QHash<QString, QString>> resolveNames(QStringList handles);
    // What resolveNames() finds, and the line it logs (empty when it logs
    // none), for a caller that writes the line later or not at all.
    struct Lookup
    {
        QHash<QString, QString> names;
        QString logLine;
    };
    QCoro::Task<Lookup> lookUpNames(QStringList handles);
    // Builds the index unless it exists; whether one is available.
    virtual QCoro::Task<bool> buildIndex();

    // The index of everything the store holds, both passes logged.
    static Index indexContacts(const ContactStore &store);
    // The status as the debug log names it.
    static QString statusName(ContactStore::AuthorizationStatus status);

private:
    struct State
    {
        QMutex mutex;
        std::optional<Index> index;

        std::optional<Index> current();
    };

    std::shared_ptr<ContactStore> m_store;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace velmo
