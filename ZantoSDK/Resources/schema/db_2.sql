-- Schema version 2: an index for every lookup the stores make.
-- All are non-unique (the stores keep duplicates) and created only when
-- missing, so the script can run again.

-- chat pages (newest first, older than a time) and conversation deletes
CREATE INDEX IF NOT EXISTS idx_message_chat ON message (userId, userType, chatId, sendTime);
-- upserts, status/body/id updates, notice lookups through messageTag
CREATE INDEX IF NOT EXISTS idx_message_msgId ON message (userId, msgId);
-- acknowledgements by server sequence
CREATE INDEX IF NOT EXISTS idx_message_sequence ON message (userId, externalMsgId);

CREATE INDEX IF NOT EXISTS idx_messageTag_tag ON messageTag (userId, tagCode, msgId);
CREATE INDEX IF NOT EXISTS idx_tagChannel_tag ON tagChannel (userId, tagCode);
CREATE INDEX IF NOT EXISTS idx_tagChannel_channel ON tagChannel (userId, channelId);
CREATE INDEX IF NOT EXISTS idx_tag_code ON tag (tagCode);
CREATE INDEX IF NOT EXISTS idx_channel_id ON channel (userId, channelId);

-- Times that change with every message stay out of the indexes: each
-- received message would rewrite index pages for them. One user's lists are
-- small enough to sort.
CREATE INDEX IF NOT EXISTS idx_chatList_chat ON chatList (userId, chatId);
CREATE INDEX IF NOT EXISTS idx_chatList_type ON chatList (userId, sessionType);
CREATE INDEX IF NOT EXISTS idx_session_id ON session (userId, sessionId);

CREATE INDEX IF NOT EXISTS idx_groups_id ON "groups" (userId, groupId);
CREATE INDEX IF NOT EXISTS idx_groupMembers_order ON groupMembers (groupId, creationTime);
CREATE INDEX IF NOT EXISTS idx_groupMembers_member ON groupMembers (groupId, memberId);

CREATE INDEX IF NOT EXISTS idx_qevuser_owner ON qevuser (userId);
