#pragma once

// The statements of a conversation's search (ZantoMessageSearchDataMng),
// here so that their plans can be checked. A search walks the conversation's
// rows newest first along its (user, type, conversation, time) index and
// stops once a page of them holds the text, or at the conversation's end; a
// text the full-text index holds rarely is read from the index instead. No
// statement reads another conversation's rows, so a search costs what its
// conversation holds, whatever the store holds. A message whose index entry
// is still to be written (messageSearchQueue) is read from its own row.
// ?1 the text (a GLOB pattern for the texts, a phrase of the full-text query
// language for the index), ?2 chatId, ?3 userId, ?4 userType, ?5/?6 the
// continuation (time, rowid).
namespace ZantoMessageSearchSql {

// A text of three or more characters that the whole index holds this often
// at most is read from the index (kMatches) and ordered here, without a
// walk; more often, the walk is taken, and a walk that found too little in
// its first kWalkRows rows takes the index's matches when they are
// kFewMatches at most, and otherwise walks on to the conversation's end.
constexpr int kSureFew = 200;
constexpr int kFewMatches = 2000;
constexpr int kWalkRows = 4096;

#define ZANTO_SEARCH_CONVERSATION "m.userId = ?3 AND m.userType = ?4 AND m.chatId = ?2 "
// The next page starts at the continuation: a range of the index, not a
// walk again over the pages before it.
#define ZANTO_SEARCH_AFTER "AND m.sendTime <= ?5 AND (m.sendTime < ?5 OR m.rowid < ?6) "
// A message's text as the index takes it (messageSearchSource), read from
// its row: the message waits to be indexed again.
#define ZANTO_SEARCH_OWN_TEXT                                                                                    \
    "(CASE WHEN json_valid(m.extJson) THEN substr(json_extract(m.extJson, '$.msgText'), 1, 5000) END)"

// The conversation's row kWalkRows into the walk (?7 = kWalkRows - 1), read
// from the index alone: the walk ends there (?8/?9).
constexpr const char kWalkEdge[] = "SELECT m.sendTime, m.rowid FROM message m WHERE " ZANTO_SEARCH_CONVERSATION
                                   "ORDER BY m.sendTime DESC, m.rowid DESC LIMIT 1 OFFSET ?7";
constexpr const char kWalkEdgeAfter[] =
    "SELECT m.sendTime, m.rowid FROM message m WHERE " ZANTO_SEARCH_CONVERSATION ZANTO_SEARCH_AFTER
    "ORDER BY m.sendTime DESC, m.rowid DESC LIMIT 1 OFFSET ?7";

// The walk, newest first, up to the edge when there is one, or to the
// conversation's end: a row is read whole only once the page is known
// (kRows). The texts are the index's own (one short row per text, by the
// message's rowid), or the message's for one that waits to be indexed; the
// GLOB pattern folds case where a letter has one. ?7 the limit.
#define ZANTO_SEARCH_WALK(range)                                                                                 \
    "SELECT m.rowid AS hitRowid, m.sendTime AS hitTime "                                                      \
    "FROM message m LEFT JOIN messageSearchQueue q ON q.messageRowid = m.rowid "                               \
    "LEFT JOIN messageSearch_content c ON c.id = m.rowid "                                                     \
    "WHERE " ZANTO_SEARCH_CONVERSATION range                                                                   \
    "AND (CASE WHEN q.messageRowid IS NULL THEN c.c0 ELSE " ZANTO_SEARCH_OWN_TEXT " END) GLOB ?1 "               \
    "ORDER BY m.sendTime DESC, m.rowid DESC LIMIT ?7"
#define ZANTO_SEARCH_TO_EDGE "AND m.sendTime >= ?8 AND (m.sendTime > ?8 OR m.rowid >= ?9) "
constexpr const char kWalk[] = ZANTO_SEARCH_WALK("");
constexpr const char kWalkAfter[] = ZANTO_SEARCH_WALK(ZANTO_SEARCH_AFTER);
constexpr const char kWalkToEdge[] = ZANTO_SEARCH_WALK(ZANTO_SEARCH_TO_EDGE);
constexpr const char kWalkAfterToEdge[] = ZANTO_SEARCH_WALK(ZANTO_SEARCH_AFTER ZANTO_SEARCH_TO_EDGE);
#undef ZANTO_SEARCH_WALK
#undef ZANTO_SEARCH_TO_EDGE

// How many rows the index holds the text in, up to ?2.
constexpr const char kCountMatches[] =
    "SELECT COUNT(*) FROM (SELECT 1 FROM messageSearch WHERE messageSearch MATCH ?1 LIMIT ?2)";

// The index's matches in the conversation (kFewMatches at most), in the
// index's order, and the conversation's messages that wait to be indexed
// whose own text holds it (?7, a GLOB pattern): the caller orders them. An
// entry of a message that waits is left out, as it may be stale.
#define ZANTO_SEARCH_CONTINUATION "AND (?5 IS NULL OR m.sendTime < ?5 OR (m.sendTime = ?5 AND m.rowid < ?6)) "
constexpr const char kMatches[] =
    "SELECT m.rowid AS hitRowid, m.sendTime AS hitTime "
    "FROM messageSearch s CROSS JOIN message m ON m.rowid = s.rowid "
    "WHERE s.messageSearch MATCH ?1 AND " ZANTO_SEARCH_CONVERSATION ZANTO_SEARCH_CONTINUATION
    "AND NOT EXISTS (SELECT 1 FROM messageSearchQueue w WHERE w.messageRowid = m.rowid) "
    "UNION ALL "
    "SELECT m.rowid, m.sendTime FROM messageSearchQueue q CROSS JOIN message m ON m.rowid = q.messageRowid "
    "WHERE q.chatId = ?2 AND " ZANTO_SEARCH_CONVERSATION ZANTO_SEARCH_CONTINUATION
    "AND " ZANTO_SEARCH_OWN_TEXT " GLOB ?7";
#undef ZANTO_SEARCH_CONTINUATION
#undef ZANTO_SEARCH_CONVERSATION
#undef ZANTO_SEARCH_AFTER
#undef ZANTO_SEARCH_OWN_TEXT

// The page's rows whole, by rowid (?1 a JSON array of them).
constexpr const char kRows[] =
    "SELECT m.*, m.rowid AS hitRowid FROM message m WHERE m.rowid IN (SELECT value FROM json_each(?1))";

} // namespace ZantoMessageSearchSql
