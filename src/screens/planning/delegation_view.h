#pragma once

#include "extraction/ledgers/delegation.h"
#include "screens/planning/planning_sheet.h"

#include <QHash>

namespace velmo {

class ContactResolver;

// The delegations ledger: open hand-offs split into stalled (quiet for more
// than three days) and waiting, and the resolved ones behind a header. Each
// action writes the ledger at once and shows it reloaded. Phone handles show
// their contact's name when Contacts access is already granted; the sheet
// never asks for it.
class DelegationView : public PlanningSheet
{
    Q_OBJECT

public:
    // resolver: the shared one when null.
    explicit DelegationView(ContactResolver *resolver = nullptr, QWidget *parent = nullptr);

    const QList<Delegation> &delegations() const { return m_delegations; }
    const QHash<QString, QString> &resolvedNames() const { return m_resolvedNames; }
    bool showsResolved() const { return m_showDone; }
    // Contact look-ups started and not yet ended.
    int pendingLookups() const { return m_pendingLookups; }

    // Open ones newest first, split at the stall rule; resolved ones most
    // recently resolved first.
    static QList<Delegation> openDelegations(const QList<Delegation> &ledger);
    static QList<Delegation> stalledDelegations(const QList<Delegation> &ledger, const QDateTime &now);
    static QList<Delegation> waitingDelegations(const QList<Delegation> &ledger, const QDateTime &now);
    static QList<Delegation> resolvedDelegations(const QList<Delegation> &ledger);
    // The stored name, else the contact's name for the handle's number, else
    // the handle, else "Someone".
    static QString displayName(const Delegation &delegation, const QHash<QString, QString> &namesByPhoneKey);
    // "today", "yesterday" or "<n>d ago" by whole days since createdAt.
    static QString ageText(const QDateTime &createdAt, const QDateTime &now);

    // Reads the ledger again and looks contact names up.
    void reload();
    void markResolved(const QUuid &id);
    void reopen(const QUuid &id);
    void remove(const QUuid &id);
    void toggleResolved();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct DelegationNames;
    void namesFound(const QHash<QString, QString> &names);
    void rebuild();
    QWidget *openGroup(const QString &title, bool stalled, const QList<Delegation> &rows);
    QWidget *openRow(const Delegation &delegation, bool stalled);
    QWidget *resolvedRow(const Delegation &delegation);

    ContactResolver *m_resolver;
    QList<Delegation> m_delegations;
    QHash<QString, QString> m_resolvedNames;
    bool m_showDone = false;
    int m_pendingLookups = 0;
    QWidget *m_content;
};

} // namespace velmo
