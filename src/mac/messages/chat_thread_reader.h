#pragma once

#include "mac/messages/chat_database.h"
#include "mac/messages/sqlite_statement.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

// Reads the conversations of many chats through read-only connections, opened
// as ChatDatabase opens its own, so the reads share page caches instead of
// each starting cold. Each read answers what ChatDatabase::fetchThread
// answers. A failed read, or a file moved or deleted since the open, drops
// the connection and the next read opens afresh; a file that cannot be
// opened gives empty reads, logged once.
//
// The chats are split over `lanes` connections by laneOf(): reads of chats
// in different lanes may run at once on different threads, reads in one
// lane run one at a time.
//
// While the file holds the same data, a chat's lines are kept and given again
// for a later read whose window holds the same messages: one scan reads a
// busy chat once, not once per page.
//
// Before a chat's first read its whole history is gone through once, to know
// whether its newest messages can be read along the join table's dates:
// chat by chat, or, after goThroughFileHistory(), every chat at once.
class ChatThreadReader
{
public:
    explicit ChatThreadReader(QString path, int lanes = 1);
    ~ChatThreadReader();
    ChatThreadReader(const ChatThreadReader &) = delete;
    ChatThreadReader &operator=(const ChatThreadReader &) = delete;

    QStringList fetchThread(const QString &chatGUID, const QDateTime &upTo, int limit);
    // fetchThread for a group of reads that takes the file as it was at its
    // start, as keptThread() does: the lane's connection was checked by
    // refresh() and is not checked again, so a change since then is seen
    // at the next refresh(). Checking the file costs a read of a chat new
    // to the reader a tenth of its time.
    QStringList fetchThreadSinceRefresh(const QString &chatGUID, const QDateTime &upTo, int limit);
    // Checks every lane's connection as a read does, so that a change of
    // data or a moved file forgets the kept chats now.
    void refresh();
    // The lines fetchThread would give from a chat kept since an earlier
    // read, without checking the file: as the file was at the last read or
    // refresh() of the chat's lane. None when the chat is not kept for that
    // window. For a group of reads that takes the file as it was at its
    // start: refresh(), then keptThread() before each fetchThread().
    std::optional<QStringList> keptThread(const QString &chatGUID, const QDateTime &upTo, int limit);
    // What chatInfo() would answer, from the description a kept chat's last
    // read made for its header, in the same way as keptThread(); none when
    // no read of the chat gave lines.
    std::optional<ChatDatabase::ChatInfo> keptChatInfo(const QString &chatGUID);
    // What ChatDatabase::chatInfo answers, read through the chat's lane.
    std::optional<ChatDatabase::ChatInfo> chatInfo(const QString &chatGUID);

    // Goes through the history of every chat of the file in one pass, read in
    // `lanes` parts at once on connections of its own, and takes each chat's
    // dates from it from now on (read again after the data changes; a chat
    // read while a pass is read waits for it). The rows are read in the
    // order they are stored, several times faster a row than chat by chat:
    // worth it for a reader that will visit a good share of the file's
    // chats. Blocking.
    void goThroughFileHistory();
    // Tells the reader a pass may come: until goThroughFileHistory() or
    // noFileHistory(), fetchThread() waits rather than go through a chat's
    // history alone. The caller must call one of the two.
    void expectFileHistory();
    void noFileHistory();

    // The lane of a chat among `lanes`; the same for every reader.
    static int laneOf(const QString &chatGUID, int lanes);
    int lanes() const { return int(m_lanes.size()); }

private:
    class Lane;
    class FileHistory;

    const QString m_path;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    // Shared by the lanes: an unreadable file is told of once, not per lane.
    std::atomic_bool m_toldUnavailable = false;
    std::unique_ptr<FileHistory> m_fileHistory;
};

} // namespace velmo
