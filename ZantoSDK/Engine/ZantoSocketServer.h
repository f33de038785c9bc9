#pragma once

#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoParamConfig.h"
#include "Engine/ZantoSDKError.h"
#include "Engine/ZantoSocketServerDelegate.h"
#include "Engine/ZantoTesvoClientDelegate.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ZantoBaseJsonPDU;
class ZantoDatabaseQueue;
class ZantoHostCallbacks;
class ZantoSDKNotifier;
class ZantoBasePDU;
class ZantoMessagePDU;
class ZantoMessageResPDU;
class ZantoPDUHistoryItem;
class ZantoSplitedPDU;
class ZantoSplitedReassembly;
class ZantoTesvoClient;
struct ZantoCustomConfig;
struct ZantoIntakeCommit;
struct ZantoIntakeNotices;
struct ZantoIntakeSlice;
struct ZantoReceivedItem;
struct ZantoRecallOutcome;
struct ZantoTesvoTimings;
namespace ZantoPlatform {
struct Notification;
class ViewController;
}

// The session service: one per process (sharedSocketServer), living on the
// GUI thread. Its log switch, platform user id, own avatar and network flag
// live in ZantoRuntimeState, which the core reads from any thread; the
// accessors here read and write that state.
//
// Its behaviour is spread over ZantoSocketServer+<concern>.cpp: this file
// (the shared instance, delegate, host listeners, the state accessors and
// the pinned and muted flags), Lifecycle (creation, start-up, network and
// application changes, host id mapping), Login (login, logout, connection
// events, pinned and muted lists), Intake (received units, split
// reassembly, message intake in slices), Receipt (conversation and session
// updates, recalls, alerts), Sending (send path, acknowledgements), Push
// (push binding, unread reports, host callbacks), Pages (the page openers
// and routed notifications) and LinkTaps (a tapped address, phone number or
// link in a message).
class ZantoSocketServer : public QObject, public ZantoTesvoClientDelegate
{
    Q_OBJECT

public:
    // Tests build their own; the component uses the shared one.
    explicit ZantoSocketServer(QObject *parent = nullptr);
    // The same with the socket client's periods (tests shorten them).
    ZantoSocketServer(const ZantoTesvoTimings &timings, QObject *parent = nullptr);
    ~ZantoSocketServer() override;

    // Created on first use (once, from any thread; moved to the GUI thread)
    // and kept until the process ends.
    static ZantoSocketServer *sharedSocketServer();

    bool inited() const { return m_inited; }
    void setInited(bool inited) { m_inited = inited; }

    QString deviceToken() const { return m_deviceToken; }
    void setDeviceToken(const QString &deviceToken) { m_deviceToken = deviceToken; }

    // The host's delegate (held weakly; the last initialise call's).
    ZantoSocketServerDelegate *delegate() const;
    void setDelegate(ZantoSocketServerDelegate *delegate);
    // The host's listeners: what every host callback goes to (the delegate,
    // then the notifier's signals). Null when nobody would hear it, so that
    // a caller can skip the work of a callback.
    ZantoSocketServerDelegate *hostListeners() const;
    // The notifier of the host's listeners, created on first use.
    ZantoSDKNotifier *notifier();
    // A failure told to the host: sdkError with `code` and `message` (the
    // code's own text when empty), then `legacy`, the callback of its kind,
    // with the same text.
    void reportFailure(ZantoSDKErrorCode code, const QString &message = QString(),
                       const std::function<void(ZantoSocketServerDelegate *host, const QString &message)> &legacy = {});

    bool enableLog() const;
    void setEnableLog(bool enableLog);

    QString pushVersion() const { return m_pushVersion; }
    void setPushVersion(const QString &pushVersion) { m_pushVersion = pushVersion; }

