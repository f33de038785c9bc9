/*
 * Helpers for session integration tests that run the SDK against a local platform process.
 * PlatformControl talks to the platform two ways: line-based JSON commands over a TCP control
 * port, and HTTP requests to its test endpoints. SessionIntegrationTest builds on that. SetUp
 * installs host secrets on both sides, editSeed may replace the platform's seed data, and
 * startPlatform, initialise and loginAs form a chain where each calls the one before it when
 * needed. TearDown lets in-flight requests finish before stopping the platform. The remaining
 * helpers read rows from the SDK's local databases and build chat message bodies.
 */
#include "IntegrationSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Core/ZantoSDKSettings.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoSessionDataMng.h"
#include "Engine/ZantoSessionUiHooks.h"
#include "Platform/Reachability.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

QJsonDocument finish(QNetworkReply *reply)
{
    // Waits up to 10 seconds, then parses whatever body has arrived; a body that is not JSON gives
    // a null document.
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // The reply belongs to the shared manager and is released later through deleteLater.
    reply->deleteLater();
    return doc;
}

QNetworkAccessManager &manager()
{
    // One function-local network manager is created on first use and reused by every HTTP helper.
    static QNetworkAccessManager m;
    return m;
}

// What a host sets as its own secrets, and the platform's variables for them.
struct Secret
{
    // Environment variable name the platform reads for this secret.
    const char *env;
    QString value;
    // set installs the value in the SDK settings; get reads back what the SDK currently holds.
    void (*set)(const QString &);
    QString (*get)();
};

const QList<Secret> &hostSecrets()
{
    // Each entry pairs a fixed host value with the settings accessor for it; the auth keys are
    // indexed 1 to 4 through lambdas because their accessors take an index.
    static const QList<Secret> secrets{
        {"ZANTO_SIGN_KEY", QStringLiteral("HostOwnSigningKey00000025"), &ZantoSDKSettings::setSignKey,
         &ZantoSDKSettings::signKey},
        {"ZANTO_AUTHID_KEY1", QStringLiteral("hostauth1"), [](const QString &v) { ZantoSDKSettings::setAuthidKey(1, v); },
         [] { return ZantoSDKSettings::authidKey(1); }},
        {"ZANTO_AUTHID_KEY2", QStringLiteral("hostauth2"), [](const QString &v) { ZantoSDKSettings::setAuthidKey(2, v); },
         [] { return ZantoSDKSettings::authidKey(2); }},
        {"ZANTO_AUTHID_KEY3", QStringLiteral("hostauth3"), [](const QString &v) { ZantoSDKSettings::setAuthidKey(3, v); },
         [] { return ZantoSDKSettings::authidKey(3); }},
        {"ZANTO_AUTHID_KEY4", QStringLiteral("hostauth4"), [](const QString &v) { ZantoSDKSettings::setAuthidKey(4, v); },
         [] { return ZantoSDKSettings::authidKey(4); }},
        {"ZANTO_DES_KEY", QStringLiteral("HoueBczLyzFej043"), &ZantoSDKSettings::setDesKey, &ZantoSDKSettings::desKey},
    };
    return secrets;
}

} // namespace

PlatformControl::PlatformControl(LocalPlatform &platform)
    : m_platform(platform)
{
}

// Sends one newline-terminated command and reads one JSON line back. An empty object comes back if
// connecting takes over 3 seconds or if 5 seconds pass with no data while waiting for the line.
QJsonObject PlatformControl::command(const QString &line)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"),
                         quint16(m_platform.ports().value(QStringLiteral("msgControl")).toInt()));
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000))
            return {};
    }
    return QJsonDocument::fromJson(socket.readLine()).object();
}

bool PlatformControl::ok(const QString &line)
{
    // An empty reply has no "ok", so failure to connect counts as false.
    return command(line).value(QStringLiteral("ok")).toBool();
}

int PlatformControl::userStat(const QString &user, const QString &key)
{
    // Walks stats, users, the user, then the key; any missing level ends as 0.
    return command(QStringLiteral("stats"))
        .value(QStringLiteral("stats")).toObject()
        .value(QStringLiteral("users")).toObject()
        .value(user).toObject()
        .value(key).toInt();
}

QJsonObject PlatformControl::sessions()
{
    return command(QStringLiteral("sessions")).value(QStringLiteral("sessions")).toObject();
}

