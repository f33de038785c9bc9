/*
 * Reads the fields of a received chat message out of its JSON body through the base's text,
 * integer and parameter-dictionary lookups; each accessor does one lookup and keeps nothing.
 */
#include "Engine/ZantoMessagePDU.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>

using namespace Qt::Literals::StringLiterals;

ZantoMessagePDU::ZantoMessagePDU()
{
    setM_Cmd(ZantoTesvoCommandMessage);
}

QString ZantoMessagePDU::msgId()
{
    return textValue(u"msgId"_s);
}

QString ZantoMessagePDU::sendObjId()
{
    return textValue(u"sendObjId"_s);
}

qint64 ZantoMessagePDU::sendObjType()
{
    return integerValue(u"sendObjType"_s);
}

QString ZantoMessagePDU::sendName()
{
    return textValue(u"sendName"_s);
}

qint64 ZantoMessagePDU::sendTime()
{
    return integerValue(u"sendTime"_s);
}

QString ZantoMessagePDU::fromAppMoule()
{
    return textValue(u"fromAppMoule"_s);
}

QString ZantoMessagePDU::fromApp()
{
    return textValue(u"fromApp"_s);
}

QString ZantoMessagePDU::externalMsgId()
{
    return textValue(u"externalMsgId"_s);
}

QString ZantoMessagePDU::receiveId()
{
    return textValue(u"receiveId"_s);
}

QJsonObject ZantoMessagePDU::extJson()
{
    // No body, or an extJson that is not an object, gives an empty object.
    const std::optional<QJsonObject> dict = getParamDict();
    return dict ? dict->value(u"extJson"_s).toObject() : QJsonObject();
}

QStringList ZantoMessagePDU::tagList()
{
    QStringList tags;
    const std::optional<QJsonObject> dict = getParamDict();
    if (!dict)
        return tags;
    const QJsonArray array = dict->value(u"tagList"_s).toArray();
    // Strings are kept as they are and numbers become decimal text (12 gives "12", while
    // QJsonValue::toInteger turns a non-integral number such as 1.5 into "0"); booleans, nulls,
    // arrays and objects are dropped.
    for (const QJsonValue &value : array) {
        if (value.isString())
            tags.append(value.toString());
        else if (value.isDouble())
            tags.append(QString::number(value.toInteger()));
    }
    return tags;
}

qint64 ZantoMessagePDU::inDatabase()
{
    return integerValue(u"inDatabase"_s);
}