    QString mapType() const { return m_mapType; }
    QString sdkVersion() const { return m_sdkVersion; }
    QString uniqueId() const { return m_uniqueId; }
    const ZantoParamConfig &pramaConfig() const { return m_pramaConfig; }
    QString qevUserId() const;
    QString nickName() const { return m_nickName; }
    QString headIcon() const;
    bool enableSocket() const { return m_enableSocket; }
    // Screens and tests without a login: as if the host had logged in with the socket.
    void setEnableSocketForTesting(bool enable) { m_enableSocket = enable; }
    bool navigationBarHidden() const { return m_navigationBarHidden; }
    qint64 statusBarStyle() const { return m_statusBarStyle; }
    const QVariantMap &singleChatRoleDict() const { return m_singleChatRoleDict; }
    const QHash<QString, bool> &chatSilentDict() const { return m_chatSilentDict; }
    const QHash<QString, QDateTime> &chatTopDict() const { return m_chatTopDict; }
    const QVariantMap &groupRoleNameDict() const { return m_groupRoleNameDict; }

    bool logined() const { return m_logined; }
    void setLogined(bool logined) { m_logined = logined; }
    bool isActive() const { return m_isActive; }
    void setIsActive(bool isActive) { m_isActive = isActive; }
    bool checkAlive() const { return m_checkAlive; }
    void setCheckAlive(bool checkAlive) { m_checkAlive = checkAlive; }
    bool networkEnabled() const;
    void setNetworkEnabled(bool networkEnabled);
    bool isKickout() const { return m_isKickout; }
    void setIsKickout(bool isKickout) { m_isKickout = isKickout; }

    // Muted conversations: false is stored, not removed; an empty id stores
    // nothing. The setters always answer true.
    bool isChatSilent(const QString &chatId) const;
    bool setChatSilent(const QString &chatId, bool silent);
    // Pin times: pinned when a time after 1970-01-01 00:00:00 UTC is stored;
    // an invalid time removes the entry. The table exists from start-up.
    bool isChatTop(const QString &chatId) const;
    QDateTime getChatTopTime(const QString &chatId) const;
    bool setChatTopTime(const QString &chatId, const QDateTime &topTime);

    // ---------------------------------------------------------- lifecycle
    ZantoTesvoClient *tesvoClient() const { return m_tesvoClient.get(); }
    // The start-up: runtime parameters, device id, database, reachability;
    // the host hears initSDKSuccess or initSDKError once the system
    // configuration was asked for with the network up.
    void initSDKEnvironment(const QString &mapType, const QString &openAPI);
    // Tells the host, once each, what the store found and mended.
    void reportStoreNotices();
    // Tells the host the store cannot write its file (`why`, for the log),
    // once until a commit works again.
    void reportStoreReadOnly(const QString &why);
    // A start-up that cannot go on: the host hears `code` and initSDKError
    // once this call has returned, once for this call and once for each
    // earlier one still waiting; an answer of an earlier start-up is dropped.
    void refuseStartup(ZantoSDKErrorCode code, const QString &message);
    void setDefaultConfig(const ZantoCustomConfig &config);
    QString generateUniqueId();
    void loadSDKEnvironmentInfo();
    // Reachability monitoring: the network handler, then `block`, on every
    // report.
    void checkNetworkInfo(std::function<void()> block);
    void checkConnAvailable(bool force);
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void closeAliveTimer();
    // The reachability report handler (the network flag, reconnects, the
    // disconnect report while unreachable).
    void networkChanged(bool reachable);

    // ------------------------------------------------- identifier mapping
    // Mappings and conversations need a start-up that succeeded: before
    // initSDKSuccess `call` is refused (a log line, then MappingNotInitialised
    // to the host) and this answers true.
    bool refusedBeforeStartup(QLatin1StringView call);
    void getQevUserIdByAppUserId(const QString &appUserId, std::function<void(const QString &qevUserId)> complete);
    void getQevUserIdByAppUserId(const QString &mapType, const QString &appUserId, bool toast,
                                 std::function<void(const QString &qevUserId)> complete);
    // nullopt for an empty set; otherwise the platform-user lookup's answer.
    void getAppUserIdsByQevUserIds(const QSet<QString> &qevUserIds,
                                   std::function<void(const std::optional<QMap<QString, ZantoQEVUserData>> &users)> complete);
    void getAppGroupIdByQevGroupId(const QString &qevGroupId,
                                   std::function<void(const QString &appGroupId, qint64 appGroupType)> complete);
    void getQevGroupIdByAppGroupId(const QString &mapType, const QString &appGroupId, qint64 appGroupType,
                                   std::function<void(const QString &qevGroupId)> complete);

