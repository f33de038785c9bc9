#pragma once

#include <ZantoSDK/ZantoGlobal.h>
#include <ZantoSDK/ZantoSDKError.h>

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// What the component reports to its host. Override the callbacks you need;
// the others drop their event. The component holds the delegate weakly: a
// deleted delegate receives nothing. One delegate per process (the last
// initialise call's); for more listeners see ZantoSDKAPI::notifier().
//
// Failures carry a stable code: every failure of start-up, identifier
// mapping, login and push comes as sdkError() with its code and a text that
// is never empty, right before the callback of its kind that tells the same
// failure with the same text (initSDKError, socketServerConnected(false, ...),
// pushServerBind(false, ...), pushServerUnbind(false, ...)). A mapping
// failure and a message server that cannot be reached come only as sdkError():
// the mapping's completion gets an empty id, and the component keeps trying
// to connect. Things that are no failure (the store mended a damaged file)
// come as sdkNotice(), never as initSDKError().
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
    // A failure with its code (ZantoSDKError.h) and its text.
    virtual void sdkError(ZantoSDKErrorCode /*code*/, const QString & /*message*/) {}
    // A notice: `message` to show, `detail` the technical account (files
    // kept aside, rows kept and lost) for the host's own records.
    virtual void sdkNotice(ZantoSDKNoticeCode /*code*/, const QString & /*message*/, const QString & /*detail*/) {}
};
