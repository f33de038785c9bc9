#pragma once

// What the session service gathers over one slice of received units: the
// messages to store in one transaction and acknowledge after its commit,
// and the notifications and host callbacks posted once for the slice.
#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoMessageRecords.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ZantoDatabaseQueue;

// What applying a recall to the stored message found (for the previews).
struct ZantoRecallOutcome
{
    QString changeLastMsg;
    QDateTime recalledTime;
    bool recalledWasAt = false;
};

// One received chat unit, as far as the intake got with it.
struct ZantoReceivedItem
{
    // The acknowledgement: the unit's header sequence, its message id and
    // first tag; `failed` answers "success":"0" (a unit that cannot be read).
    QByteArray sequence;
    QString msgId;
    QString tagCode;
    bool failed = false;

    // Stored with its tag links (null for a recall or an unreadable unit).
    ZantoMessageDataPtr message;
    bool duplicate = false;

    // The conversation and session update that follows (when `update`).
    bool update = false;
    bool isRecall = false;
    QString ownId;
    QStringList tagList;
    ZantoSessionDataPtr session;
    ZantoChatListDataPtr row;
    QString sendName;
    QString title;
    QJsonObject body;
};

// Notifications of a slice, posted once its writes are committed: the
// per-message ones in order, then each coalesced one once.
struct ZantoIntakeNotices
{
    std::vector<std::pair<QString, QVariant>> inOrder;
    QStringList sessionIds;     // index session changes, in first-seen order
    QStringList assistantTypes; // notice channel changes
    bool chatListChanged = false;
    bool receivedMessage = false;
    // The last alert of the slice: one sound and one notification at most.
    struct Alert
    {
        QString title;
        QString message;
        QVariantMap userInfo;
    };
    std::optional<Alert> alert;
};

// A slice whose transaction the store's commit thread commits: what runs
// once it is done.
struct ZantoIntakeCommit
{
    std::vector<ZantoReceivedItem> items;
    ZantoIntakeNotices notices;
    std::shared_ptr<ZantoDatabaseQueue> queue;
    size_t waitingBefore = 0; // the length of waitingForChannels before it
    // Who it was stored for, and on which login and store connections.
    QString user;
    quint64 login = 0;
    quint64 generation = 0;
};

struct ZantoIntakeSlice
{
    bool open = false; // between the connection's slice brackets
    std::vector<ZantoReceivedItem> items;
    // A slice's commit is under way: what comes meanwhile gathers in
    // `items` and is stored in one transaction once it is done, with the
    // last flush's word on whether more is at hand; a channel list that
    // came meanwhile is applied then too.
    bool committing = false;
    bool moreComing = false;
    // The slice in `items` waits, as `committing`, for the writer that
    // background work holds.
    bool waitingForWriter = false;
    bool channelListAfterCommit = false;
    // Acknowledgements of committed slices waiting for the WAL sync they
    // need, asked for once the units that came together are stored (or the
    // oldest has waited long enough): one sync for a burst, not one per
    // slice beside the writes of the next.
    std::shared_ptr<ZantoDatabaseQueue> unsyncedQueue;
    std::vector<std::function<void(bool)>> unsynced;
    QElapsedTimer unsyncedSince;
    bool unsyncedTimerArmed = false;
    // A unit the server delivers again after a dropped connection may still
    // have its first acknowledgement waiting for the sync, or that one went
    // out on the new connection only after the server sent the unit again:
    // either way it is acknowledged once. By sequence: those waiting, and
    // those that waited across the last login and were sent after it.
    QSet<QByteArray> acksWaiting;
    QSet<QByteArray> acksCarriedOver;
    quint64 login = 0; // counts the connection's logins
    ZantoIntakeNotices *notices = nullptr; // set while a slice's updates run
    // Messages of a tag no known channel holds, waiting for the channel list
    // (one refresh for all of them).
    std::vector<std::pair<ZantoReceivedItem, ZantoRecallOutcome>> waitingForChannels;
};