QString PlatformControl::deliver(const QString &user, const QJsonObject &body, const QByteArray &sequence)
{
    // The body is compact JSON, hex-encoded so it fits in one command line with no spaces.
    QString line = QStringLiteral("deliver %1 %2").arg(
        user, QString::fromLatin1(QJsonDocument(body).toJson(QJsonDocument::Compact).toHex()));
    // An optional sequence is sent hex-encoded as a third word; without it, the platform's reply
    // supplies the sequence that is returned.
    if (!sequence.isEmpty())
        line += QStringLiteral(" ") + QString::fromLatin1(sequence.toHex());
    return command(line).value(QStringLiteral("sequence")).toString();
}

int PlatformControl::undelivered(const QString &user)
{
    // -1 when the reply has no count, which includes a failed connection.
    return command(QStringLiteral("undelivered ") + user).value(QStringLiteral("count")).toInt(-1);
}

QJsonDocument PlatformControl::httpGet(const QString &path)
{
    QNetworkRequest request(QUrl(m_platform.httpBase() + path));
    return finish(manager().get(request));
}

QJsonDocument PlatformControl::httpPost(const QString &path, const QJsonObject &body)
{
    QNetworkRequest request(QUrl(m_platform.httpBase() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return finish(manager().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

int PlatformControl::requestCount(const QString &path)
{
    // The number of logged requests for that path, taken from the size of the JSON array.
    return int(httpGet(QStringLiteral("/test/requests?path=") + path).array().size());
}

QJsonObject PlatformControl::httpState()
{
    return httpGet(QStringLiteral("/test/state")).object();
}

// ------------------------------------------------------------------ fixture

void SessionIntegrationTest::SetUp()
{
    // The session service is one per process: ctest runs every case in its
    // own process, and a second case in the same process would inherit it.
    static bool used = false;
    // A second case in the same process is skipped rather than run against the service the first
    // one left behind.
    if (used)
        GTEST_SKIP() << "one case per process (run through ctest or with --gtest_filter)";
    used = true;
    ZantoTestCase::SetUp();
    // Reachability is forced on so network checks do not depend on the machine running the test.
    ZantoPlatform::Reachability::setForcedReachable(true);
    ZantoSessionUiHooks::reset();
    control = std::make_unique<PlatformControl>(platform);
    host = std::make_unique<ExampleHost>();
    // Each secret is set in the SDK and handed to the platform under its variable name, so both
    // sides start with the same values.
    for (const Secret &secret : hostSecrets()) {
        secret.set(secret.value);
        platform.setEnvironment(QString::fromLatin1(secret.env), secret.value);
    }
}

void SessionIntegrationTest::useBuiltInSecrets()
{
    // After reset, the SDK holds its own values; those are read back and passed to the platform so
    // the two still agree.
    ZantoSDKSettings::reset();
    for (const Secret &secret : hostSecrets())
        platform.setEnvironment(QString::fromLatin1(secret.env), secret.get());
}

void SessionIntegrationTest::TearDown()
{
    // Requests still running against the platform finish first: replies cut
    // off at process exit are never freed.
    waitUntil([] { return false; }, 300);
    // The host goes first, then the log drain, whose timer reads the platform log, and only then
    // is the platform stopped.
    host.reset();
    m_logDrain.reset();
    platform.stop();
    // The platform's log is printed only for a failed case.
    if (HasFailure())
        std::fprintf(stderr, "---- local platform log\n%s\n", platform.log().constData());
    ZantoTestCase::TearDown();
}

void SessionIntegrationTest::editSeed(const std::function<void(QJsonObject &seed)> &edit)
{
    // The seed is read from the source tree, edited, and written to this fixture's own folder, so
    // the checked-in file is left as it was.
    QFile in(QStringLiteral(ZANTO_SOURCE_DIR "/tools/localplatform/seed.json"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject seed = QJsonDocument::fromJson(in.readAll()).object();
    edit(seed);
    m_seedPath = m_seedDir.path() + QStringLiteral("/seed.json");
    QFile out(m_seedPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(seed).toJson());
    out.close();
    // The edited seed is only used if this runs before the platform starts.
    platform.setSeedFile(m_seedPath);
}

bool SessionIntegrationTest::startPlatform()
{
    if (!platform.start())
        return false;
    // The platform logs every request; a full pipe would stall it.
    m_logDrain = std::make_unique<QObject>();
    // The timer is owned by m_logDrain, so resetting m_logDrain stops the reads.
    auto *timer = new QTimer(m_logDrain.get());
    QObject::connect(timer, &QTimer::timeout, m_logDrain.get(), [this] { platform.log(); });
    timer->start(50);
    return true;
}

bool SessionIntegrationTest::initialise()
{
    // Starts the platform only if it is not yet running, so repeated calls reuse it.
    if (!platform.isRunning() && !startPlatform())
        return false;
    host->initialise(platform.httpBase());
    return host->waitFor(QStringLiteral("initSDKSuccess"));
}

bool SessionIntegrationTest::loginAs(const QString &user, bool enablePush)
{
    if (!initialise())
        return false;
    host->registerPushToken(QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
    // Counting before login means only a connection event from this login satisfies the wait.
    const int before = host->count(QStringLiteral("socketServerConnected"));
    host->login(user, user, true, enablePush);
    // The new event must also report success, since flag carries the connection result.
    return host->waitFor(QStringLiteral("socketServerConnected"), before + 1, 20000)
        && host->last(QStringLiteral("socketServerConnected")).flag;
}

ZantoMessageDataList SessionIntegrationTest::storedMessages(const QString &msgId, qint64 userType)
{
    // An empty list stands for no stored message, whether the lookup found nothing or failed.
    return ZantoMessageDataMng::shareMessageDataMng()->getMessageByMsgId(msgId, userType).value_or(
        ZantoMessageDataList());
}

ZantoChatListDataPtr SessionIntegrationTest::row(const QString &chatId)
{
    return ZantoChatListDataMng::sharedChatListDataMng()->getChatList(ZantoRuntimeState::qevUserId(), chatId);
}

ZantoSessionDataPtr SessionIntegrationTest::session(qint64 sessionType)
{
    const QString uid = ZantoRuntimeState::qevUserId();
    // The session id is derived from the current user id and the session type.
    return ZantoSessionDataMng::sharedSessionDataMng()->getSession(
        uid, ZantoSessionDataMng::getSessionId(uid, sessionType));
}

QString SessionIntegrationTest::singleChatId(const QString &peer, qint64 ownType, qint64 peerType)
{
    return ZantoChatListDataMng::getChatListId(ZantoRuntimeState::qevUserId(), ownType, peer, peerType);
}

QString SessionIntegrationTest::groupChatId(const QString &groupId, qint64 ownType)
{
    return ZantoChatListDataMng::getChatListId(ZantoRuntimeState::qevUserId(), ownType, groupId);
}

void SessionIntegrationTest::expectStoredOnce(const QStringList &msgIds, qint64 userType)
{
    for (const QString &id : msgIds)
        EXPECT_EQ(storedMessages(id, userType).size(), 1) << "message " << id.toStdString();
}

QJsonObject SessionIntegrationTest::chatFrom(const QString &from, const QString &to, const QString &text,
                                             const QJsonObject &extra, const QString &tag)
{
    // One fresh sequence, hex-encoded, serves as both msgId and externalMsgId.
    const QString id = QString::fromLatin1(RawPeer::newSequence().toHex());
    QJsonObject ext{
        {QStringLiteral("title"), from + QStringLiteral(":") + text},
        {QStringLiteral("fromUserType"), 0},
        {QStringLiteral("pType"), 0},
        {QStringLiteral("msgType"), 1},
        {QStringLiteral("msgText"), text},
        {QStringLiteral("duration"), 0},
    };
    // Keys in extra replace the defaults of the same name, since insert overwrites.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        ext.insert(it.key(), it.value());
    // The same tag fills fromAppMoule and is the only entry of tagList.
    return {
        {QStringLiteral("msgId"), id},
        {QStringLiteral("sendObjId"), from},
        {QStringLiteral("sendObjType"), 1},
        {QStringLiteral("sendName"), from},
        {QStringLiteral("sendTime"), double(QDateTime::currentMSecsSinceEpoch())},
        {QStringLiteral("fromAppMoule"), tag},
        {QStringLiteral("fromApp"), QStringLiteral("ZantoSDK")},
        {QStringLiteral("externalMsgId"), id},
        {QStringLiteral("receiveId"), to},
        {QStringLiteral("extJson"), ext},
        {QStringLiteral("tagList"), QJsonArray{tag}},
        {QStringLiteral("inDatabase"), 1},
    };
}
