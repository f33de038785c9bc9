#pragma once

// What every integration test of the session shares: the local platform of
// the test, its control port and HTTP test hooks, the example host, and a
// few reads of the store.

#include "ExampleHost.h"
#include "RawPeer.h"
#include "support/LocalPlatform.h"
#include "support/TestSupport.h"

#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoMessageRecords.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>

class PlatformControl
{
public:
    explicit PlatformControl(LocalPlatform &platform);

    // Message-server control port: one command line, one JSON answer.
    QJsonObject command(const QString &line);
    bool ok(const QString &line);
    int userStat(const QString &user, const QString &key);
    QJsonObject sessions();
    // Hands `user` a chat unit through the message server (kept until it is
    // acknowledged). Answers the sequence as hex.
    QString deliver(const QString &user, const QJsonObject &body, const QByteArray &sequence = QByteArray());
    int undelivered(const QString &user);

    // HTTP test hooks of the local platform.
    QJsonDocument httpGet(const QString &path);
    QJsonDocument httpPost(const QString &path, const QJsonObject &body);
    int requestCount(const QString &path);
    QJsonObject httpState();

private:
    LocalPlatform &m_platform;
};

class SessionIntegrationTest : public ZantoTestCase
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A seed differing from the default one; call before startPlatform().
    void editSeed(const std::function<void(QJsonObject &seed)> &edit);
    // The host and the platform share secrets of their own (a release
    // start-up needs them); this puts both back on the built-in development
    // values. Call before startPlatform().
    void useBuiltInSecrets();
    bool startPlatform();
    // Initialises through the facade and waits for initSDKSuccess.
    bool initialise();
    // Initialises, registers a push token and logs in; waits for the answer.
    bool loginAs(const QString &user, bool enablePush = true);

    // ---- the store as the component left it
    static ZantoMessageDataList storedMessages(const QString &msgId, qint64 userType = 0);
    static ZantoChatListDataPtr row(const QString &chatId);
    static ZantoSessionDataPtr session(qint64 sessionType);
    static QString singleChatId(const QString &peer, qint64 ownType = 0, qint64 peerType = 0);
    static QString groupChatId(const QString &groupId, qint64 ownType = 0);
    // Every message the server delivered (by id) is stored exactly once.
    static void expectStoredOnce(const QStringList &msgIds, qint64 userType = 0);

    // A body as the platform delivers it, with extJson keys added.
    static QJsonObject chatFrom(const QString &from, const QString &to, const QString &text,
                                const QJsonObject &extra = {}, const QString &tag = QStringLiteral("singleChat"));

    LocalPlatform platform;
    std::unique_ptr<PlatformControl> control;
    std::unique_ptr<ExampleHost> host;

private:
    QTemporaryDir m_seedDir;
    std::unique_ptr<QObject> m_logDrain; // keeps the platform's stderr pipe from filling up
    QString m_seedPath;
};
