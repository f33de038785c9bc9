#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// What the component reports to its host. Override the callbacks you need;
// the others drop their event. The component holds the delegate weakly: a
// deleted delegate receives nothing.
//
// innerActionClick action types and their parameters:
//   1  start a group chat from a single chat's settings:
//      "appUserId", "toAppUserId"
//   2  add members to a group: "groupId", "appUserId", "apGroupId", "apGroupType"
//   3  show a user's profile: "toQevUserId", "appUserId", "toAppUserId", and in
//      a group conversation "userRoleId", "toUserRoleId"
class ZANTOSDK_EXPORT ZantoSocketServerDelegate : public QObject {
public:
    virtual void initSDKSuccess() {}
    virtual void initSDKError(const QString & /*message*/) {}
    virtual void exitSDKSuccess() {}
    virtual void socketServerConnected(bool /*success*/, const QString & /*message*/) {}
    virtual void socketServerDisconnected(bool /*kickedOut*/, const QString & /*message*/) {}
    virtual void pushServerBind(bool /*success*/, const QString & /*message*/) {}
    virtual void pushServerUnbind(bool /*success*/, const QString & /*message*/) {}
    virtual void messageNumChangeCallback(const QString & /*sessionTypeId*/, qint64 /*newMsgNum*/,
                                          const QString & /*lastMsg*/, const QDateTime & /*lastMsgTime*/) {}
    virtual void messageContentChangeCallback(const QString & /*sessionType*/) {}
    virtual void messageContentClickCallback(const QString & /*outParam*/) {}
    virtual void innerActionClick(qint64 /*actionType*/, const QVariantMap & /*actionPrama*/) {}
};
