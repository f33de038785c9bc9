// What the component takes from the platform's JSON answers: the system
// configuration, the channel list, groups and their members, the history,
// users and address books, and the quoted message of a server message. The
// answer is parsed and merged with its "data" as the request core does,
// then handed to the reader the first byte picks. Bad entries are dropped
// with a log line; what is kept holds what its readers rely on.
//
// The input: byte 0 picks the reader, the rest is the answer's body.

#include "Core/ZantoExtChatMsgData.h"
#include "Core/ZantoParamConfig.h"
#include "Core/ZantoRuntimeState.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/internal/ZantoJsonReplySerializer.h"
#include "Pages/ZantoAddressData.h"
#include "Pages/ZantoHistoryMessage.h"

#include <QtCore/QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QVariantList listOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

bool emptyOrWeb(const QString &path)
{
    return path.isEmpty() || path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

const QString kOwner = QStringLiteral("qev1001");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The log sink would write files: its lines are not what is checked.
    ZantoRuntimeState::setEnableLog(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const ZantoJsonReplySerializer::Result parsed = ZantoJsonReplySerializer::parse(body, QByteArrayLiteral("utf-8"));
    if (parsed.error.isError() || !parsed.value.isObject())
        return 0;
    const QVariantMap result = ZantoHttpUtil::resultOfAnswer(parsed.value.toObject());

    switch (data[0] % 7) {
    case 0: {
        ZantoParamConfig config;
        config.applySystemConfig(result);
        break;
    }
    case 1: {
        const QVariantList list = listOf(result.value(QStringLiteral("channelList")));
        const ZantoHttpRequestUtil::ChannelList channels = ZantoHttpRequestUtil::parseChannelList(list, kOwner);
        check(channels.channels.size() <= list.size());
        check(channels.tags.size() == channels.links.size());
        for (const ZantoTagData &tag : channels.tags)
            check(!tag.tagCode.isEmpty());
        for (const ZantoChannelData &channel : channels.channels)
            check(channel.userId == kOwner);
        break;
    }
    case 2: {
        const ZantoGroupDataPtr group = ZantoHttpRequestUtil::packGroupItem(result);
        check(group != nullptr);
        const QVariant memberList = result.value(QStringLiteral("memberList"));
        const ZantoGroupMemberDataList members = ZantoHttpRequestUtil::parseMemberList(memberList);
        check(members.size() <= listOf(memberList).size());
        const QVariantMap rights =
            ZantoHttpRequestUtil::getGroupAuth(group->groupId, listOf(result.value(QStringLiteral("authorityList"))));
        for (auto it = rights.cbegin(); it != rights.cend(); ++it)
            check(it.value().typeId() == QMetaType::Bool);
        break;
    }
    case 3:
    case 4: {
        const bool group = data[0] % 7 == 4;
        for (const QVariant &item : listOf(result.value(QStringLiteral("msgList")))) {
            const ZantoChatMsgDataPtr message = ZantoHistoryMessage::fromServer(item, group, kOwner);
            if (!message)
                continue;
            check(!message->msgId.isEmpty() && message->msgTime.isValid() && !message->msgText.isNull());
            check(emptyOrWeb(message->pic) && emptyOrWeb(message->sound) && emptyOrWeb(message->docUrl));
        }
        // The quote a server message makes, read back as a quote.
        const QString quote = ZantoHttpRequestUtil::getExtChatMsgJsonStrByHttp(result);
        if (!quote.isNull())
            check(ZantoExtChatMsgData::parseContentJsonStr(quote) != nullptr);
        break;
    }
    case 5: {
        const QVariantList list = listOf(result.value(QStringLiteral("userList")));
        const ZantoQEVUserDataList users = ZantoHttpRequestUtil::parseUserList(list, kOwner, QDateTime());
        check(users.size() <= list.size());
        for (const ZantoQEVUserData &user : users)
            check(!user.qevUserId.isEmpty() && user.userId == kOwner);
        break;
    }
    default: {
        for (const QVariant &entry : listOf(result.value(QStringLiteral("addressBooks")))) {
            const std::optional<ZantoAddressData> address = ZantoAddressData::fromEntry(entry, kOwner);
            if (address)
                address->ownedBook();
        }
        break;
    }
    }
    return 0;
}
