/*
 * Builds the acknowledgement body for a received message, writing the JSON by hand when the texts
 * allow it and through QJsonObject otherwise.
 */
#include "Engine/ZantoMessageResPDU.h"

#include "Core/ZantoStringUtil.h"

#include <QtCore/QJsonObject>

using namespace Qt::Literals::StringLiterals;

ZantoMessageResPDU::ZantoMessageResPDU()
{
    setM_Cmd(ZantoTesvoCommandMessageResp);
}

void ZantoMessageResPDU::setAcknowledgement(const QString &msgId, bool success, const QString &tag)
{
    // One for every received message: written directly, in the compact
    // writer's key order, unless a text needs escaping.
    QByteArray json;
    json.reserve(64 + msgId.size() + tag.size());
    json.append(R"({"callBack":"1","msgId":)");
    // When msgId cannot be written plainly, the partly written buffer is dropped and the
    // QJsonObject path below writes the whole body.
    bool plain = ZantoStringUtil::appendPlainJSONString(json, msgId);
    if (plain) {
        json.append(success ? R"(,"success":"1")" : R"(,"success":"0")");
        // An empty tag leaves the key out on both paths.
        if (!tag.isEmpty()) {
            json.append(R"(,"tag":)");
            plain = ZantoStringUtil::appendPlainJSONString(json, tag);
        }
    }
    if (plain) {
        json.append('}');
        setParamJson(json);
        return;
    }
    // QJsonObject orders its keys alphabetically, so this path yields the same key order as the
    // direct writer.
    QJsonObject body{{u"msgId"_s, msgId}, {u"callBack"_s, u"1"_s}, {u"success"_s, success ? u"1"_s : u"0"_s}};
    if (!tag.isEmpty())
        body.insert(u"tag"_s, tag);
    setParamdict(body);
}
