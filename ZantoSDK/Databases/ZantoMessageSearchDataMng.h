#pragma once

#include "Core/ZantoMessageRecords.h"
#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ZantoSqlDatabase;

// One page of what a search of a conversation found, newest first.
struct ZantoMessageSearchPage
{
    ZantoChatMsgDataList messages;
    // Where the next page starts: the last row's time (as stored) and rowid.
    double lastTime = 0;
    qint64 lastRowid = 0;
    // The store may hold older matches (the page was full).
    bool more = false;
    // Messages stored before the index existed are still being indexed:
    // older matches may be missing until they are.
    bool indexing = false;
};

// Searches the texts of a conversation's messages through the store's
// full-text index (table `messageSearch`, trigrams, kept by triggers on
// `message`), and builds that index for the rows a store held before it
// existed, a slice at a time. Safe from any thread: each call takes the
// file's connection for as long as it runs.
class ZantoMessageSearchDataMng : public ZantoBaseDataMng
{
public:
    static ZantoMessageSearchDataMng *sharedMessageSearchDataMng();

    ZantoMessageSearchDataMng();
    explicit ZantoMessageSearchDataMng(const QString &databasePath);
    ~ZantoMessageSearchDataMng() override;

    struct Continuation
    {
        double time = 0;
        qint64 rowid = 0;
    };

    // The current user's text and announcement messages of `chatId` whose
    // text holds `text` (case folded), recalled ones left out, newest first,
    // at most `limit`, older than `after` when given. The conversation is
    // walked newest first through its indexed texts and the walk stops at
    // the page; a text of three or more characters that the index holds
    // rarely is read from the index instead. Either way a page reads a
    // bounded number of rows, not the conversation.
    // nullopt when the read failed; an empty page for a blank text.
    std::optional<ZantoMessageSearchPage> searchChatMessages(const QString &chatId, const QString &text, int limit,
                                                             qint64 userType,
                                                             const std::optional<Continuation> &after = std::nullopt);

    // Indexes up to `maxRows` of the rows stored before the index existed,
    // newest first, in one transaction. Answers whether rows are left (false
    // once the index is complete; true when the slice gave way to the GUI
    // thread), nullopt when the write failed or was refused (tried again
    // later).
    std::optional<bool> buildSearchIndexSlice(int maxRows);
    // Whether rows stored before the index existed are still to be indexed;
    // nullopt (logged) when that could not be read: not known either way.
    std::optional<bool> searchIndexPending();

    // Merges segments of the index in one transaction, writing about `pages`
    // of its pages. Writes to the index do not merge by themselves (see
    // ZantoMessageSearchIndexer::merge). Answers whether the step merged
    // anything (more may be left; also when it gave way to the GUI thread),
    // nullopt when the write failed or was refused.
    std::optional<bool> mergeSearchIndex(int pages);

    // A batch of inserted messages, indexed by one statement at its end
    // instead of by the insert trigger row by row: the index writes out what
    // it gathered at every statement of a transaction, so row by row a batch
    // costs a small index write per message. Both calls run inside the
    // caller's transaction on `db`: begin before the first insert, end after
    // the last; nullopt or false fails the transaction. Deferred is false
    // on a file without the index or its hold table: the trigger indexes.
    struct IndexBatch
    {
        bool deferred = false;
        qint64 from = 0; // the first rowid the batch can take
    };
    static std::optional<IndexBatch> beginIndexBatch(ZantoSqlDatabase &db);
    // The batch's rows go into the index as one segment, which the caller
    // leaves to ZantoMessageSearchIndexer::merge.
    static bool endIndexBatch(ZantoSqlDatabase &db, const IndexBatch &batch);

private:
    // Rows of `message` whole, in the order of `rowids` (gone ones left out).
    static std::optional<ZantoMessageDataList> rowsByRowid(ZantoSqlDatabase &db, const QList<qint64> &rowids);
};
