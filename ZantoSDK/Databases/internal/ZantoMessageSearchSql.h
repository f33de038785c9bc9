#pragma once

// The statements of a conversation's search (ZantoMessageSearchDataMng),
// here so that their plans can be checked. Every search reads a bounded
// number of rows whatever the store's size: either the conversation's rows
// newest first along its (user, type, conversation, time) index until a
// page of them holds the text, or, for a text the full-text index holds
// rarely, every row it holds. ?1 the text (a GLOB pattern for the walk, a
// phrase of the full-text query language for the index), ?2 chatId,
// ?3 userId, ?4 userType, ?5/?6 the continuation (time, rowid).
namespace ZantoMessageSearchSql {

// More matches than this in the whole index and the walk is taken: it stops
// after a page, and a text found this often is found early. Fewer, and the
// index's matches are read all and ordered here.
constexpr int kFewMatches = 2000;

// The walk, newest first: a row is read whole only once the page is known
// (kRows). The texts are the index's own (one short row per text, by the
// message's rowid); the GLOB pattern folds case where a letter has one.
// ?7 the limit.
#define ZANTO_SEARCH_WALK(after)                                                                                 \
    "SELECT m.rowid AS hitRowid, m.sendTime AS hitTime "                                                      \
    "FROM message m CROSS JOIN messageSearch_content c ON c.id = m.rowid "                                     \
    "WHERE m.userId = ?3 AND m.userType = ?4 AND m.chatId = ?2 " after " AND c.c0 GLOB ?1 "                    \
    "ORDER BY m.sendTime DESC, m.rowid DESC LIMIT ?7"
constexpr const char kWalk[] = ZANTO_SEARCH_WALK("");
// The next page starts at the continuation: a range of the index, not a
// walk again over the pages before it.
constexpr const char kWalkAfter[] =
    ZANTO_SEARCH_WALK("AND m.sendTime <= ?5 AND (m.sendTime < ?5 OR m.rowid < ?6)");
#undef ZANTO_SEARCH_WALK

// How many rows the index holds the text in, up to ?2.
constexpr const char kCountMatches[] =
    "SELECT COUNT(*) FROM (SELECT 1 FROM messageSearch WHERE messageSearch MATCH ?1 LIMIT ?2)";

// The index's matches in the conversation (kFewMatches at most), in the
// index's order: the caller orders them.
constexpr const char kMatches[] =
    "SELECT m.rowid AS hitRowid, m.sendTime AS hitTime "
    "FROM messageSearch s CROSS JOIN message m ON m.rowid = s.rowid "
    "WHERE s.messageSearch MATCH ?1 AND m.userId = ?3 AND m.userType = ?4 AND m.chatId = ?2 "
    "AND (?5 IS NULL OR m.sendTime < ?5 OR (m.sendTime = ?5 AND m.rowid < ?6))";

// The page's rows whole, by rowid (?1 a JSON array of them).
constexpr const char kRows[] =
    "SELECT m.*, m.rowid AS hitRowid FROM message m WHERE m.rowid IN (SELECT value FROM json_each(?1))";

} // namespace ZantoMessageSearchSql
