-- Schema version 4: drafts, and the full-text index of message texts.
-- Every statement must succeed when it runs a second time. A trigger body
-- keeps its inner statements off the ends of lines: the script runner ends a
-- statement at a line that ends with a semicolon.

-- What the user typed in a conversation and has not sent: one row per
-- conversation of a user (the manager replaces it as a whole).
CREATE TABLE IF NOT EXISTS chatDraft (
    userId TEXT, chatId TEXT, draft TEXT, atUsers TEXT, draftTime REAL
);
CREATE INDEX IF NOT EXISTS idx_chatDraft_chat ON chatDraft (userId, chatId);

-- The texts of text and announcement messages, by the message's rowid, for
-- searching a conversation by any part of a word (trigrams: Chinese
-- included). Derived from `message` alone: a repair rebuilds it from the
-- rows it carries over, and never copies it.
CREATE VIRTUAL TABLE IF NOT EXISTS messageSearch USING fts5(
    msgText, chatId UNINDEXED, sendTime UNINDEXED, tokenize = 'trigram'
);
-- Leaves of about 1 KB instead of 4: each merge of the index's segments
-- writes less at a time; searches read as fast.
INSERT INTO messageSearch (messageSearch, rank) VALUES ('pgsz', 1000);
-- A write leaves the merging of the segments it adds to a worker that merges
-- a few pages at a time after it (ZantoMessageSearchIndexer): merged where
-- they are written, the merges would hold the thread that writes (the GUI
-- thread, for received messages). Should the worker fall behind, a level
-- of 16 segments is still merged by the write that fills it.
INSERT INTO messageSearch (messageSearch, rank) VALUES ('automerge', 0);

-- Which rows are searchable and what of them: one rule for the triggers and
-- for indexing the rows a store held before this version. A body that is not
-- JSON, a recalled message or an empty text is not; a text is indexed up to
-- its first 5,000 characters.
CREATE VIEW IF NOT EXISTS messageSearchSource AS
SELECT rowid AS messageRowid, chatId, sendTime, substr(json_extract(body, '$.msgText'), 1, 5000) AS msgText
FROM (SELECT rowid, chatId, sendTime, CASE WHEN json_valid(extJson) THEN extJson ELSE '{}' END AS body FROM message)
WHERE chatId <> '' AND json_type(body, '$.msgText') = 'text' AND json_extract(body, '$.msgText') <> ''
    AND CAST(json_extract(body, '$.msgType') AS INTEGER) IN (1, 6)
    AND COALESCE(json_extract(body, '$.isCancelMessage'), 0) NOT IN (1, '1', 'true');

-- Holds a row only inside a transaction that writes a batch of received
-- messages: the insert trigger leaves the batch's rows to one statement at
-- the batch's end, which indexes them all at once.
CREATE TABLE IF NOT EXISTS messageSearchHold (held INTEGER);

-- Kept by the store's own writes. OR REPLACE: an index row left behind can
-- never make a message's write fail. A row stored below the progress mark
-- (see the end) is left to the background build, one stored while a batch
-- holds the index to the batch's end.
CREATE TRIGGER IF NOT EXISTS messageSearch_insert AFTER INSERT ON message
WHEN NOT EXISTS (SELECT 1 FROM messageSearchHold)
    AND new.rowid >= COALESCE((SELECT sendTime FROM messageSearch WHERE rowid = -1), new.rowid) BEGIN
    INSERT OR REPLACE INTO messageSearch (rowid, msgText, chatId, sendTime)
    SELECT messageRowid, msgText, chatId, sendTime FROM messageSearchSource WHERE messageRowid = new.rowid; END;

CREATE TRIGGER IF NOT EXISTS messageSearch_update AFTER UPDATE OF extJson, chatId, sendTime ON message
WHEN old.extJson IS NOT new.extJson OR old.chatId IS NOT new.chatId OR old.sendTime IS NOT new.sendTime BEGIN
    DELETE FROM messageSearch WHERE rowid = old.rowid; INSERT OR REPLACE INTO messageSearch (rowid, msgText, chatId, sendTime)
    SELECT messageRowid, msgText, chatId, sendTime FROM messageSearchSource WHERE messageRowid = new.rowid; END;

CREATE TRIGGER IF NOT EXISTS messageSearch_delete AFTER DELETE ON message BEGIN
    DELETE FROM messageSearch WHERE rowid = old.rowid; END;

-- The rows stored before this version are indexed in the background,
-- newest first. How far that got is kept in the index itself (a row of its
-- own, rowid -1, whose sendTime is the rowid below which rows are still to
-- be indexed; NULL once none is left), so that everything of the index is
-- derived and goes with it.
INSERT INTO messageSearch (rowid, msgText, chatId, sendTime)
SELECT -1, '', '', (SELECT MAX(rowid) FROM message) + 1 WHERE NOT EXISTS (SELECT 1 FROM messageSearch WHERE rowid = -1);