    // -------------------------------------------------------------- login
    void loginToSocketServer(const QString &qevUserId, const QString &nickName, const QString &headIcon,
                             bool enableSocket, bool enablePush);
    void logoutFromSocketServer();
    void logoutFromSocketServer(bool clearSocket);
    void connectTesvo();
    void disconnectTesvo();
    void loadChatTopInfoList();
    void loadChatSilentInfoList();
    bool sendReadyMsg();
    // The host's last push wish (the login answer binds only when it holds).
    bool enablePush() const { return m_enablePush; }
    // From the host's logout until its next accepted login request: the
    // screens show nothing of the user who logged out.
    bool loggedOut() const { return m_loggedOut; }

    // ZantoTesvoClientDelegate
    void onConnect() override;
    void onDisconnect() override;
    void onLoginRsp(qint32 result) override;
    void onQuit(qint32 reason) override;
    void onConnectionLost(qint32 code) override;
    void onConnectFailed(qint32 code) override;
    void onReceive(const QByteArray &data, const ZantoTesvoHeader &header, const QByteArray &body) override;
    void onReceiveSliceBegin() override;
    void onReceiveSliceEnd() override;
    // While the store is about to start its log again (a slice now would
    // only delay that and then wait for it), and while a slice's commit is
    // under way.
    bool holdReceiving() override;

    // ------------------------------------------------------------- intake
    // Received chat messages are gathered over a slice of units and, at its
    // end, stored and counted in their conversations and sessions in one
    // transaction, acknowledged after its commit, and announced (one
    // conversation-list change, one change per session to the host, one
    // alert) for the slice. A unit handed over outside a slice is a slice of
    // its own. The acknowledgements wait for one WAL sync: asked for at once,
    // or with `moreComing` (more units at hand) once those are stored too or
    // the first has waited AckSyncDelayMs.
    void flushIntake(bool moreComing = false);
    static constexpr int AckSyncDelayMs = 100;
    // The rebuilt unit (header and body) when the piece completes a split
    // unit that passes its checks; empty otherwise.
    QByteArray onReceiveSplitedPDU(const ZantoSplitedPDU &pdu);
    void onReceiveMessagePDU(ZantoMessagePDU &pdu);
    // A chat unit that cannot be read: acknowledged as failed.
    void onReceiveUnreadableMessage(const QByteArray &sequence);
    // Asks for the WAL sync that the acknowledgements gathered so far wait for.
    void syncUnacknowledged();
    // Conversation-list preview of a message body; null for kinds without one.
    static QString getLastMsg(const QJsonObject &body);
    // Whether the commit of a received slice is under way (inspection).
    bool intakeCommitting() const;
    // Reassembly state (inspection).
    qint32 lastSplitedPDUIndex() const;
    qsizetype splitedBodySize() const;
    // The largest original unit a split may announce.
    static constexpr qint32 MaxSplitedLength = 4 * 1024 * 1024;

    // ------------------------------------------------------------ receipt
    void addSession(const ZantoSessionDataPtr &session, const ZantoChatListDataPtr &chatListData,
                    const QStringList &msgTagList, const QString &msgId, const QString &sendName, const QString &title,
                    const QJsonObject &extJson, bool saveToDatabase);
    void addChatList(const ZantoChatListDataPtr &chatListData);
    void playMsgSound(qint32 type);
    void notifyToWindow(const QString &title, const QString &noticeMessage, bool forceLocalNotice,
                        const QVariantMap &userInfo);
    void createLocalNotification(const QString &alertTitle, const QString &alertBody, const QVariantMap &userInfo);

