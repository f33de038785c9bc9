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
    // Every callback comes on the GUI thread. Most come later from the event
    // loop; a failure found before anything is sent (a login before the
    // start-up, an empty id, no network for a push unbinding) is told during
    // the facade call itself.

    // The start-up succeeded: the platform's configuration is loaded and
    // login may follow. A start-up without network waits for it and answers
    // then; one the platform refused is tried again when the network comes
    // back, so a success may follow an initSDKError.
    virtual void initSDKSuccess() {}
    // The start-up failed, right after sdkError with the same text.
    virtual void initSDKError(const QString & /*message*/) {}
    // The pages the component presented over a host screen have all closed
    // (the user went back from the last one). Not sent at shutdown.
    virtual void exitSDKSuccess() {}
    // The answer to a login request: (true, "登录成功") when the message
    // server accepted it, also after every automatic reconnect; (false,
    // text) for a refused request or login, after sdkError with the same
    // text (called at once for a request refused before anything is sent).
    virtual void socketServerConnected(bool /*success*/, const QString & /*message*/) {}
    // The connection ended. (false, "连接断开"): the network dropped or the
    // host logged out; after a drop the component reconnects by itself
    // (socketServerConnected again) and its screens stay open. Otherwise the
    // server ended the session, `message` saying why: kickedOut true when
    // the same user logged in elsewhere, and then nothing reconnects until
    // the next login. The component's screens close when the session ends.
    virtual void socketServerDisconnected(bool /*kickedOut*/, const QString & /*message*/) {}
    // The result of binding this device for push, after a login with push
    // wanted; a failure follows sdkError with the same text.
    virtual void pushServerBind(bool /*success*/, const QString & /*message*/) {}
    // The result of undoing this device's push binding (logout, or a login
    // without push). Sent only when this device had bound push.
    virtual void pushServerUnbind(bool /*success*/, const QString & /*message*/) {}
    // A session's unread count or last message changed: once per change.
    // asyncUpdateMessageData() reports every session again. `lastMsg` has
    // emoji codes as their bracketed names; a session without a message yet
    // is not reported.
    virtual void messageNumChangeCallback(const QString & /*sessionTypeId*/, qint64 /*newMsgNum*/,
                                          const QString & /*lastMsg*/, const QDateTime & /*lastMsgTime*/) {}
    // Only while a host screen embeds a page: "5" when the conversation list
    // changed, or the changed notice channel's session type.
    virtual void messageContentChangeCallback(const QString & /*sessionType*/) {}
    // A notice that carries "outParam" was tapped; its value.
    virtual void messageContentClickCallback(const QString & /*outParam*/) {}
    // A screen left an action to the host (types above).
    virtual void innerActionClick(qint64 /*actionType*/, const QVariantMap & /*actionPrama*/) {}
    // A failure with its code (ZantoSDKError.h) and its text, never empty.
    virtual void sdkError(ZantoSDKErrorCode /*code*/, const QString & /*message*/) {}
    // A notice: `message` to show, `detail` the technical account (files
    // kept aside, rows kept and lost) for the host's own records.
    virtual void sdkNotice(ZantoSDKNoticeCode /*code*/, const QString & /*message*/, const QString & /*detail*/) {}
};
