#pragma once

#include "extraction/judges/action_extractor.h"
#include "mac/messages/chat_database.h"
#include "mac/messages/chat_thread_reader.h"
#include "scanner/scan_constants.h"
#include "scanner/units/batch_judge.h"
#include "scanner/units/judged_segment.h"
#include "scanner/units/sent_readings.h"
#include "scanner/units/thread_unit.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <map>

#include <memory>
#include <optional>

namespace velmo {

// What a page needs before this thread settles it, gathered on workers while
// this thread settles the page before it.
struct PreparedPage
{
    std::optional<ChatDatabase::MessagePage> page;
    // Why the page could not be read.
    QString failure;
    // The page's units with their contexts, in the page's order.
    QList<UnitWithContext> units;
    // Each unit's entries, when the page was judged ahead.
    std::optional<QList<QList<JudgedSegment>>> judged;
    // The details of the chats with an actionable entry, as read now.
    QHash<QString, ChatDatabase::ChatInfo> chatInfos;
    // The page's sent messages, read for the ledgers.
    SentReadings sent;
};

// Full pages the read-ahead read, kept until their own preparation takes
// them, so the Messages database is read once a page. A page that was not
// full is not kept: rows that arrive later would join it. At most `limit`
// pages are kept at once, so a read-ahead far in front of the scan holds a
// few pages, not the whole backlog. Thread-safe.
class ReadAheadPages
{
public:
    explicit ReadAheadPages(int limit = readAheadPageLimit);

    // Keeps the page read after `after`, first waiting while `limit` pages
    // are kept; after close(), keeps nothing and returns at once.
    void keep(qint64 after, const ChatDatabase::MessagePage &page);
    // The page read after `after`, given once. The pages before it are
    // dropped: the scan has gone past them.
    std::optional<ChatDatabase::MessagePage> take(qint64 after);
    // Drops the kept pages and ends every wait in keep(), for good.
    void close();

private:
    const qsizetype m_limit;
    QMutex m_mutex;
    QWaitCondition m_taken;
    std::map<qint64, ChatDatabase::MessagePage> m_pages;
    bool m_closed = false;
};

struct PageWork
{
    ChatDatabase database;
    qint64 after = 0;
    QDateTime since;
    // The bound of the contexts' lines.
    QDateTime upTo;
    std::shared_ptr<ChatThreadReader> reader;
    // Pages read ahead; the page is read afresh when it is not among them.
    std::shared_ptr<ReadAheadPages> readAhead;
    // Judges the units ahead with this extractor; a judge that needs nothing
    // of the scan's thread (see judgeEachOnWorkers).
    std::optional<ActionExtractor> judgeAheadWith;
    std::optional<QString> userName;
    UnitJudge judge;
    // Handed to the judgments ahead; made with the work, on the scan's
    // thread, and never tripped: a page judged ahead is judged whole.
    CancelToken judgeAheadToken;
};

// Reads the page after work.after, pairs its units with their contexts and,
// when asked, judges them. Blocking; never throws: a failed read leaves no
// page and says why.
PreparedPage preparePage(const PageWork &work);

} // namespace velmo