    // ------------------------------------------------------------ sending
    // Units of this many encoded bytes or more travel as split pieces.
    static constexpr qint32 SplitedSize = 15 * 1024;
    // A chat unit, kept until the server acknowledges it. False when not
    // logged in or when the unit could not be written: the message failed.
    bool sendSocketJsonPDU(const std::shared_ptr<ZantoBaseJsonPDU> &pdu);
    bool sendPDU(const std::shared_ptr<ZantoBasePDU> &pdu, bool needBackup);
    bool sendPDU(const std::shared_ptr<ZantoBasePDU> &pdu, bool needBackup, const QString &toUserName);
    // Whether the session is logged in (not the TCP state).
    bool isConnected() const;
    void addBackupPdu(const std::shared_ptr<ZantoBasePDU> &pdu);
    std::shared_ptr<ZantoBasePDU> deleteBackupPdu(const ZantoBasePDU &resPdu);
    bool sendSplitedPDU(const std::shared_ptr<ZantoBasePDU> &pdu, qint32 splitedSize, const QString &toUserName);
    void onReceiveMessageResPDU(ZantoMessageResPDU &pdu);
    // Units waiting for their acknowledgement (inspection).
    qsizetype pendingAckCount() const { return m_needRecvRespPDUDict.size(); }

    // --------------------------------------------- push and host callbacks
    bool registerDeviceToken(const QString &deviceToken, const QString &error);
    void bindPushInfo(const QString &qevUserId);
    void unbindPushInfo(const QString &qevUserId);
    void updateUnreads(qint64 unreads);
    void registerNotification();
    void unRegisterNotification();
    void onReceiveSessionChangedNotification(const ZantoPlatform::Notification &notification);
    void messageNumChange(const QString &sessionId);
    void onReceiveChatListChangedNotification(const ZantoPlatform::Notification &notification);
    void onReceiveAssistantNotification(const ZantoPlatform::Notification &notification);
    // Every session of the user to the host.
    void asyncUpdateMessageData();
    // The host's answer to an inner action: accepted and ignored.
    void innerActionClickCallback(qint64 actionType, const QVariantMap &actionPrama);
    // The host screen in which a page of the component is embedded; while
    // one is set, content changes are reported to the host.
    QObject *fromViewController() const { return m_fromViewController.data(); }
    void setFromViewController(QObject *controller) { m_fromViewController = controller; }

    // ---------------------------------------------------------- link taps
    void onRecieveClickLinkNotification(const ZantoPlatform::Notification &notification);
    // The answer of a link's choice sheet (tag 100 e-mail, 101 phone; button
    // 0 the action, any other the cancel button).
    void actionSheet(qint64 tag, qint64 buttonIndex, const QVariantMap &linkInfo);

