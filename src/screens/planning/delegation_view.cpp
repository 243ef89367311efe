/*
 * Shows the delegation ledger as a sheet: open hand-offs split into a stalled group and a waiting
 * group, and resolved ones in a group that can be collapsed. The static filters turn the loaded
 * ledger into those lists. rebuild discards every row and recreates it from m_delegations,
 * m_resolvedNames and m_showDone on each change. Every row action writes through Delegation's
 * static store functions, loads the whole ledger back and rebuilds. Contact names come later:
 * reload starts a coroutine in DelegationNames, and its result reaches namesFound, which rebuilds
 * once more, only while the sheet still exists.
 */
#include "screens/planning/delegation_view.h"

#include "extraction/ledgers/contact_names.h"
#include "extraction/ledgers/stall_rule.h"
#include "foundation/time/clock.h"
#include "mac/messages/contact_resolver.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/components/plain_button.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Whole days come from integer division of seconds, so any part of a day is dropped.
constexpr qint64 secondsPerDay = 86400;

// Builds a symbol styled like text of the given style and emphasis, so it sizes with the labels
// beside it.
SymbolView *symbol(const QString &name, TextStyle style, TextEmphasis emphasis = {})
{
    auto *view = new SymbolView(name, 0);
    applyTextStyle(view, style, emphasis);
    return view;
}

