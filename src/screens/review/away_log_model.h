#pragma once

#include "backend/wire/away_candidate_row.h"
#include "backend/wire/away_reply_row.h"
#include "backend/wire/send_request_row.h"
#include "screens/common/style/text_styles.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>

#include <optional>

namespace velmo {

// The away log as one flat list: each group's header, its explanation where
// it has one, then its rows. A row can sit in two groups and then shows
// twice. Everything a line of the list shows is a role, so the delegate only
// paints and tests read what the user sees.
class AwayLogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using Row = SupabaseService::AwayReplyRow;

    enum class EntryKind { header, explanation, row };

    enum Role {
        KindRole = Qt::UserRole + 1, // EntryKind as int
        NameRole,                    // the name, else the handle
        UnknownNumberRole,           // bool: no display name
        HandleLineRole,              // the handle under a name; empty for none
        TriggerLineRole,             // "Their message: …"
        DetailLineRole,              // empty for none
        DetailWarnsRole,             // bool: the detail shows in orange
        BodyLineRole,                // empty for none
        ChipLabelRole,
        ChipColorRole,   // SystemColor as int, or -1 for the secondary tone
        SkippedRole,     // bool: the row carries the send area
        RefusalRole,     // why no button is offered; empty when it is
        SendTitleRole,   // "Send anyway" or "Sending…"
        SendEnabledRole, // bool
        ResultLineRole,  // the last manual send's line; empty for none
        ContactKeyRole,
        RowIndexRole, // index into rows()
    };

    struct StatusChip
    {
        QString label;
        std::optional<SystemColor> colour; // none: the secondary tone
    };

    // The reasons the grouping looks for, as away mode stores them.
    static QString notInContactsReason();
    static QString filterMissReason();

    explicit AwayLogModel(QObject *parent = nullptr);

    // Regroups the rows (kept in the order given) and takes the contact keys
    // already answered today.
    void setRows(QList<Row> rows, QSet<QString> repliedTodayKeys);
    const QList<Row> &rows() const { return m_rows; }
    const QSet<QString> &repliedTodayKeys() const { return m_repliedTodayKeys; }

    const std::optional<QString> &sendingKey() const { return m_sendingKey; }
    void setSendingKey(const std::optional<QString> &key);
    // Replaces the result line of every row with this contact key.
    void setSendResult(const QString &contactKey, const QString &line);
    const QHash<QString, QString> &sendResults() const { return m_sendResults; }

    // Group selections, each in the order of rows.
    static QList<int> repliedRows(const QList<Row> &rows);
    static QList<int> consideredRows(const QList<Row> &rows);
    static QList<int> notInContactsRows(const QList<Row> &rows);
    static QList<int> filterMissRows(const QList<Row> &rows);

    qsizetype repliedCount() const { return m_repliedCount; }
    qsizetype consideredCount() const { return m_consideredCount; }

    static StatusChip statusChip(const QString &status);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Entry
    {
        EntryKind kind;
        QString text; // header and explanation
        int row = -1;
    };

    QVariant rowData(const Row &row, int index, int role) const;
    void rowsChangedFor(const std::optional<QString> &contactKey);

    QList<Row> m_rows;
    QList<Entry> m_entries;
    QLocale m_locale = QLocale::system();
    QSet<QString> m_repliedTodayKeys;
    std::optional<QString> m_sendingKey;
    QHash<QString, QString> m_sendResults;
    qsizetype m_repliedCount = 0;
    qsizetype m_consideredCount = 0;
};

} // namespace velmo
