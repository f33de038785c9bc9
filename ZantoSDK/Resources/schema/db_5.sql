-- Schema version 5: the store's writes no longer write the search index;
-- they note which messages it must take again, and a worker off the thread
-- that wrote brings the index up to date (ZantoMessageSearchIndexer).
-- Written where the messages are written, the index held that thread (the
-- GUI thread, for received messages) for its own writes and for the merges
-- of its segments. Every statement must succeed when it runs a second time;
-- a trigger body keeps its inner statements off the ends of lines.

-- Messages whose index entry is to be written again (added, changed or
-- deleted since), with their conversation, so that a search finds what is
-- not indexed yet by the conversation alone. Derived, like the index: a
-- repair never carries it. Keyed by the message's rowid: a message is
-- noted once however often it changes before the worker takes it.
CREATE TABLE IF NOT EXISTS messageSearchQueue (messageRowid INTEGER PRIMARY KEY, chatId TEXT);
CREATE INDEX IF NOT EXISTS idx_messageSearchQueue_chat ON messageSearchQueue (chatId);

-- A row stored below the build's progress mark (db_4.sql) is the build's.
DROP TRIGGER IF EXISTS messageSearch_insert;
CREATE TRIGGER messageSearch_insert AFTER INSERT ON message
WHEN new.rowid >= COALESCE((SELECT sendTime FROM messageSearch WHERE rowid = -1), new.rowid) BEGIN
    INSERT INTO messageSearchQueue (messageRowid, chatId) VALUES (new.rowid, new.chatId) ON CONFLICT (messageRowid) DO UPDATE SET chatId = excluded.chatId; END;

DROP TRIGGER IF EXISTS messageSearch_update;
CREATE TRIGGER messageSearch_update AFTER UPDATE OF extJson, chatId, sendTime ON message
WHEN old.extJson IS NOT new.extJson OR old.chatId IS NOT new.chatId OR old.sendTime IS NOT new.sendTime BEGIN
    INSERT INTO messageSearchQueue (messageRowid, chatId) VALUES (new.rowid, new.chatId) ON CONFLICT (messageRowid) DO UPDATE SET chatId = excluded.chatId; END;

DROP TRIGGER IF EXISTS messageSearch_delete;
CREATE TRIGGER messageSearch_delete AFTER DELETE ON message BEGIN
    INSERT INTO messageSearchQueue (messageRowid, chatId) VALUES (old.rowid, old.chatId) ON CONFLICT (messageRowid) DO UPDATE SET chatId = excluded.chatId; END;

-- Batches of received messages held the old insert trigger off with it.
DROP TABLE IF EXISTS messageSearchHold;