    // -------------------------------------------------------- page openers
    // The screens come from the screen layer (ZantoPageOpeners, registered in
    // ZantoSessionUiHooks); without it each call logs and opens nothing.
    // Screens given to be shown are adopted on every path.
    using ViewController = ZantoPlatform::ViewController;
    void handleRemoteNotification(const QVariantMap &userInfo, ViewController *from, bool toast);
    ViewController *getMessagePageView(ViewController *host, const QString &sessionTitle, qint64 sessionType,
                                       const QString &sessionTypeId, double viewHeight);
    ViewController *refreshMessagePageView(ViewController *host, qint64 sessionType);
    void gotoMessagePage(ViewController *screen, const QString &sessionTitle, qint64 sessionType,
                         const QString &sessionTypeId);
    // By host user id with the session's map type (presented), with a given
    // map type (pushed), or the common body of both.
    void gotoSingleChatPageToAppUserId(ViewController *screen, const QString &toAppUserId,
                                       const QString &toNickName, const QString &logoUrl);
    void gotoSingleChatPageMapType(ViewController *screen, const QString &mapType, const QString &toAppUserId,
                                   const QString &toNickName, const QString &logoUrl);
    void gotoSingleChatPageMapType(ViewController *screen, const QString &mapType, const QString &toAppUserId,
                                   const QString &toNickName, const QString &logoUrl, bool present);
    void gotoSingleChatPageToQevUserId(ViewController *screen, const QString &toQevUserId,
                                       const QString &toNickName, const QString &logoUrl);
    void gotoSingleChatPageToQevUserId(ViewController *screen, const QString &toQevUserId,
                                       const QString &toNickName, const QString &logoUrl, bool present);
    void gotoChatPage(ViewController *screen, ViewController *chatScreen);
    void gotoGroupChatPageAppGroupId(ViewController *screen, const QString &appGroupId, qint64 appGroupType,
                                     const QString &groupName, const QString &logoUrl);
    void gotoGroupChatPageMapType(ViewController *screen, const QString &mapType, const QString &appGroupId,
                                  qint64 appGroupType, const QString &groupName, const QString &logoUrl);
    void gotoGroupChatPageMapType(ViewController *screen, const QString &mapType, const QString &appGroupId,
                                  qint64 appGroupType, const QString &groupName, const QString &logoUrl,
                                  bool present);
    void gotoGroupChatPageQevGroupId(ViewController *screen, const QString &qevGroupId, const QString &groupName,
                                     const QString &logoUrl);
    void gotoGroupChatPageQevGroupId(ViewController *screen, const QString &qevGroupId, const QString &groupName,
                                     const QString &logoUrl, bool present);
    ViewController *getNavController(ViewController *root);
    void presentViewController(ViewController *toShow);
    void presentViewController(ViewController *screen, ViewController *toShow);
    bool popViewController(ViewController *screen);
    void dismissViewController(ViewController *screen, bool animated);
    void gotoWebviewPage(ViewController *screen, const QString &linkUrl, const QVariantMap &params);
    void gotoWebviewPage(ViewController *screen, const QString &linkUrl, const QVariantMap &params,
                         const QVariantMap &headParams);
    void initAppInfo(ViewController *screen);
    void gotoLogPage(ViewController *screen);
    // What initAppInfo recorded (written by the screen layer).
    void setNavigationBarHidden(bool hidden) { m_navigationBarHidden = hidden; }
    void setStatusBarStyle(qint64 style) { m_statusBarStyle = style; }

private:
    class SessionState;
    ZantoRecallOutcome applyRecall(const ZantoChatListDataPtr &row, const QJsonObject &extJson);
    void updateSessions(const ZantoSessionDataPtr &session, const ZantoChatListDataPtr &chatListData,
                        const QStringList &msgTagList, const QString &msgId, const QString &sendName,
                        const QString &title, const QJsonObject &extJson, bool saveToDatabase,
                        const ZantoRecallOutcome &recall);
    // Whether the acknowledgement went out on the connection.
    bool acknowledgeReceived(const ZantoReceivedItem &item);
    // false when the store failed under it: the slice stops and rolls back.
    bool processReceived(const ZantoReceivedItem &item, QHash<QString, bool> &knownTags,
                         const std::function<bool()> &storeFailed);
    void updateAfterChannelList();
    // After the commit of a slice flushIntake() began: its notices and
    // acknowledgements (or the failure), then what gathered meanwhile.
    void finishIntake(ZantoIntakeCommit &slice, bool committed);
    // The writer a slice waited for was let go: the slice is stored now.
    void writerFree();
    // After a slice's commit or its wait for the writer: what gathered
    // meanwhile is stored, and the connection delivers again once nothing
    // is being committed.
    void continueIntake(bool moreComing);
    // The acknowledgements of `items` stored for `user` (received on the
    // connection of `login`), sent once the WAL of `queue` that holds them
    // is synced, while `user` is still the one logged in.
    void acknowledgeAfterSync(std::vector<ZantoReceivedItem> &items, const std::shared_ptr<ZantoDatabaseQueue> &queue,
                              const QString &user, quint64 login, bool moreComing);
    // Posted now, or once at the end of the slice whose updates are running.
    void postIntakeNotice(QLatin1StringView name, const QVariant &object = QVariant());
    void postIntakeNotices(const ZantoIntakeNotices &notices);
    void alert(const QString &title, const QString &message, const QVariantMap &userInfo);

