#pragma once

// A session service of the test's own on a fresh store with a logged-in
// user and known channels, plus the units and notifications a test needs.

#include "support/TestSupport.h"

#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChannelDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Engine/ZantoSocketServer.h"
#include "Engine/ZantoTesvoHeader.h"
#include "Platform/ApplicationState.h"
#include "Platform/NotificationCenter.h"
#include "ProtocolBytes.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUuid>

#include <map>
#include <memory>

#include <sqlite3.h>

// A value of the current store read by a connection of the test's own.
inline qint64 storeScalar(const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(ZantoDatabaseQueue::defaultPath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                    ZantoSqlVfs::name());
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *stmt = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

class SessionTestCase : public ZantoTestCase
{
protected:
    static inline const QString kMe = QStringLiteral("me");

    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoDatabaseUtil::resetConnections();
        ZantoRuntimeState::setQevUserId(kMe);
        ZantoDatabaseUtil::shareDatabaseUtil();
        ZantoSessionUiHooks::reset();
        ZantoPlatform::ApplicationState::shared()->setState(ZantoPlatform::ApplicationState::State::Active);
        server = std::make_unique<ZantoSocketServer>();
    }

    void TearDown() override
    {
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(&m_owner);
        server.reset();
        ZantoSessionUiHooks::reset();
        ZantoDatabaseUtil::resetConnections();
        ZantoTestCase::TearDown();
    }

    // Channel `channelId` of code `code` holding `tags`, for the current user.
    static void addChannel(qint64 channelId, const QString &code, const QStringList &tags,
                           const QString &name = QStringLiteral("频道"))
    {
        ZantoChannelData channel;
        channel.userId = kMe;
        channel.channelId = channelId;
        channel.channelName = name;
        channel.displayOrder = channelId;
        channel.channelCode = code;
        ZantoChannelDataMng::shareChannelDataMng()->updateChannelTable(channel);
        for (const QString &tag : tags)
            ZantoTagChannelDataMng::shareTagChannelDataMng()->updateTagChannelTable({kMe, tag, channelId});
    }

    static void addChatChannel()
    {
        addChannel(1, QStringLiteral("5"), {QStringLiteral("singleChat"), QStringLiteral("qevSingleChat"),
                                            QStringLiteral("groupChat")},
                   QStringLiteral("消息"));
    }

    // A received chat unit's bytes, built from the wire tables.
    static QByteArray chatUnit(const QJsonObject &body, const QByteArray &sequence)
    {
        return wire::unit(ZantoTesvoCommandMessage,
                          wire::u8(0) + wire::jsonBody(QJsonDocument(body).toJson(QJsonDocument::Compact)), sequence);
    }

    static ZantoTesvoHeader headerOf(const QByteArray &unit)
    {
        ZantoTesvoHeader header;
        header.length = qint32(unit.size());
        header.version = 20;
        header.command = (quint32(quint8(unit[6])) << 24) | (quint32(quint8(unit[7])) << 16)
            | (quint32(quint8(unit[8])) << 8) | quint32(quint8(unit[9]));
        header.sequence = unit.mid(10, 16);
        return header;
    }

    // Hands the unit to the session as the socket client would; outside a
    // slice, until it is stored (or failed) and announced.
    void receive(const QByteArray &unit)
    {
        server->onReceive(unit, headerOf(unit), unit.mid(26));
        settle();
    }

    // Ends the slice as the socket client would, and waits as receive().
    void endSlice()
    {
        server->onReceiveSliceEnd();
        settle();
    }

    // Waits until no slice's commit is under way: each one's notices were
    // posted and its acknowledgements queued.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return !server || !server->intakeCommitting(); }, 60000));
    }

    QString receiveChat(const QJsonObject &body)
    {
        const QByteArray sequence = QUuid::createUuid().toRfc4122();
        QJsonObject withId = body;
        const QString id = withId.value(QStringLiteral("msgId")).toString();
        if (id.isEmpty())
            withId.insert(QStringLiteral("msgId"), QString::fromLatin1(sequence.toHex()));
        receive(chatUnit(withId, sequence));
        return withId.value(QStringLiteral("msgId")).toString();
    }

    // A body as the platform relays it; `ext` keys go over the defaults.
    static QJsonObject body(const QString &from, const QString &tag, const QJsonObject &ext = {},
                            qint64 sendTimeMs = 1767225600000)
    {
        QJsonObject e{{QStringLiteral("title"), from + QStringLiteral(":你好")},
                      {QStringLiteral("fromUserType"), 0},
                      {QStringLiteral("pType"), 0},
                      {QStringLiteral("msgType"), 1},
                      {QStringLiteral("msgText"), QStringLiteral("你好")}};
        for (auto it = ext.constBegin(); it != ext.constEnd(); ++it)
            e.insert(it.key(), it.value());
        return {{QStringLiteral("sendObjId"), from},
                {QStringLiteral("sendObjType"), 1},
                {QStringLiteral("sendName"), from},
                {QStringLiteral("sendTime"), double(sendTimeMs)},
                {QStringLiteral("fromAppMoule"), tag},
                {QStringLiteral("fromApp"), QStringLiteral("ZantoSDK")},
                {QStringLiteral("receiveId"), kMe},
                {QStringLiteral("extJson"), e},
                {QStringLiteral("tagList"), QJsonArray{tag}},
                {QStringLiteral("inDatabase"), 1}};
    }

    // Records the notifications of one name.
    QList<ZantoPlatform::Notification> &watch(const QString &name)
    {
        QList<ZantoPlatform::Notification> &list = m_seen[name];
        ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            name, &m_owner, [this, name](const ZantoPlatform::Notification &n) { m_seen[name].append(n); });
        return list;
    }

    std::unique_ptr<ZantoSocketServer> server;

private:
    QObject m_owner;
    std::map<QString, QList<ZantoPlatform::Notification>> m_seen; // stable references
};
