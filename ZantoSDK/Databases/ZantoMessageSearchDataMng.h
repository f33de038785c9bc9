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
// full-text index (table `messageSearch`, trigrams), and keeps that index:
// the store's writes only note which messages changed (messageSearchQueue,
// by triggers on `message`), and a worker off the GUI thread
// (ZantoMessageSearchIndexer) writes them into the index, builds it for the
// rows a store held before it existed, and merges its segments, a slice at
// a time. Safe from any thread: each call takes the file's connection for as
// long as it runs.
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
    // walked newest first through its indexed texts (a message still to be
    // indexed through its own) and the walk stops at the page or at the
    // conversation's end; a text of three or more characters that the index
    // holds rarely is read from the index instead. Either way a page reads
    // the conversation's rows only, never another's.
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

    // Writes into the index up to `maxRows` of the messages the store's
    // writes left to it (added, changed or deleted since), oldest rowid
    // first, in one transaction that gives way to the GUI thread: a deleted
    // or recalled message leaves the index, a changed one is indexed as it
    // is now. nullopt when the write failed or was refused.
    struct FollowStep
    {
        qint64 taken = 0;    // messages written into the index
        bool left = false;   // more wait (also when the step gave way)
        bool gaveWay = false; // nothing was written: the GUI thread wanted the file
    };
    std::optional<FollowStep> followSearchIndex(int maxRows);
    // Whether messages wait to be written into the index; nullopt (logged)
    // when that could not be read.
    std::optional<bool> searchIndexQueued();

    // Merges segments of the index in one transaction, writing about `pages`
    // of its pages. Writes to the index do not merge by themselves (see
    // ZantoMessageSearchIndexer). Answers whether the step merged anything
    // (more may be left; also when it gave way to the GUI thread: `gaveWay`,
    // optional, then says so), nullopt when the write failed or was refused.
    std::optional<bool> mergeSearchIndex(int pages, bool *gaveWay = nullptr);

private:
    // Rows of `message` whole, in the order of `rowids` (gone ones left out).
    static std::optional<ZantoMessageDataList> rowsByRowid(ZantoSqlDatabase &db, const QList<qint64> &rowids);
};