    void setUpSession(const ZantoTesvoTimings &timings);
    // The host logged out or logs in as someone else: the component's
    // screens close and the lists forget the user.
    void postUserLogout(const QString &qevUserId);
    // The session ended (logout, another user, a refused login, a quit):
    // the windows opened for the user close.
    void closeUserWindows();
    // An identifier mapping's failure (the request's result), told to the host.
    void reportMappingFailure(const QVariantMap &result, bool answered, const QString &notFoundText);
    void resetSplitedState();
    void failPendingSends();

    void setQevUserId(const QString &qevUserId);
    void setHeadIcon(const QString &headIcon);
    // The channels of a received message's tags (ZantoChannelDataMng::
    // getMyAllChannels), kept until a channel or tag link is written.
    std::optional<ZantoChannelDataList> channelsOfTags(const QStringList &tags);

    bool m_inited = false;
    QString m_deviceToken;
    ZantoHostCallbacks *m_host = nullptr; // child
    QString m_pushVersion;
    QString m_mapType;
    QString m_sdkVersion;
    QString m_uniqueId;
    ZantoParamConfig m_pramaConfig;
    QString m_nickName;
    bool m_enableSocket = false;
    bool m_navigationBarHidden = false;
    qint64 m_statusBarStyle = 0;
    QVariantMap m_singleChatRoleDict;
    QHash<QString, bool> m_chatSilentDict;
    QHash<QString, QDateTime> m_chatTopDict;
    QVariantMap m_groupRoleNameDict;
    bool m_logined = false;
    bool m_isActive = false;
    bool m_checkAlive = false;
    bool m_isKickout = false;

    // Acknowledgement table: sequence of a sent unit -> what waits for it.
    QHash<QString, std::shared_ptr<ZantoPDUHistoryItem>> m_needRecvRespPDUDict;
    // Reassembly of a split unit.
    std::unique_ptr<ZantoSplitedReassembly> m_splited;

    std::unique_ptr<ZantoIntakeSlice> m_intake;
    std::unique_ptr<SessionState> m_sessionState; // what the socket client reads
    std::unique_ptr<ZantoTesvoClient> m_tesvoClient;
    QPointer<QObject> m_fromViewController;
    quint64 m_startupGeneration = 0;   // a configuration answer of an older start-up is dropped
    // Initialise calls not yet answered by a start-up that succeeded (or
    // was refused): each hears initSDKSuccess once it does.
    int m_initCallsWaiting = 0;
    // Of those, the calls that have heard nothing yet: a failed attempt
    // answers each of them (and at least once).
    int m_initCallsUnanswered = 0;
    bool m_configRequestRunning = false;
    bool m_enablePush = true;
    bool m_loggedOut = false;
    // The host heard of a conversation-list change in this turn of the event
    // loop: the other parts posting the same change tell it nothing more.
    bool m_listChangeTold = false;
    // A connection started by a login request and no login answer yet: a
    // message server out of reach is told to the host once per request.
    bool m_loginPending = false;
    bool m_loginUnreachableTold = false;
    // The host heard the store cannot write its file, and no commit worked
    // since.
    bool m_storeReadOnlyTold = false;

    // What the host was last told per session type id by an unread report
    // that a change notice started: the same again is no change.
    struct ToldSession
    {
        qint64 newMsgNum = 0;
        QString lastMsg;
        QDateTime lastMsgTime;
        bool operator==(const ToldSession &) const = default;
    };
    QHash<QString, ToldSession> m_toldSessions;

    // The session row a received message has just written, while the change
    // notice for it is delivered: the unread report takes it instead of
    // reading the row back, as long as no other write of the table came
    // between (`writeCount`, ZantoSessionDataMng::writeCount()).
    struct WrittenSession
    {
        ZantoSessionDataPtr row;
        quint64 writeCount = 0;
    };
    WrittenSession m_writtenSession;

    // channelsOfTags(): answers by user and tag list, valid while the writes
    // of the channel and tag link tables (and the store connections) stay as
    // counted in `stamp`.
    struct ChannelsOfTags
    {
        quint64 stamp = 0;
        QHash<QString, ZantoChannelDataList> answers;
    };
    ChannelsOfTags m_channelsOfTags;
};
