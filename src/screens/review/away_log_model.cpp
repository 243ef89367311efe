/*
 * Turns a list of away-mode rows into one flat list for a view: group headers, optional
 * explanations, and row entries that point back into the row list. setRows picks four groups by
 * status and stored reason, in a fixed order, and rebuilds the entries. data answers each
 * displayed line as a role, working the text out from the row on every call. The sending key and
 * the per-contact send results are kept apart from the rows and survive setRows, and their setters
 * signal dataChanged for the entries they affect.
 */
#include "screens/review/away_log_model.h"

#include "away/away_mode.h"
#include "away/away_reply_text.h"
#include "foundation/time/clock.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The only status that counts as skipped; the comparison is exact, so any other value counts as
// replied.
const QString skipped = u"skipped"_s;

bool isSkipped(const AwayLogModel::Row &row)
{
    return row.status == skipped;
}

// Indices of the rows that satisfy belongs, in row order; empty input gives an empty list.
template<typename Predicate>
QList<int> select(const QList<AwayLogModel::Row> &rows, Predicate belongs)
{
    QList<int> picked;
    for (int i = 0; i < rows.size(); ++i) {
        if (belongs(rows.at(i)))
            picked.append(i);
    }
    return picked;
}

} // namespace

// The reason comes from away mode's own summary text, so a row matches only when its stored reason
// equals that text exactly.
QString AwayLogModel::notInContactsReason()
{
    return AwayMode::summary(AwayMode::SkipReason::notInContacts);
}

QString AwayLogModel::filterMissReason()
{
    return AwayMode::summary(AwayMode::SkipReason::filterMiss);
}

AwayLogModel::AwayLogModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QList<int> AwayLogModel::repliedRows(const QList<Row> &rows)
{
    // Any status but the exact "skipped" counts, unknown ones included.
    return select(rows, [](const Row &row) { return !isSkipped(row); });
}

QList<int> AwayLogModel::consideredRows(const QList<Row> &rows)
{
    return select(rows, isSkipped);
}

QList<int> AwayLogModel::notInContactsRows(const QList<Row> &rows)
{
    const QString reason = notInContactsReason();
    return select(rows, [&reason](const Row &row) {
        // A row needs all three: skipped status, the not-in-contacts reason, and would_qualify set
        // to true, where a missing would_qualify counts as false. These rows are therefore also in
        // consideredRows.
        return isSkipped(row) && row.reason == reason && row.would_qualify.value_or(false);
    });
}

QList<int> AwayLogModel::filterMissRows(const QList<Row> &rows)
{
    const QString reason = filterMissReason();
    // Matches on the reason alone, whatever the status.
    return select(rows, [&reason](const Row &row) { return row.reason == reason; });
}

// Any status not listed here, "skipped" included, gets the Skipped label with no colour of its
// own.
AwayLogModel::StatusChip AwayLogModel::statusChip(const QString &status)
{
    if (status == u"sent")
        return {u"Sent"_s, SystemColor::Green};
    if (status == u"failed")
        return {u"Failed"_s, SystemColor::Red};
    if (status == u"unconfirmed")
        return {u"Unconfirmed"_s, SystemColor::Orange};
    if (status == u"blocked")
        return {u"Not sent — no permission yet"_s, SystemColor::Orange};
    if (status == u"pending")
        return {u"Pending"_s, std::nullopt};
    return {u"Skipped"_s, std::nullopt};
}

void AwayLogModel::setRows(QList<Row> rows, QSet<QString> repliedTodayKeys)
{
    // m_sendResults and m_sendingKey are left untouched, so a result line stays with its contact
    // across reloads. The locale is read again so dates follow a changed system locale.
    beginResetModel();
    m_locale = QLocale::system();
    m_rows = std::move(rows);
    m_repliedTodayKeys = std::move(repliedTodayKeys);
    m_entries.clear();

    const QList<int> notInContacts = notInContactsRows(m_rows);
    const QList<int> filterMisses = filterMissRows(m_rows);
    const QList<int> replied = repliedRows(m_rows);
    const QList<int> considered = consideredRows(m_rows);
    m_repliedCount = replied.size();
    m_consideredCount = considered.size();
    // The 6 covers at most four headers and two explanations.
    m_entries.reserve(notInContacts.size() + filterMisses.size() + m_rows.size() + 6);

    // An empty group adds nothing, not even its header; a non-empty header shows the group's size,
    // as in "Replied (3)".
    const auto section = [this](const QList<int> &picked, const QString &title, const QString &explanation) {
        if (picked.isEmpty())
            return;
        m_entries.append({EntryKind::header, title + u" ("_s + QString::number(picked.size()) + u')'});
        if (!explanation.isEmpty())
            m_entries.append({EntryKind::explanation, explanation});
        for (int row : picked)
            m_entries.append({EntryKind::row, {}, row});
    };
    // For example, row A skipped by the contacts rule with would_qualify set, B sent, and C
    // skipped for another reason give eight entries: the first header, its explanation and A; then
    // "Replied (1)" and B; then "Considered but not replied to (2)" with A and C. A shows twice.
    section(notInContacts, u"Would have been replied to, but aren't in Contacts"_s,
            u"These people sent something actionable and were dropped only by the contacts-only rule. If you "
            "recognise them, the fix is adding them to Contacts — not loosening the rule."_s);
    section(filterMisses, u"Possible filter misses"_s,
            u"The quick local heuristic thinks their message looks actionable, but Velmo's filter never surfaced "
            "anything from them. That is a FILTER question, not an away-mode one — and the heuristic is "
            "deliberately weak, so treat it as worth a look rather than proof."_s);
    section(replied, u"Replied"_s, {});
    section(considered, u"Considered but not replied to"_s, {});
    endResetModel();
}

