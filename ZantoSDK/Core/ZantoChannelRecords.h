#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

// What the platform says about notice channels, tags and its users. Nobody
// edits these in place: they are plain values.

// One notice channel of a platform user (table `channel`).
struct ZantoChannelData
{
    QString userId; // owner
    qint64 channelId = 0;
    QString channelName;
    qint64 displayOrder = 0;
    QString channelCode; // its integer value is the channel session's type
    QString channelLogo;
};

// One message tag, shared by every user (table `tag`).
struct ZantoTagData
{
    QString tagCode;
    QString tagValue;
    qint64 displayOrder = 0;
};

// A tag belongs to a channel (table `tagChannel`).
struct ZantoTagChannelData
{
    QString userId; // owner
    QString tagCode;
    qint64 channelId = 0;
};

// A message carries a tag (table `messageTag`).
struct ZantoMessageTagData
{
    QString userId; // owner
    QString tagCode;
    QString msgId;
};

// A platform user as the owner knows it (table `qevuser`).
struct ZantoQEVUserData
{
    QString userId; // owner
    QString qevUserId;
    QString nickName;
    QString headIcon;
    QString pinyin;
    QString appUserId;
    QDateTime updateTime;
};

using ZantoChannelDataList = QList<ZantoChannelData>;
using ZantoTagDataList = QList<ZantoTagData>;
using ZantoQEVUserDataList = QList<ZantoQEVUserData>;
