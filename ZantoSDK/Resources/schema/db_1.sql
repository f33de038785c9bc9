-- Schema version 1: the ten tables of the local store.
-- Every statement must succeed when it runs a second time, so tables are
-- only created when missing. Dates are REAL seconds since 1970.
-- No primary or unique keys: the stores legitimately keep duplicates.

CREATE TABLE IF NOT EXISTS message (
    userId TEXT, userType INTEGER, msgId TEXT, sendObjId TEXT, sendObjType INTEGER,
    sendName TEXT, sendTime REAL, fromAppMoule TEXT, fromApp TEXT, externalMsgId TEXT,
    extJson TEXT, receiveId TEXT, inDatabase INTEGER, tagList TEXT, chatId TEXT,
    status INTEGER
);

CREATE TABLE IF NOT EXISTS chatList (
    userId TEXT, fromUserPid INTEGER, fromChildPid INTEGER, userType INTEGER,
    sessionType INTEGER, chatId TEXT, tagCode TEXT, groupId TEXT, toUserId INTEGER,
    toUserPid INTEGER, toChildPid INTEGER, toUserType INTEGER, toQevUserId TEXT,
    clazzId INTEGER, logoUrl TEXT, chatTitle TEXT, subject TEXT, lastMsg TEXT,
    lastMsgStatus INTEGER, lastMsgTime REAL, newMsgNum INTEGER, orderTime REAL,
    atMessageId TEXT
);

CREATE TABLE IF NOT EXISTS session (
    userId TEXT, userType INTEGER, sessionId TEXT, sessionTitle TEXT, sessionType INTEGER,
    sessionTypeId TEXT, logoUrl TEXT, lastMsg TEXT, lastMsgTime REAL, newMsgNum INTEGER,
    orderTime REAL
);

CREATE TABLE IF NOT EXISTS "groups" (
    userId TEXT, groupId TEXT, name TEXT, logo TEXT, memberNum INTEGER, brief TEXT,
    adminId TEXT, sortNum INTEGER, groupType INTEGER, topTime REAL
);

CREATE TABLE IF NOT EXISTS groupMembers (
    groupId TEXT, memberId TEXT, creationTime REAL, roleId INTEGER, roleType INTEGER,
    userTag TEXT
);

CREATE TABLE IF NOT EXISTS qevuser (
    userId TEXT, qevUserId TEXT, nickName TEXT, headIcon TEXT, pinyin TEXT,
    appUserId TEXT, updateTime REAL
);

CREATE TABLE IF NOT EXISTS channel (
    userId TEXT, userType INTEGER, channelId INTEGER, displayOrder INTEGER,
    channelName TEXT, channelCode TEXT, channelLogo TEXT
);

CREATE TABLE IF NOT EXISTS tag (
    tagCode TEXT, tagValue TEXT, displayOrder INTEGER
);

CREATE TABLE IF NOT EXISTS tagChannel (
    userId TEXT, userType INTEGER, tagCode TEXT, channelId INTEGER
);

CREATE TABLE IF NOT EXISTS messageTag (
    userId TEXT, userType INTEGER, tagCode TEXT, msgId TEXT
);