void AwayLogModel::setSendingKey(const std::optional<QString> &key)
{
    // Equal keys return early, so repeated calls emit nothing.
    if (key == m_sendingKey)
        return;
    m_sendingKey = key;
    // Every button's enabled state follows it.
    rowsChangedFor(std::nullopt);
}

void AwayLogModel::setSendResult(const QString &contactKey, const QString &line)
{
    // Overwrites any earlier line for this contact.
    m_sendResults.insert(contactKey, line);
    rowsChangedFor(contactKey);
}

void AwayLogModel::rowsChangedFor(const std::optional<QString> &contactKey)
{
    // With no entries there is nothing to signal, and index(-1) is never formed.
    if (m_entries.isEmpty())
        return;
    if (!contactKey) {
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
        return;
    }
    // Each entry with this contact key is signalled separately, because the same contact can
    // appear in several rows and groups.
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (entry.kind == EntryKind::row && m_rows.at(entry.row).contact_key == *contactKey)
            Q_EMIT dataChanged(index(i), index(i));
    }
}

int AwayLogModel::rowCount(const QModelIndex &parent) const
{
    // A flat list, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AwayLogModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(index.row());
    // Every entry answers KindRole; headers and explanations answer only the display role, with
    // their text.
    if (role == KindRole)
        return int(entry.kind);
    if (entry.kind != EntryKind::row)
        return role == Qt::DisplayRole ? QVariant(entry.text) : QVariant();
    return rowData(m_rows.at(entry.row), entry.row, role);
}

QVariant AwayLogModel::rowData(const Row &row, int index, int role) const
{
    const bool skippedRow = isSkipped(row);
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        // Without a display name, the handle is shown as the name and the unknown-number badge
        // appears. The handle line then stays empty so the handle isn't shown twice.
        return row.display_name.value_or(row.handle);
    case UnknownNumberRole:
        return !row.display_name.has_value();
    case HandleLineRole:
        return row.display_name ? row.handle : QString();
    case TriggerLineRole: {
        // Converted to the clock's time zone and formatted with the locale read by setRows.
        const QDateTime local = row.trigger_message_at.toTimeZone(Clock::current().timeZone());
        return u"Their message: "_s + m_locale.toString(local, QLocale::ShortFormat);
    }
    case DetailLineRole: {
        const QString detail = row.detail.value_or(QString());
        if (detail.isEmpty())
            return QString();
        // Skipped rows prefix the detail with "Why not:"; on other rows the detail shows in
        // orange.
        return skippedRow ? u"Why not: "_s + detail : detail;
    }
    case DetailWarnsRole:
        return !skippedRow;
    case BodyLineRole:
        // Skipped rows never show the reply body.
        return skippedRow ? QString() : row.body.value_or(QString());
    case ChipLabelRole:
        return statusChip(row.status).label;
    case ChipColorRole: {
        const std::optional<SystemColor> colour = statusChip(row.status).colour;
        return colour ? int(*colour) : -1;
    }
    case SkippedRole:
        return skippedRow;
    case RefusalRole: {
        if (!skippedRow)
            return QString();
        // Worked out at each look, so the button goes once the message ages.
        const auto refusal = AwayMode::manualRefusal(row.trigger_message_at,
                                                     m_repliedTodayKeys.contains(row.contact_key),
                                                     Clock::current().now());
        return refusal ? AwayMode::staleExplanation(*refusal) : QString();
    }
    case SendTitleRole:
        // Only the row whose contact is being sent shows "Sending…", but every button is disabled
        // while any send is in progress.
        return m_sendingKey == row.contact_key ? u"Sending…"_s : u"Send anyway"_s;
    case SendEnabledRole:
        return !m_sendingKey.has_value();
    case ResultLineRole:
        // Gives an empty string when this contact has no result yet.
        return m_sendResults.value(row.contact_key);
    case ContactKeyRole:
        return row.contact_key;
    case RowIndexRole:
        // The index into m_rows rather than the entry position, because one row can fill two
        // entries.
        return index;
    default:
        return {};
    }
}

} // namespace velmo
