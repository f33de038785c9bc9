// Message bodies read back from the store, and the emoji codes in them: a
// received message whose body, name and text come from the input is stored
// with its tag link, read back as the conversation screen reads it, and its
// texts go through the emoji conversions.
//
// Checks: what is read back is what was written (as UTF-8 can hold it);
// texts without "$" or "[" come out of the conversions unchanged; a code the
// table knows converts to its name and back to a code of that name.

#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Engine/ZantoFaceUtil.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void checkAt(bool condition, int line)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_store_readback: check at line %d failed\n", line);
        std::abort();
    }
}
#define check(condition) checkAt((condition), __LINE__)

struct Store
{
    Store()
    {
        ZantoPlatform::DataRoot::setPath(dir.path());
        ZantoRuntimeState::setEnableLog(false);
        ZantoRuntimeState::setQevUserId(QStringLiteral("fuzz"));
        path = dir.path() + QStringLiteral("/fuzz.sqlite");
        ZantoDatabaseUtil(path, QStringLiteral(":/schema")).createSqlite();
        messages = std::make_unique<ZantoMessageDataMng>(path);
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ZantoMessageDataMng> messages;
};

Store &store()
{
    static int argc = 1;
    static char name[] = "fuzz_store_readback";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Store s;
    return s;
}

QString asUtf8CanHold(const QString &text)
{
    return QString::fromUtf8(text.toUtf8());
}

void checkFaces(const QString &text)
{
    const ZantoFaceUtil *faces = ZantoFaceUtil::sharedFaceUtil();
    const QString names = faces->replaceFaceMsg(text);
    const QString codes = faces->replaceFaceName(text);
    if (!text.contains(u'$'))
        check(names == text);
    if (!text.contains(u'['))
        check(codes == text);
    (void)ZantoFaceUtil::getFaceFileName(text, 0);
    (void)faces->getFaceIconByFaceMsg(text);
    (void)faces->getFaceMsgByName(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    Store &s = store();
    // UTF-16 code units as they come (lone surrogates included), cut into
    // the body text and the sender's name at the first U+0001.
    const QString all(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
    const qsizetype cut = all.indexOf(QChar(1));
    const QString text = cut < 0 ? all : all.left(cut);
    const QString name = cut < 0 ? QString() : all.mid(cut + 1);

    QString body;
    if (data[0] & 1) {
        // A body as the platform sends one, the text in its fields.
        QJsonObject ext{{QStringLiteral("msgType"), int(data[0] >> 1) % 8},
                        {QStringLiteral("msgText"), text},
                        {QStringLiteral("title"), name + QStringLiteral(":") + text},
                        {QStringLiteral("pic"), text},
                        {QStringLiteral("picsTip"), name},
                        {QStringLiteral("duration"), text.size()},
                        {QStringLiteral("fileName"), name},
                        {QStringLiteral("isAtMessage"), int(data[0] >> 4) & 1},
                        {QStringLiteral("atIds"), name}};
        body = QString::fromUtf8(QJsonDocument(ext).toJson(QJsonDocument::Compact));
    } else {
        body = text; // whatever the store holds, JSON or not
    }

    static qint64 next = 0;
    auto message = std::make_shared<ZantoMessageData>();
    message->userId = QStringLiteral("fuzz");
    message->msgId = QStringLiteral("m%1").arg(++next);
    message->externalMsgId = message->msgId;
    message->chatId = QStringLiteral("chat");
    message->sendObjId = QStringLiteral("peer");
    message->sendName = name;
    message->extJson = body;
    message->tagList = QStringLiteral("[\"singleChat\"]");
    message->sendTime = QDateTime::fromMSecsSinceEpoch(1700000000000 + next, Qt::UTC);
    message->status = 1;
    const std::optional<QList<bool>> stored =
        s.messages->insertReceivedMessages({{message, {QStringLiteral("singleChat")}}});
    check(stored && stored->size() == 1 && stored->first());

    const std::optional<ZantoMessageDataList> rows = s.messages->getMessageByMsgId(message->msgId, 0);
    check(rows && rows->size() == 1);
    const ZantoMessageDataPtr back = rows->first();
    check(back->extJson == asUtf8CanHold(body));
    check(back->sendName == asUtf8CanHold(name));

    const ZantoChatMsgDataList records = s.messages->convertChatMsgData(*rows, false, 0);
    check(records.size() == 1);
    const ZantoChatMsgDataPtr record = records.first();
    checkFaces(record->msgText);
    checkFaces(record->senderNickName);
    checkFaces(text);
    (void)record->getLocalOrServerPath(record->pic);

    // Known codes convert to their names and back.
    const ZantoFaceUtil *faces = ZantoFaceUtil::sharedFaceUtil();
    if (!faces->faceMsgList().isEmpty()) {
        const QString code = faces->faceMsgList().at(qsizetype(data[0]) % faces->faceMsgList().size());
        const QString named = faces->replaceFaceMsg(code);
        check(named != code);
        // Back to a code of that name (two emoji share a name in the table).
        check(faces->replaceFaceMsg(faces->replaceFaceName(named)) == named);
    }

    s.messages->removeMyChatMessageByMsgId(message->msgId, 0);
    return 0;
}
