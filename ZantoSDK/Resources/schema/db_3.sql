-- Schema version 3: the server gives a received message one id for both
-- msgId and externalMsgId, so indexing externalMsgId for every row wrote a
-- second random index entry per received message. Rows whose sequence is
-- their id are found by sequence through idx_message_msgId; only the others
-- (own messages between sending and acknowledgement, resends) are indexed by
-- sequence. The lookup by sequence asks both (ZantoMessageDataMng).

DROP INDEX IF EXISTS idx_message_sequence;
CREATE INDEX IF NOT EXISTS idx_message_sequence_apart ON message (userId, externalMsgId)
    WHERE externalMsgId IS NOT msgId;
