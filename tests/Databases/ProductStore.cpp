/*
 * Builds a store, once per message count in the test process, written the way the product writes
 * it, then hands out copies of it. built() points the data root at a temporary folder and writes
 * conversations, batched received messages and drafts through the managers. It then waits for the
 * search indexer, closes every connection and waits for the WAL to be gone before caching the
 * path. freshCopy() copies that file to where the caller wants it, and the data root is switched
 * and restored around each build.
 */
#include "ProductStore.h"

#include "support/TestSupport.h"

#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatDraftDataMng.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Messages per insertReceivedMessages call: 1200 messages go in as 500, 500 and 200.
constexpr int kBatch = 500;
constexpr qint64 kFirstSecond = 1767225600;

// Message n lands in conversation n mod kConversations, so n = 53 goes to "c-3" from "u-peer-3".
// Its send time is kFirstSecond + n, rising with n.
ZantoMessageDataPtr received(int n)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->userType = 1;
    m->msgId = u"m-%1"_s.arg(n);
    m->chatId = u"c-%1"_s.arg(n % ProductStore::kConversations);
    m->sendObjId = u"u-peer-%1"_s.arg(n % ProductStore::kConversations);
    m->sendObjType = 2;
    m->sendName = u"Peer"_s;
    m->sendTime = QDateTime::fromSecsSinceEpoch(kFirstSecond + n, Qt::UTC);
    m->fromAppMoule = u"chat"_s;
    m->fromApp = u"ZantoSDK"_s;
    m->externalMsgId = u"seq-"_s + m->msgId;
    m->receiveId = m->userId;
    // Bodies of different lengths, as conversations have.
    const QString text = u"message %1 "_s.arg(n) + u"word "_s.repeated(n % 23);
    m->extJson = uR"({"msgType":1,"msgText":"%1","title":"Peer:%1","fromUserType":2})"_s.arg(text);
    m->inDatabase = 1;
    m->tagList = uR"(["qevSingleChat"])"_s;
    m->status = 1;
    return m;
}

bool write(int messages)
{
    const QString user = ZantoRuntimeState::qevUserId();
    if (!ZantoDatabaseUtil::shareDatabaseUtil())
        return false;
    for (int c = 0; c < ProductStore::kConversations; ++c) {
        auto chat = std::make_shared<ZantoChatListData>();
        chat->qevUserId = user;
        chat->userType = 1;
        chat->sessionType = 5;
        chat->chatId = u"c-%1"_s.arg(c);
        chat->tagCode = u"qevSingleChat"_s;
        chat->chatTitle = u"Conversation %1"_s.arg(c);
        chat->orderTime = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        // The conversations exist before any message is inserted.
        if (!ZantoChatListDataMng::sharedChatListDataMng()->addChatList(chat))
            return false;
    }
    for (int first = 0; first < messages; first += kBatch) {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int n = first; n < std::min(messages, first + kBatch); ++n)
            batch.append({received(n), {u"qevSingleChat"_s}});
        if (!ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch))
            return false;
    }
    // Even conversations only, which gives kDrafts drafts; each draft's time comes after every
    // message's.
    for (int c = 0; c < ProductStore::kConversations; c += 2) {
        ZantoChatDraft draft;
        draft.chatId = u"c-%1"_s.arg(c);
        draft.draft = u"not sent yet %1"_s.arg(c);
        draft.draftTime = QDateTime::fromSecsSinceEpoch(kFirstSecond + messages + c, Qt::UTC);
        if (!ZantoChatDraftDataMng::sharedChatDraftDataMng()->saveDraft(user, draft))
            return false;
    }
    // The search index built and merged, as a store that ran a while has it.
    return waitUntil(
        [] { return !ZantoMessageSearchIndexer::isRunning() && !ZantoMessageSearchIndexer::isMerging(); }, 120000);
}

// Closes every connection to the current root's file, the start-up's
// background check included.
void closeAll()
{
    // Waiting on the pool after the reset lets background work that still holds the file finish.
    ZantoDatabaseUtil::resetConnections();
    QThreadPool::globalInstance()->waitForDone();
}

// The built store of `messages` messages, empty when it could not be built.
QString built(int messages)
{
    // Static, so a store built once serves every later call in the process; QTemporaryDir removes
    // the folder at exit.
    static QTemporaryDir cache; // removed at exit
    static QHash<int, QString> stores;
    if (const auto it = stores.constFind(messages); it != stores.constEnd())
        return *it;
    if (!cache.isValid())
        return {};
    // The caller's root is saved and put back, so building leaves its setting as it was.
    const QString saved = ZantoPlatform::DataRoot::path();
    const QString root = cache.filePath(QString::number(messages));
    QDir().mkpath(root);
    closeAll();
    ZantoPlatform::DataRoot::setPath(root);
    const bool written = write(messages);
    // Read while the build root is still current, since the default path follows it.
    const QString path = ZantoDatabaseQueue::defaultPath();
    closeAll();
    ZantoPlatform::DataRoot::setPath(saved);
    // Closed normally: the last connection folded the WAL in (the checkpoint
    // thread's may close a moment after the others on a loaded machine).
    if (!written || !waitUntil([&] { return !QFileInfo::exists(path + u"-wal"_s); }, 60000))
        return {};
    // Only stores that were written and closed with no WAL are cached; a size that failed is tried
    // again on the next call.
    stores.insert(messages, path);
    return path;
}

} // namespace

QString ProductStore::freshCopy(int messages, const QString &path)
{
    const QString from = built(messages);
    if (from.isEmpty())
        return {};
    closeAll();
    // A WAL or shared-memory file left there by an older store would otherwise be applied over the
    // copy.
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(path + suffix);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !QFile::copy(from, path))
        return {};
    // Owner read and write, so the copy can be opened for writing whatever permissions the copy
    // carried.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}