// An auto-raised button with only an icon; the tip also serves as the accessible name, since the
// button has no text of its own.
QToolButton *iconButton(const QString &symbolName, const QString &tip)
{
    auto *button = new QToolButton;
    button->setIcon(symbolIcon(symbolName));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Looks names up apart from the sheet, which may close first.
struct DelegationNames
{
    // The arguments are taken by value so they stay alive across the suspension. The QPointer
    // turns null if the sheet is destroyed while the names are being looked up, and the names are
    // then dropped. Being a friend lets this reach the private namesFound.
    static QCoro::Task<> lookUp(QPointer<DelegationView> sheet, QStringList handles, ContactResolver *resolver)
    {
        const QHash<QString, QString> names = co_await contactNamesByPhoneKey(std::move(handles), resolver);
        if (sheet)
            sheet->namesFound(names);
    }
};

// The ledger is loaded and the rows are built at once, without contact names; name look-ups start
// only from reload, which runs when the sheet is shown.
DelegationView::DelegationView(ContactResolver *resolver, QWidget *parent)
    : PlanningSheet(u"person.2.badge.gearshape"_s, u"Delegated"_s, QSize(540, 640), DoneKey::returnKey, parent)
    , m_resolver(resolver ? resolver : &ContactResolver::shared())
    , m_delegations(Delegation::loadAll())
    , m_content(column(14))
{
    setObjectName(u"delegationView"_s);
    RoundedPanel *intro = card(accentFill(0.05), 12, 4);
    intro->setObjectName(u"introCard"_s);
    intro->layout()->addWidget(plainLabel(u"What you've handed off."_s, TextStyle::Subheadline, {QFont::DemiBold}));
    QLabel *explain = plainLabel(u"Velmo spots when you delegate something in a message and tracks it as their open "
                                 "loop \u2014 and flags it if it goes quiet."_s,
                                 TextStyle::Caption);
    applyTone(explain, TextTone::Secondary);
    intro->layout()->addWidget(explain);
    addBlock(intro);
    addBlock(m_content);
    rebuild();
}

// Keeps the entries without doneAt, newest createdAt first; stable_sort keeps ledger order among
// entries created at the same moment.
QList<Delegation> DelegationView::openDelegations(const QList<Delegation> &ledger)
{
    QList<Delegation> open;
    std::copy_if(ledger.cbegin(), ledger.cend(), std::back_inserter(open),
                 [](const Delegation &delegation) { return !delegation.doneAt; });
    std::stable_sort(open.begin(), open.end(),
                     [](const Delegation &a, const Delegation &b) { return a.createdAt > b.createdAt; });
    return open;
}

QList<Delegation> DelegationView::stalledDelegations(const QList<Delegation> &ledger, const QDateTime &now)
{
    // Both splits start from openDelegations, so they keep its newest-first order and together
    // hold every open entry exactly once: each entry either passes isStalled or fails it.
    QList<Delegation> stalled = openDelegations(ledger);
    stalled.removeIf([&](const Delegation &delegation) { return !isStalled(delegation.createdAt, now); });
    return stalled;
}

QList<Delegation> DelegationView::waitingDelegations(const QList<Delegation> &ledger, const QDateTime &now)
{
    QList<Delegation> waiting = openDelegations(ledger);
    waiting.removeIf([&](const Delegation &delegation) { return isStalled(delegation.createdAt, now); });
    return waiting;
}

QList<Delegation> DelegationView::resolvedDelegations(const QList<Delegation> &ledger)
{
    QList<Delegation> resolved;
    std::copy_if(ledger.cbegin(), ledger.cend(), std::back_inserter(resolved),
                 [](const Delegation &delegation) { return delegation.doneAt.has_value(); });
    // Only entries that have a doneAt reach this comparator, because the copy_if above kept no
    // others.
    std::stable_sort(resolved.begin(), resolved.end(),
                     [](const Delegation &a, const Delegation &b) { return *a.doneAt > *b.doneAt; });
    return resolved;
}

QString DelegationView::displayName(const Delegation &delegation, const QHash<QString, QString> &namesByPhoneKey)
{
    // A stored but empty name falls through to the handle, so an empty delegatee never shows as a
    // blank.
    if (delegation.delegatee && !delegation.delegatee->isEmpty())
        return *delegation.delegatee;
    if (delegation.delegateeHandle) {
        // The handle is normalised before the lookup, so the hash must be keyed in that same
        // normalised form. A handle not in the hash shows as stored, and that includes every
        // handle that reload skipped as not phone-like.
        const auto found = namesByPhoneKey.constFind(normalizePhoneNumber(*delegation.delegateeHandle));
        return found != namesByPhoneKey.cend() ? *found : *delegation.delegateeHandle;
    }
    return u"Someone"_s;
}

QString DelegationView::ageText(const QDateTime &createdAt, const QDateTime &now)
{
    // For example, 30 hours gives 108000 / 86400 = 1, which reads "yesterday", and 71 hours gives
    // 2, which reads "2d ago". A createdAt later than now gives zero or less and reads "today".
    const qint64 days = createdAt.secsTo(now) / secondsPerDay;
    if (days <= 0)
        return u"today"_s;
    if (days == 1)
        return u"yesterday"_s;
    return u"%1d ago"_s.arg(days);
}

void DelegationView::showEvent(QShowEvent *event)
{
    PlanningSheet::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only a show the application asks for reads the ledger again.
    if (!event->spontaneous())
        reload();
}

void DelegationView::reload()
{
    m_delegations = Delegation::loadAll();
    // The rows are rebuilt at once with the names already known, so they appear before any look-up
    // ends.
    rebuild();
    QStringList handles;
    for (const Delegation &delegation : std::as_const(m_delegations)) {
        // Only phone-like handles are looked up, and duplicates are passed on as they occur.
        if (delegation.delegateeHandle && looksLikePhoneNumber(*delegation.delegateeHandle))
            handles.append(*delegation.delegateeHandle);
    }
    // Only an access already granted is used: the sheet never asks.
    if (handles.isEmpty()
        || m_resolver->authorizationStatus() != ContactStore::AuthorizationStatus::Authorized)
        return;
    // The count goes up before the coroutine starts, so if it ends without suspending, the
    // decrement in namesFound still comes after this increment.
    ++m_pendingLookups;
    // The task is discarded; the coroutine reports only through namesFound.
    auto task = DelegationNames::lookUp(QPointer<DelegationView>(this), handles, m_resolver);
    Q_UNUSED(task);
}

void DelegationView::namesFound(const QHash<QString, QString> &names)
{
    --m_pendingLookups;
    // The new hash replaces the old one whole; nothing is merged.
    m_resolvedNames = names;
    rebuild();
}

void DelegationView::markResolved(const QUuid &id)
{
    // Stamps the entry with the clock's current time in the store, then reloads the whole ledger
    // rather than editing the local copy, so the rows show what was stored. Names are not looked
    // up again; the known ones are reused.
    Delegation::setCompletedDate(id, Clock::current().now());
    m_delegations = Delegation::loadAll();
    rebuild();
}

void DelegationView::reopen(const QUuid &id)
{
    // With its completed date cleared, the entry goes back to the open groups, stalled or waiting
    // by its original createdAt.
    Delegation::clearCompletedDate(id);
    m_delegations = Delegation::loadAll();
    rebuild();
}

void DelegationView::remove(const QUuid &id)
{
    // Uses the same write-then-reload order as markResolved.
    Delegation::remove(id);
    m_delegations = Delegation::loadAll();
    rebuild();
}

void DelegationView::toggleResolved()
{
    // Only flips the flag; rebuild recreates the header with the matching chevron and either adds
    // the resolved rows or leaves them out.
    m_showDone = !m_showDone;
    rebuild();
}

void DelegationView::rebuild()
{
    // Deleted later: a row's own button may be what asked for this.
    QLayout *blocks = m_content->layout();
    clearLayoutLater(blocks);
    // A single now is taken so that the stalled and waiting splits judge every entry at the same
    // moment.
    const QDateTime now = Clock::current().now();
    const QList<Delegation> stalled = stalledDelegations(m_delegations, now);
    const QList<Delegation> waiting = waitingDelegations(m_delegations, now);
    const QList<Delegation> resolved = resolvedDelegations(m_delegations);

    // The empty text shows only when the ledger has no entries at all, resolved ones included.
    if (stalled.isEmpty() && waiting.isEmpty() && resolved.isEmpty()) {
        QLabel *empty = plainLabel(u"Nothing tracked yet. When you text someone to handle something (\u201CDara, can "
                                   "you handle the permit?\u201D), it shows up here."_s,
                                   TextStyle::Caption);
        empty->setObjectName(u"emptyText"_s);
        applyTone(empty, TextTone::Secondary);
        blocks->addWidget(empty);
    }
    if (!stalled.isEmpty())
        blocks->addWidget(openGroup(u"Stalled \u2014 nudge them"_s, true, stalled));
    if (!waiting.isEmpty())
        blocks->addWidget(openGroup(u"Waiting on them"_s, false, waiting));
    // With no resolved entries there is no header to toggle, so nothing more is added.
    if (resolved.isEmpty())
        return;

    QWidget *group = column(8);
    group->setObjectName(u"resolvedGroup"_s);
    auto *header = new PlainButton(6);
    header->setObjectName(u"resolvedHeader"_s);
    // The count covers all resolved entries even while the group is collapsed, for example
    // "Resolved (3)".
    QLabel *count = plainLabel(u"Resolved (%1)"_s.arg(resolved.size()), TextStyle::Subheadline, {QFont::DemiBold});
    count->setObjectName(u"resolvedTitle"_s);
    count->setWordWrap(false);
    applyTone(count, TextTone::Secondary);
    header->addToRow(count);
    SymbolView *chevron = symbol(m_showDone ? u"chevron.down"_s : u"chevron.right"_s, TextStyle::Caption,
                                 {QFont::Bold});
    chevron->setObjectName(u"resolvedChevron"_s);
    applyTone(chevron, TextTone::Secondary);
    header->addToRow(chevron);
    header->row()->addStretch(1);
    header->setAccessibleName(count->text());
    // The click rebuilds the sheet, which throws this header away; that is why the old rows are
    // deleted later rather than at once.
    connect(header, &QAbstractButton::clicked, this, &DelegationView::toggleResolved);
    group->layout()->addWidget(header);
    if (m_showDone) {
        for (const Delegation &delegation : resolved)
            group->layout()->addWidget(resolvedRow(delegation));
    }
    blocks->addWidget(group);
}

QWidget *DelegationView::openGroup(const QString &title, bool stalled, const QList<Delegation> &rows)
{
    QWidget *group = column(8);
    group->setObjectName(stalled ? u"stalledGroup"_s : u"waitingGroup"_s);
    QLabel *heading = plainLabel(title, TextStyle::Subheadline, {QFont::Bold});
    heading->setObjectName(u"groupTitle"_s);
    if (stalled)
        applyColorTone(heading, SystemColor::Orange);
    else
        applyAccentTone(heading);
    group->layout()->addWidget(heading);
    for (const Delegation &delegation : rows)
        group->layout()->addWidget(openRow(delegation, stalled));
    return group;
}

QWidget *DelegationView::openRow(const Delegation &delegation, bool stalled)
{
    // Stalled rows are tinted orange and waiting rows take the accent colour, both at 6% opacity.
    RoundedPanel *panel = card(stalled ? colorFill(SystemColor::Orange, 0.06) : accentFill(0.06), 10, 0);
    panel->setObjectName(u"openRow"_s);
    // Each row panel is tagged with its entry's id.
    panel->setProperty("delegationId", delegation.id);
    // A widget holds only one layout, so the card's own layout is deleted before the horizontal
    // row is installed on the panel.
    delete panel->layout();
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    SymbolView *status =
        symbol(stalled ? u"exclamationmark.circle.fill"_s : u"arrow.turn.up.right"_s, TextStyle::Subheadline);
    status->setObjectName(u"statusSymbol"_s);
    if (stalled)
        applyColorTone(status, SystemColor::Orange);
    else
        applyAccentTone(status);
    row->addWidget(status, 0, Qt::AlignTop);

    QWidget *texts = column(2);
    QLabel *task = plainLabel(delegation.task, TextStyle::Subheadline, {QFont::DemiBold});
    task->setObjectName(u"taskText"_s);
    texts->layout()->addWidget(task);
    // The caption reads like "→ Dara · 2d ago", using whichever contact names are known at this
    // rebuild.
    const QString caption = u"\u2192 "_s + displayName(delegation, m_resolvedNames) + u" \u00B7 "_s
        + ageText(delegation.createdAt, Clock::current().now());
    QLabel *captionLabel = plainLabel(caption, TextStyle::Caption);
    captionLabel->setObjectName(u"captionText"_s);
    applyTone(captionLabel, TextTone::Secondary);
    texts->layout()->addWidget(captionLabel);
    row->addWidget(texts, 1, Qt::AlignTop);

    QToolButton *resolve = iconButton(u"checkmark.circle"_s, u"Mark resolved"_s);
    resolve->setObjectName(u"resolveButton"_s);
    // The lambda captures the id by value because the delegation reference points into a list that
    // is local to rebuild and is gone by the time of the click. With this as the context, the
    // connection ends when the sheet is destroyed.
    connect(resolve, &QToolButton::clicked, this,
            [this, id = delegation.id] { markResolved(id); });
    row->addWidget(resolve, 0, Qt::AlignTop);
    QToolButton *trash = iconButton(u"trash"_s, u"Remove"_s);
    trash->setObjectName(u"removeButton"_s);
    connect(trash, &QToolButton::clicked, this,
            [this, id = delegation.id] { remove(id); });
    row->addWidget(trash, 0, Qt::AlignTop);
    return panel;
}

QWidget *DelegationView::resolvedRow(const Delegation &delegation)
{
    auto *line = new QWidget;
    line->setObjectName(u"resolvedRow"_s);
    line->setProperty("delegationId", delegation.id);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    SymbolView *done = symbol(u"checkmark.circle.fill"_s, TextStyle::Subheadline);
    applyColorTone(done, SystemColor::Green);
    row->addWidget(done);
    QLabel *task = plainLabel(delegation.task, TextStyle::Subheadline);
    task->setObjectName(u"taskText"_s);
    // The font that applyTextStyle set is copied and struck out, so it keeps its size and weight.
    QFont struck = task->font();
    struck.setStrikeOut(true);
    task->setFont(struck);
    applyTone(task, TextTone::Secondary);
    row->addWidget(task, 1);
    auto *reopenButton = new QToolButton;
    reopenButton->setObjectName(u"reopenButton"_s);
    reopenButton->setText(u"Reopen"_s);
    reopenButton->setAutoRaise(true);
    reopenButton->setCursor(Qt::PointingHandCursor);
    applyTextStyle(reopenButton, TextStyle::Caption);
    // The id is captured by value for the same reason as in openRow.
    connect(reopenButton, &QToolButton::clicked, this,
            [this, id = delegation.id] { reopen(id); });
    row->addWidget(reopenButton);
    return line;
}

} // namespace velmo
