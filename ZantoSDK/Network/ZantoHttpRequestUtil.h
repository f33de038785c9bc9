#pragma once

#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoGroupRecords.h"
#include "Core/ZantoMessageRecords.h"
#include "Network/ZantoHttpRequesItem.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

using ZantoQEVUserDict = QMap<QString, ZantoQEVUserData>; // platform user id -> record

// The platform's open-API calls whose answers several parts share, and what
// they bring back: the notice channels with their tags, the platform users
// (with the host's user ids), the cloud upload token, quoted group messages,
// and the group data (information, rights, members, mute state).
//
// GUI thread only (the channel list is parsed and stored on a worker
// thread, its completion called back on the GUI thread). Every completion
// runs exactly once, on every path.
class ZantoBackgroundWrite;

class ZantoHttpRequestUtil : public QObject
{
    Q_OBJECT

public:
    using VoidComplete = std::function<void()>;
    using TokenComplete = std::function<void(bool success, const QString &tokenOrMessage)>;
    using UsersComplete = std::function<void(const ZantoQEVUserDict &users)>;
    using ServerUsersComplete = std::function<void(const std::optional<ZantoQEVUserDict> &users)>;
    using GroupMsgComplete = std::function<void(const std::optional<QMap<QString, QString>> &msgIdToJson)>;
    using AuthComplete = std::function<void(const std::optional<QVariantMap> &rights)>;
    using MembersComplete = std::function<void(const std::optional<ZantoGroupMemberDataList> &members)>;
    using ForbiddenComplete = std::function<void(const ZantoHttpRequesItemPtr &item)>;
    using GroupInfoComplete = std::function<void(bool success, const ZantoGroupDataPtr &group, bool dismissed)>;

    explicit ZantoHttpRequestUtil(QObject *parent = nullptr);
    ~ZantoHttpRequestUtil() override;

    static ZantoHttpRequestUtil *sharedHttpRequestUtil();

    // ---- platform users
    // Records for the ids, from the memory cache and the store first; only
    // the missing ones are asked of the server. Never nil: a failed download
    // answers the cached part.
    void getQEVUserList(const QStringList &qevUserIds, bool needLoading, UsersComplete complete);
    // The server request behind it; nullopt on failure.
    void getQEVUserToServer(const QStringList &qevUserIds, bool needLoading, ServerUsersComplete complete);

    // ---- group data
    // Rights of the current user (right name -> bool); a null group id means
    // a single chat. nullopt on failure.
    void getGroupAuthConfig(const QString &groupId, AuthComplete complete);
    static QVariantMap getSigleChatAuth();
    static QVariantMap getGroupAuth(const QString &groupId, const QVariantList &authorityList);
    static QString getAuthKeyByAuthCode(const QString &authCode);
    void getGroupMembers(const QString &groupId, bool needLoading, MembersComplete complete);
    static ZantoGroupMemberDataList parseMemberList(const QVariant &memberList);
    static ZantoGroupMemberDataPtr getGroupMember(const QVariantMap &member);
    void clearCacheGroupForbiddenItem(const QString &groupId);
    // The cached item is the one the member screen edits; null on failure.
    void getGroupForbiddenDict(const QString &groupId, bool needLoading, ForbiddenComplete complete);

    // ---- quoted group messages: message id -> quoted-message JSON text
    void getGroupMsgById(const QString &groupId, qint64 userType, const QStringList &msgIds, const QString &userId,
                         bool needLoading, GroupMsgComplete complete);

    QHash<QString, ZantoHttpRequesItemPtr> &forbiddenDict();
    void setForbiddenDict(const QHash<QString, ZantoHttpRequesItemPtr> &dict);

    static QString getExtChatMsgJsonStrByHttp(const QVariantMap &message);
    static QString getExtChatMsgJsonStrByLocal(const ZantoChatMsgDataPtr &message);

    // Memory cache of platform users; nullopt until first used.
    const std::optional<ZantoQEVUserDict> &qevUserLocalDict() const { return m_qevUserLocalDict; }
    void setQevUserLocalDict(const std::optional<ZantoQEVUserDict> &dict);

    // ---- class methods
    // Refreshes the channel list. `timeout` in seconds ("5" when empty).
    // The block runs on every outcome (changed, unchanged, emptied, failed,
    // answered after another login), on the GUI thread after the stores
    // were written off it; refreshes asked for while one runs share its
    // answer.
    static void getChanelListTimeout(const QString &timeout, VoidComplete complete);
    // The channels of a channel-list answer's "channelList", their tags and
    // which channel holds which; entries that are no object and tags
    // without a code are dropped (a log line each).
    struct ChannelList
    {
        ZantoChannelDataList channels;
        ZantoTagDataList tags;
        QList<ZantoTagChannelData> links;
    };
    static ChannelList parseChannelList(const QVariantList &channelList, const QString &userId);
    // The users of a user-list answer's "userList", owned by `userId`;
    // entries without a "userId" are dropped (a log line each).
    static ZantoQEVUserDataList parseUserList(const QVariantList &userList, const QString &userId,
                                              const QDateTime &updateTime);
    static void getQiNiuTokenConfigComplete(TokenComplete complete);
    static void upQiNiuTokenComplete(TokenComplete complete);

    static void getGroupInfoToServer(const QString &groupId, bool needLoading, const QString &chatId,
                                     bool needNotification, GroupInfoComplete complete);
    static void adjustChange(const ZantoGroupDataPtr &previous, const ZantoGroupDataPtr &group, const QString &chatId);
    static ZantoGroupDataPtr packGroupItem(const QVariantMap &mpGroup);

    // Test seam: milliseconds since 1970 for the platform-user cache stamp.
    void setClock(std::function<qint64()> msecsSinceEpoch);

private:
    qint64 nowMsecs() const;
    void ensureUserCache();
    // What became of a channel-list answer, worked out off the GUI thread.
    struct ChannelListOutcome
    {
        bool answered = false; // the platform answered with success
        QString failure;       // its message otherwise
        bool unchanged = false;
        bool dropped = false;  // another user, or another store, by then
        bool changed = false;  // a non-empty list
        bool written = false;  // the tables hold it
        QString version;
    };
    static ChannelListOutcome storeChannelList(bool success, const QVariantMap &result, const QString &uid,
                                               const QString &stored, const ZantoBackgroundWrite &store);
    void channelListStored(const QString &uid, const ChannelListOutcome &outcome);

    std::optional<ZantoQEVUserDict> m_qevUserLocalDict;
    QString m_qevUserLocalOwner; // whose records the memory cache holds
    std::optional<QHash<QString, ZantoHttpRequesItemPtr>> m_forbiddenDict;
    QList<VoidComplete> m_channelWaiters;
    bool m_channelRequestRunning = false;
    std::function<qint64()> m_clock;
};
