/*
 * Works out the name and avatar each message row shows and looks up unknown group senders on the
 * platform. nameOf applies the rule to one message; nameSender writes its result into the record.
 * idsToLookUp gathers the senders a look-up needs, and lookUp passes them to the shared HTTP
 * utility. The callback is dropped when the screen has moved on.
 */
#include "Messages/Names/ZantoSenderNames.h"

#include "Network/ZantoHttpRequestUtil.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isTip(const ZantoChatMsgData &message)
{
    return message.msgType == ZantoMsgType::Tip || message.msgType == ZantoMsgType::TimeRow;
}

} // namespace

ZantoSenderName ZantoSenderNames::nameOf(const ZantoChatMsgData &message, bool isGroup, const QString &ownName,
                                         const QString &peerName, const Users &users)
{
    if (isTip(message))
        return {};
    // The own case comes before the one-to-one case, so an own message never takes the peer's
    // name.
    if (message.isSender)
        return {ownName.isEmpty() ? u"我"_s : ownName, QString(), false};
    if (!isGroup && !peerName.isEmpty())
        return {peerName, QString(), false};
    // Only a member with a non-empty platform nickname counts as known. A member listed with an
    // empty nickname falls through to the stored name or the id.
    if (isGroup) {
        const auto it = users.constFind(message.senderQevUserId);
        if (it != users.cend() && !it->nickName.isEmpty())
            return {it->nickName, it->headIcon, true};
    }
    return {message.senderNickName.isEmpty() ? message.senderQevUserId : message.senderNickName, QString(), false};
}

bool ZantoSenderNames::nameSender(ZantoChatMsgData &message, const QString &ownName,
                                  const std::optional<Users> &users, const QString &peerName)
{
    if (isTip(message))
        return false;
    // Whether `users` holds a value decides group or one-to-one. value_or gives nameOf an empty
    // map when there is none.
    const ZantoSenderName sender = nameOf(message, users.has_value(), ownName, peerName, users.value_or(Users()));
    if (message.isSender) {
        // A quote of an own message names its sender as the user is known.
        message.senderNickName = ownName;
        return false;
    }
    if (sender.known) {
        message.senderNickName = sender.name;
        message.headUrl = sender.headUrl;
        return true;
    }
    // Only a one-to-one row with a peer name overwrites the stored name. A group row with an
    // unknown sender keeps what was stored.
    if (!users && !peerName.isEmpty())
        message.senderNickName = sender.name;
    return false;
}

QStringList ZantoSenderNames::idsToLookUp(const ZantoChatMsgDataList &messages)
{
    QStringList ids;
    QSet<QString> seen;
    for (const ZantoChatMsgDataPtr &m : messages) {
        // Skips null entries, tips, time rows, own messages, empty ids and ids already taken.
        if (!m || isTip(*m) || m->isSender || m->senderQevUserId.isEmpty() || seen.contains(m->senderQevUserId))
            continue;
        seen.insert(m->senderQevUserId);
        ids.append(m->senderQevUserId);
    }
    ids.sort();
    return ids;
}

void ZantoSenderNames::lookUp(const ZantoChatMsgDataList &messages, QObject *context, const quint64 *generation,
                              std::function<void(const Users &users)> named)
{
    const QPointer<QObject> guard(context);
    // Snapshot of the counter at request time, compared again when the answer comes.
    const quint64 asked = generation ? *generation : 0;
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getQEVUserList(
        idsToLookUp(messages), false, [guard, generation, asked, named = std::move(named)](const Users &users) {
            // The guard is tested first, so `generation`, which `context` owns, is read only while
            // `context` still exists.
            if (!guard || (generation && *generation != asked))
                return;
            named(users);
        });
}
