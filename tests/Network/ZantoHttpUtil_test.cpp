/*
 * Tests the HTTP utility against a local test platform: key ordering and signing, the common
 * fields and signature each request type adds, URL joining, what goes on the wire, how replies,
 * refusals and transport failures become a result dictionary, and how logs mask secrets. The
 * HttpUtilTest fixture resets settings, turns the network on, and pins the clock, user id and
 * device values, so every signature it computes can be reproduced. It also points the utility at a
 * config the fixture owns and clears canned replies and the log buffer before each test. postOpen
 * sends one open-API request and waits for its single completion. The JSON repair tests call the
 * reply serializer directly, without a request.
 */
#include "NetworkTestSupport.h"

#include "Core/ZantoSDKSettings.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/internal/ZantoJsonReplySerializer.h"
#include "Network/internal/ZantoSignOrder.h"
#include "Platform/Reachability.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrlQuery>

using namespace Qt::Literals::StringLiterals;
using namespace zanto_test;

namespace {

// The 123 millisecond tail is there so the tests can show it is cut off before the timestamp is
// formatted and signed.
constexpr qint64 kClock = 1700000000123; // the timestamp field reads 1700000000000

class HttpUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ASSERT_TRUE(platform().isRunning());
        ZantoSDKSettings::reset();
        ZantoRuntimeState::setNetworkEnabled(true);
        ZantoRuntimeState::setQevUserId(u"qev1001"_s);
        // The config is filled before the provider is installed, because the provider hands out
        // this member on every request.
        m_config = localConfig();
        m_http = std::make_unique<ZantoHttpUtil>();
        // The provider returns the address of the fixture's own config, not a copy. A test that
        // edits m_config later, such as clearing qevAPIDomain, therefore changes what the next
        // request sees.
        m_http->setParamConfigProvider([this] { return &m_config; });
        m_http->setMapType(u"1"_s);
        m_http->setSdkVersion(u"1.0.0"_s);
        // A fixed clock makes the timestamp field, and so every sign, the same on every run.
        m_http->setClock([] { return kClock; });
        m_http->setDeviceValues(u"Simulator 86_64"_s, u"12"_s, u"device-0001"_s);
        // Canned replies from an earlier test would otherwise answer this test's requests.
        hook(u"/test/clearCanned"_s);
        ZantoLogTesting::clearBuffer();
    }

    void TearDown() override
    {
        // The utility is destroyed first, which ends any request still pending, before settings
        // and the base fixture are reset.
        m_http.reset();
        ZantoSDKSettings::reset();
        ZantoTestCase::TearDown();
    }

    // A wait that times out only records a failure, so the caller still gets the Outcome and
    // checks its fields.
    Outcome postOpen(const QString &path, const QVariantMap &params)
    {
        Outcome o;
        m_http->postRequestQevOpen(path, params, o.callback());
        EXPECT_TRUE(o.wait());
        return o;
    }

    ZantoParamConfig m_config;
    std::unique_ptr<ZantoHttpUtil> m_http;
};

} // namespace

// --------------------------------------------------------------- signature

TEST(HttpSignOrder, DigitRunsCompareAsNumbers)
{
    // The keys mix numeric digit runs, case and prefixes. "a2" sorts before "a10" because 2 < 10.
    // "a2" comes before "a02x" because both runs equal 2 and the shorter key goes first. "A" comes
    // before every lowercase key, and "app" before "appVersion" as its prefix.
    QStringList keys{u"b"_s, u"appVersion"_s, u"a10"_s, u"app"_s, u"a2"_s, u"a02x"_s, u"A"_s};
    std::sort(keys.begin(), keys.end(), ZantoSignOrder::less);
    EXPECT_EQ(keys, (QStringList{u"A"_s, u"a2"_s, u"a02x"_s, u"a10"_s, u"app"_s, u"appVersion"_s, u"b"_s}));
    EXPECT_EQ(ZantoSignOrder::compare(u"x9"_s, u"x10"_s), -1);
    // The 21-digit run is larger than any 64-bit integer and still ranks above 99, so digit runs
    // are compared by value without overflowing.
    EXPECT_EQ(ZantoSignOrder::compare(u"x100000000000000000000"_s, u"x99"_s), 1);
    EXPECT_EQ(ZantoSignOrder::compare(u"same"_s, u"same"_s), 0);
}

TEST_F(HttpUtilTest, SignatureOfDictionaryMatchesHandComputedVectors)
{
    // md5("ZantoDevSigningKey0000025" + T + "ZantoDevSigningKey0000025"), with
    // T = "k=%E4%BD%A0%E5%A5%BD%21*%7E$n=12", computed with md5sum.
    const QVariantMap dict{{u"n"_s, 12}, {u"k"_s, u"你好!*~"_s}};
    // The int 12 is signed as its text "12", and the keys enter the signed text sorted, whatever
    // order the map holds them in.
    EXPECT_EQ(m_http->getSignInfo(dict, ZantoNetWorkRequestTypeQev), u"84df1bbd7e056eb8263b57e4b0672014"_s);
    // A text is signed as it stands.
    EXPECT_EQ(m_http->getSignInfo(u"plain text"_s, ZantoNetWorkRequestTypeQev),
              u"534b4edb8f07a10144740131bfc3ad36"_s);
}

TEST_F(HttpUtilTest, PlatformApiParametersCarryCommonFieldsAndHandComputedSign)
{
    // Keys a10 and a2 are picked so the numeric order (a2 first) differs from plain string order.
    // The space in "x y" shows up as "+" in the signed text.
    const QVariantMap caller{{u"a10"_s, u"1"_s}, {u"a2"_s, u"2"_s}, {u"b"_s, u"x y"_s}};
    const QString url = m_config.qevAPIDomain + u"/push/bind.htm"_s;
    // The last argument asks for a "sign" entry to be added.
    const QVariantMap params = m_http->getRequestParams(caller, url, ZantoNetWorkRequestTypeQev, true);

    // Signed text:
    // a2=2$a10=1$app=ZantoSDK$appVersion=1.0.0$b=x+y$device=2$deviceModel=Simulator+86_64$mapType=1
    // $osVersion=12$timestamp=1700000000000$userId=qev1001
    const QVariantMap expected{
        {u"a10"_s, u"1"_s}, {u"a2"_s, u"2"_s}, {u"b"_s, u"x y"_s}, {u"device"_s, u"2"_s},
        {u"app"_s, u"ZantoSDK"_s}, {u"mapType"_s, u"1"_s}, {u"userId"_s, u"qev1001"_s},
        {u"appVersion"_s, u"1.0.0"_s}, {u"deviceModel"_s, u"Simulator 86_64"_s}, {u"osVersion"_s, u"12"_s},
        {u"timestamp"_s, u"1700000000000"_s}, {u"sign"_s, u"d49bbd02124de0f1dbb719f8510c128e"_s}};
    EXPECT_EQ(params, expected);

    // Without sign: the same fields, no "sign".
    const QVariantMap unsigned_ = m_http->getRequestParams(caller, url, ZantoNetWorkRequestTypeQev, false);
    EXPECT_FALSE(unsigned_.contains(u"sign"_s));
    // The unsigned result differs from the signed one by the "sign" entry alone.
    EXPECT_EQ(unsigned_.size(), expected.size() - 1);
}

TEST_F(HttpUtilTest, CommonFieldsOnlyForUrlsUnderTheTypesBase)
{
    // Common fields are added only when the URL lies under the Qev type's own base.
    const QVariantMap caller{{u"x"_s, u"1"_s}};
    // An absolute URL elsewhere gets nothing added.
    EXPECT_EQ(m_http->getRequestParams(caller, u"http://elsewhere.example/p.htm"_s, ZantoNetWorkRequestTypeQev, true),
              caller);
    // The open API and type 2 add nothing either.
    EXPECT_EQ(m_http->getRequestParams(caller, base() + u"/p.htm"_s, ZantoNetWorkRequestTypeQevOpen, true), caller);
    EXPECT_EQ(m_http->getRequestParams(caller, m_config.wxPublicDomain + u"/p"_s, ZantoNetWorkRequestTypeWxPublic,
                                       true),
              caller);
    // Before the configuration arrived (no base URL) nothing is added.
    m_config.qevAPIDomain.clear();
    // A relative path with an empty base is also returned untouched, with no fields and no sign.
    EXPECT_EQ(m_http->getRequestParams(caller, u"/push/bind.htm"_s, ZantoNetWorkRequestTypeQev, true), caller);
}

TEST_F(HttpUtilTest, SignedEnvelopeWrapsJsonAndItsSignature)
{
    // This type wraps its parameters instead of adding fields beside them.
    const QString url = m_config.wxPublicDomain + u"/wxpay/tradeDetail.htm"_s;
    const QVariantMap params =
        m_http->getRequestParams(QVariantMap{{u"tradeId"_s, u"T1"_s}}, url, ZantoNetWorkRequestTypeWxPublicSigned, true);
    // The result holds a single "data" entry. Its value is JSON text of an object that carries its
    // own "data" text and a "sign".
    ASSERT_EQ(params.keys(), QStringList{u"data"_s});
    const QJsonObject envelope = QJsonDocument::fromJson(params.value(u"data"_s).toString().toUtf8()).object();
    const QString j = envelope.value(u"data"_s).toString();
    // The inner text is compact JSON with sorted keys and every value as a string. Its fields
    // (deviceId, platform, version) differ from those the Qev type adds (device, appVersion,
    // osVersion).
    EXPECT_EQ(j, uR"({"app":"ZantoSDK","deviceId":"device-0001","platform":"2","timestamp":"1700000000000","tradeId":"T1","userId":"qev1001","version":"1.0.0"})"_s);
    // The signature of the text J, as the platform computes it.
    EXPECT_EQ(envelope.value(u"sign"_s).toString(), m_http->getSignInfo(j, ZantoNetWorkRequestTypeWxPublicSigned));
    // The sign is a 32-character digest.
    EXPECT_EQ(envelope.value(u"sign"_s).toString().size(), 32);
}

TEST_F(HttpUtilTest, RequestUrlJoinsPathsAndKeepsAbsoluteUrls)
{
    // The open API joins the path straight onto the base. Qev inserts "/qev" and the signed public
    // type inserts "/h5".
    EXPECT_EQ(m_http->getRequestUrl(u"/a.htm"_s, ZantoNetWorkRequestTypeQevOpen), base() + u"/a.htm"_s);
    EXPECT_EQ(m_http->getRequestUrl(u"/a.htm"_s, ZantoNetWorkRequestTypeQev), base() + u"/qev/a.htm"_s);
    EXPECT_EQ(m_http->getRequestUrl(u"/a"_s, ZantoNetWorkRequestTypeWxPublicSigned), base() + u"/h5/a"_s);
    // An absolute URL is kept as given, whatever the type.
    EXPECT_EQ(m_http->getRequestUrl(u"https://x.example/y"_s, ZantoNetWorkRequestTypeQev), u"https://x.example/y"_s);
    // Each pair is prefixed with "&" and a space is encoded as "+", so the result starts with "&".
    EXPECT_EQ(ZantoHttpUtil::getFullUrl(QVariantMap{{u"a"_s, u"x y"_s}, {u"b"_s, 2}}), u"&a=x+y&b=2"_s);
}

// ------------------------------------------------------------ the wire

TEST_F(HttpUtilTest, OpenApiSendsCallersDictionaryAsJsonWithoutContentEncoding)
{
    hook(u"/test/clearRequests"_s);
    // The values mix a string "5", ints and a qint64, so the JSON body can be checked to keep each
    // value's type.
    const QVariantMap params{{u"timeout"_s, u"5"_s}, {u"mapType"_s, 1}, {u"userId"_s, u"qev1001"_s},
                             {u"ownerType"_s, 0}, {u"version"_s, qint64(0)}};
    const Outcome o = postOpen(u"/channel/getChannelList.htm"_s, params);
    EXPECT_TRUE(o.success) << o.result.value(u"message"_s).toString().toStdString();
    // Exactly one completion per request.
    EXPECT_EQ(o.calls, 1);

    // The test platform records each request it receives; this fetches the last one for the path.
    const QJsonObject req = lastRecordedRequest(u"/channel/getChannelList.htm"_s);
    const QJsonObject headers = req.value(u"headers"_s).toObject();
    // The body must be exactly the caller's dictionary, because the open API adds no common
    // fields.
    EXPECT_EQ(QJsonDocument::fromJson(req.value(u"body"_s).toString().toUtf8()).object(),
              QJsonObject::fromVariantMap(params));
    EXPECT_EQ(headers.value(u"Content-Type"_s).toString(), u"application/json; charset=utf-8"_s);
    EXPECT_FALSE(headers.contains(u"Content-Encoding"_s));
    EXPECT_TRUE(headers.value(u"User-Agent"_s).toString().endsWith(u"_ZantoSDK"_s));
    EXPECT_FALSE(headers.value(u"Accept-Language"_s).toString().isEmpty());
}

TEST_F(HttpUtilTest, SignedPlatformRequestIsAcceptedByThePlatformAndRefusedWithAnotherKey)
{
    // channelId and puserId hold a device token; this map is reused in the logging test.
    const QVariantMap bind{{u"userId"_s, u"qev1001"_s}, {u"channelId"_s, u"devtoken-abcdefgh-123456"_s},
                           {u"puserId"_s, u"devtoken-abcdefgh-123456"_s}, {u"pushType"_s, u"7"_s},
                           {u"deviceType"_s, u"2"_s}, {u"pversion"_s, u"1"_s}, {u"deviceId"_s, u"device-0001"_s}};
    Outcome ok;
    m_http->postRequestQev(u"/push/bind.htm"_s, bind, ok.callback());
    ASSERT_TRUE(ok.wait());
    EXPECT_TRUE(ok.success) << ok.result.value(u"message"_s).toString().toStdString();

    // Qev paths are recorded under the "/qev" prefix that getRequestUrl adds.
    const QJsonObject req = lastRecordedRequest(u"/qev/push/bind.htm"_s);
    EXPECT_TRUE(req.value(u"headers"_s).toObject().value(u"Content-Type"_s).toString().startsWith(
        u"application/x-www-form-urlencoded"_s));
    // The Qev type sends a form body, so it is parsed as a query string.
    const QUrlQuery form(req.value(u"body"_s).toString());
    EXPECT_EQ(form.queryItemValue(u"timestamp"_s), u"1700000000000"_s);
    EXPECT_EQ(form.queryItemValue(u"device"_s), u"2"_s);

    // A key of the same length but different content makes the sign mismatch, so the platform's
    // refusal is what gets tested, not a local check. The next request picks up the new key.
    ZantoSDKSettings::setSignKey(u"AnotherKeyOf25Characters0"_s);
    Outcome refused;
    m_http->postRequestQev(u"/push/bind.htm"_s, bind, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.success);
    // The failure result carries the platform's own refusal text as its message.
    EXPECT_EQ(refused.result.value(u"message"_s).toString(), u"签名错误"_s);
}

TEST_F(HttpUtilTest, ReplyDataIsMergedIntoTheResult)
{
    // The top-level fields come first and the "data" object's fields are merged over them. "id" 1
    // becomes 5, "gone" is removed by the null, and "data" itself stays.
    ASSERT_TRUE(cannedReply(u"/merge.htm"_s, R"({"success":"1","id":1,"gone":2,"data":{"id":5,"gone":null}})"));
    const Outcome o = postOpen(u"/merge.htm"_s, {});
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.result.value(u"success"_s).toString(), u"1"_s);
    EXPECT_EQ(o.result.value(u"id"_s).toLongLong(), 5);
    EXPECT_TRUE(o.result.contains(u"data"_s));
    EXPECT_FALSE(o.result.contains(u"gone"_s));
}

TEST_F(HttpUtilTest, ServerRefusalCarriesTheServersMessage)
{
    const Outcome o = postOpen(u"/externalUser/getQevUserIdByUserId.htm"_s,
                               {{u"mapType"_s, u"1"_s}, {u"userId"_s, u"nobody"_s}});
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.result.value(u"message"_s).toString(), u"用户不存在"_s);
    EXPECT_EQ(o.calls, 1);

    // "success" as the number 0.
    ASSERT_TRUE(cannedReply(u"/zero.htm"_s, R"({"success":0,"message":"不行"})"));
    const Outcome z = postOpen(u"/zero.htm"_s, {});
    EXPECT_FALSE(z.success);
    EXPECT_EQ(z.result.value(u"message"_s).toString(), u"不行"_s);
}

TEST_F(HttpUtilTest, OfflineCompletesBeforeReturningWithEmptyMessage)
{
    // With the network switched off, no request is attempted.
    ZantoRuntimeState::setNetworkEnabled(false);
    Outcome o;
    m_http->postRequestQevOpen(u"/sys/getSystemConfigInfo.htm"_s, {{u"mapType"_s, u"1"_s}}, o.callback());
    // The completion has already run before postRequestQevOpen returns.
    EXPECT_EQ(o.calls, 1); // synchronously
    EXPECT_FALSE(o.success);
    // The message is empty; the reason travels in the transport error code, and the user-facing
    // text goes only to the log.
    EXPECT_EQ(o.result, (QVariantMap{{u"success"_s, u"0"_s}, {u"message"_s, u""_s},
                                     {kTransportErrorKey, ZantoHttpError::NotConnectedToInternet}}));
    EXPECT_TRUE(loggedText().contains(u"网络不可用，请检查网络设置"_s));
}

// Each transport or parse failure ends in {"success": "0", "message": ""} with
// its failure's code, and its own debug line.
TEST_F(HttpUtilTest, TransportAndParseFailuresEndInTheFailureDictionary)
{
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        QString url;
        QString logLine;
        qint64 code;
    };
    // closedPort gives a local port with nothing listening, so the connection is refused.
    const QString refused = u"http://127.0.0.1:%1/x.htm"_s.arg(closedPort());
    const QList<Case> cases{
        {"timeout", [this] { m_http->setRequestTimeoutOverride(300); }, u"/test/hang"_s, u"请求超时，请稍候重试"_s,
         ZantoHttpError::TimedOut},
        {"refused", [] {}, refused, u"无法连接到服务器，请检查网络设置"_s, ZantoHttpError::CannotConnectToHost},
        {"unresolvable", [] {}, u"http://no-such-host.invalid/x.htm"_s, u"无法找到服务器，请检查网络设置"_s,
         ZantoHttpError::CannotFindHost},
        {"garbage", [] {}, u"/test/garbage"_s, u"服务出现异常，请稍候重试"_s, ZantoHttpError::JsonNotParseable},
        {"status500", [] { cannedReply(u"/err.htm"_s, "oops", 500, u"text/plain"_s); }, u"/err.htm"_s,
         u"请求失败，请稍候重试"_s, ZantoHttpError::BadServerResponse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so each expected line must come from that case.
        ZantoLogTesting::clearBuffer();
        c.prepare();
        const Outcome o = postOpen(c.url, {{u"k"_s, u"v"_s}});
        EXPECT_EQ(o.calls, 1);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.result, (QVariantMap{{u"success"_s, u"0"_s}, {u"message"_s, u""_s}, {kTransportErrorKey, c.code}}));
        EXPECT_TRUE(loggedText().contains(c.logLine)) << loggedText().toStdString();
        // The timeout override is cleared after each case, so only the timeout case runs with 300
        // ms.
        m_http->setRequestTimeoutOverride(std::nullopt);
    }
}

TEST_F(HttpUtilTest, UnknownTransportFailureCarriesItsDescription)
{
    // The peer closes without answering: not in the table, so the text is shown.
    ASSERT_TRUE(hook(u"/test/setReply"_s, QJsonObject{{u"path"_s, u"/closed.htm"_s}, {u"close"_s, true}, {u"times"_s, 5}}));
    const Outcome o = postOpen(u"/closed.htm"_s, {});
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.result.value(u"success"_s).toString(), u"0"_s);
    // For an error outside the known mapping, the message is the transport's description instead
    // of empty.
    EXPECT_FALSE(o.result.value(u"message"_s).toString().isEmpty());
}

TEST_F(HttpUtilTest, TimeoutParameterBecomesTheRequestTimeout)
{
    // "timeout": "1" gives up after one second, and the entry is still sent.
    QElapsedTimer t;
    t.start();
    // The "timeout" entry is given in seconds as a string.
    const Outcome o = postOpen(u"/test/hang"_s, {{u"timeout"_s, u"1"_s}});
    EXPECT_FALSE(o.success);
    // The lower bound leaves room for timer slack. The upper bound shows the one-second limit, not
    // a longer one, ended the wait.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(loggedText().contains(u"请求超时，请稍候重试"_s));
}

TEST_F(HttpUtilTest, OddRepliesNeverCrashAndEndWithNo)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QVariantMap expected;
    };
    // Every odd body maps to the same parse-error code.
    const qint64 unreadable = ZantoHttpError::JsonNotParseable;
    const QList<Case> cases{
        {"array", "[1,2,3]", {{u"success"_s, u"0"_s}, {u"message"_s, u""_s}, {kTransportErrorKey, unreadable}}},
        {"empty", "", {{kTransportErrorKey, unreadable}}},
        {"blank", " ", {{kTransportErrorKey, unreadable}}},
        {"string", "\"hello\"", {{u"success"_s, u"0"_s}, {u"message"_s, u""_s}, {kTransportErrorKey, unreadable}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cannedReply(u"/odd.htm"_s, c.body));
        const Outcome o = postOpen(u"/odd.htm"_s, {});
        EXPECT_EQ(o.calls, 1);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.result, c.expected);
    }
}

TEST_F(HttpUtilTest, ReplyWithRawLineFeedParsesAfterRepair)
{
    // The raw line feed inside a JSON string is invalid; the repair drops it, so "a\nb" is read as
    // "ab".
    ASSERT_TRUE(cannedReply(u"/lf.htm"_s, "{\"success\":1,\"data\":{\"text\":\"a\nb\"}}"));
    const Outcome o = postOpen(u"/lf.htm"_s, {});
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.result.value(u"text"_s).toString(), u"ab"_s);
    EXPECT_TRUE(loggedText().contains(u"发现特殊字符="_s));
}

TEST_F(HttpUtilTest, ReplyInDeclaredCharsetIsDecoded)
{
    // The body is decoded using the charset named in Content-Type, not as UTF-8.
    ASSERT_TRUE(cannedReply(u"/gbk.htm"_s, QByteArray("{\"success\":1,\"name\":\"\xc4\xe3\xba\xc3\"}"), 200,
                            u"application/json; charset=GB18030"_s));
    const Outcome o = postOpen(u"/gbk.htm"_s, {});
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.result.value(u"name"_s).toString(), u"你好"_s);
}

TEST_F(HttpUtilTest, CompletionRunsOnceWhenTheUtilityGoesAwayMidRequest)
{
    Outcome o;
    m_http->postRequestQevOpen(u"/test/hang"_s, {}, o.callback());
    // One pass of the event loop lets the request start before the utility is destroyed.
    QCoreApplication::processEvents();
    m_http.reset();
    // Destruction itself runs the pending completion, once, as a failure.
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.result.value(u"success"_s).toString(), u"0"_s);
    // Nothing more arrives later.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(o.calls, 1);
}

TEST_F(HttpUtilTest, RelativePathBeforeConfigurationEndsAsTransportFailure)
{
    // With no base URL, the relative path cannot form a full URL.
    m_config.qevAPIDomain.clear();
    Outcome o;
    m_http->postRequestQev(u"/push/bind.htm"_s, {}, o.callback());
    ASSERT_TRUE(o.wait());
    // The request still ends through the completion with a failure dictionary rather than being
    // dropped.
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.result.value(u"success"_s).toString(), u"0"_s);
}

TEST_F(HttpUtilTest, GetPutsParametersIntoTheQuery)
{
    ASSERT_TRUE(cannedReply(u"/get.htm"_s, R"({"success":1})"));
    Outcome o;
    // Values with a space, an ampersand and an int test the encoding.
    m_http->sendRequest(u"/get.htm"_s, u"GET"_s, {{u"q"_s, u"a b&c"_s}, {u"n"_s, 3}}, {},
                        ZantoNetWorkRequestTypeQevOpen, false, o.callback(), true);
    ASSERT_TRUE(o.wait());
    EXPECT_TRUE(o.success);
    const QJsonObject req = lastRecordedRequest(u"/get.htm"_s);
    EXPECT_EQ(req.value(u"method"_s).toString(), u"GET"_s);
    // The open API sends its JSON body even for GET; the platform's other
    // types put the parameters into the query.
    ASSERT_TRUE(cannedReply(u"/h5/get.htm"_s, R"({"success":1})"));
    Outcome q;
    m_http->sendRequest(u"/get.htm"_s, u"GET"_s, {{u"q"_s, u"a b&c"_s}, {u"n"_s, 3}}, {},
                        ZantoNetWorkRequestTypeWxPublic, false, q.callback(), true);
    ASSERT_TRUE(q.wait());
    EXPECT_TRUE(q.success);
    const QUrlQuery query(lastRecordedRequest(u"/h5/get.htm"_s).value(u"query"_s).toString());
    // FullyDecoded is needed because the space and "&" arrive percent-encoded in the query.
    EXPECT_EQ(query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"a b&c"_s);
    EXPECT_EQ(query.queryItemValue(u"n"_s), u"3"_s);
}

TEST_F(HttpUtilTest, ReachabilityReportsReachAOneObserverBlock)
{
    QList<bool> first;
    QList<bool> second;
    // Forcing reachability makes the report independent of the machine's real network.
    ZantoPlatform::Reachability::setForcedReachable(true);
    m_http->checkNetworkInfo([&](bool reachable) { first << reachable; });
    ASSERT_TRUE(waitUntil([&] { return !first.isEmpty(); }));
    EXPECT_TRUE(first.last());

    // A later call replaces the block.
    m_http->checkNetworkInfo([&](bool reachable) { second << reachable; });
    const qsizetype before = first.size();
    ZantoPlatform::Reachability::setForcedReachable(false);
    ASSERT_TRUE(waitUntil([&] { return !second.isEmpty() && !second.last(); }));
    // The first block received nothing after it was replaced.
    EXPECT_EQ(first.size(), before);
    EXPECT_TRUE(loggedText().contains(u"检测到网络是否可用=0 (1.可用)"_s));
    EXPECT_TRUE(loggedText().contains(u"检测到网络是否可用=1 (1.可用)"_s));
    // The forced value is cleared so later tests see real reachability.
    ZantoPlatform::Reachability::setForcedReachable(std::nullopt);
}

// ------------------------------------------------------------- logging

TEST_F(HttpUtilTest, LogLinesRedactSignTokensAndDeviceTokens)
{
    // The token is 31 characters long, so its masked form shows "cret" and 31.
    const QString deviceToken = u"devtoken-abcdefgh-123456-secret"_s;
    const QVariantMap bind{{u"userId"_s, u"qev1001"_s}, {u"channelId"_s, deviceToken}, {u"puserId"_s, deviceToken},
                           {u"pushType"_s, u"7"_s}, {u"deviceType"_s, u"2"_s}, {u"pversion"_s, u"1"_s},
                           {u"deviceId"_s, u"device-0001"_s}};
    Outcome b;
    m_http->postRequestQev(u"/push/bind.htm"_s, bind, b.callback());
    ASSERT_TRUE(b.wait());
    ASSERT_TRUE(b.success);

    // These two open-API calls return upload tokens that must also be masked in the log.
    const Outcome t = postOpen(u"/api/getQiNiuToken.htm"_s, {});
    ASSERT_TRUE(t.success);
    const QString uploadToken = t.result.value(u"token"_s).toString();
    ASSERT_GT(uploadToken.size(), 12);
    const Outcome r = postOpen(u"/api/getQiNiuRefreshToken.htm"_s, {{u"upToken"_s, uploadToken}});
    ASSERT_TRUE(r.success);
    const QString refreshed = r.result.value(u"token"_s).toString();

    Outcome h;
    // The extra header value, 23 characters long, checks that header logging is masked too.
    m_http->sendRequest(u"/sys/getSystemConfigInfo.htm"_s, u"POST"_s, {{u"mapType"_s, u"1"_s}},
                        {{u"X-Session"_s, u"header-secret-value-123"_s}}, ZantoNetWorkRequestTypeQevOpen, false,
                        h.callback(), true);
    ASSERT_TRUE(h.wait());

    // The fixed clock makes this recomputed sign equal to the one the bind request sent.
    const QString sign = m_http->getRequestParams(bind, m_config.qevAPIDomain + u"/push/bind.htm"_s,
                                                  ZantoNetWorkRequestTypeQev, true)
                             .value(u"sign"_s)
                             .toString();
    const QString log = loggedText();
    ASSERT_TRUE(log.contains(u"请求信息"_s));
    ASSERT_TRUE(log.contains(u"请求header参数"_s));
    // No secret may appear in full anywhere in the log.
    for (const QString &secret : {deviceToken, uploadToken, refreshed, sign, u"header-secret-value-123"_s})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    // Masked forms show the length and at most the last four characters.
    EXPECT_TRUE(log.contains(u"\"…cret(31)\""_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"(%1)"_s.arg(uploadToken.size())));
    // "header-secret-value-123" has 23 characters, and its last four are "-123".
    EXPECT_TRUE(log.contains(u"\"…-123(23)\""_s));
}

// ------------------------------------------------------------- JSON repair

TEST(JsonReplyRepair, RepairTable)
{
    struct Case
    {
        QString in;
        QString out;
    };
    const QList<Case> cases{
        {u"a\nb"_s, u"ab"_s},             // control character dropped
        {u"a\\tb"_s, u"a\\\\tb"_s},        // backslash t: a literal backslash and t
        {u"a\\nb"_s, u"a\\nb"_s},          // \n kept
        {u"a\\rb"_s, u"a\\rb"_s},          // \r kept
        {u"a\\\\b"_s, u"a\\\\b"_s},        // two backslashes: one dropped, the other doubled
        {u"a\\\\nb"_s, u"a\\nb"_s},        // the second backslash sees the n
        {u"end\\"_s, u"end\\\\"_s},        // a backslash standing last
        {u"plain"_s, u"plain"_s},
    };
    // repair works on raw text before parsing; the expected outputs are written as C++ escapes.
    for (const Case &c : cases)
        EXPECT_EQ(ZantoJsonReplySerializer::repair(c.in), c.out) << c.in.toStdString();
}

TEST(JsonReplyRepair, StrictParseRejectsWhatThePlatformRejects)
{
    // strictStringCheck returns an error text for the first problem found, or an empty string when
    // the text passes.
    EXPECT_TRUE(ZantoJsonReplySerializer::strictStringCheck(u"{\"a\":\"x\ny\"}"_s)
                    .startsWith(u"Unescaped control character"_s));
    EXPECT_TRUE(ZantoJsonReplySerializer::strictStringCheck(u"{\"a\":\"x\\qy\"}"_s)
                    .startsWith(u"Invalid escape sequence around character"_s));
    EXPECT_TRUE(ZantoJsonReplySerializer::strictStringCheck(u"{\"a\":\"x\\u00e9\\t\\\"\"}"_s).isEmpty());

    // A valid tab escape is not repaired; an invalid escape is repaired into a
    // literal backslash.
    const auto ok = ZantoJsonReplySerializer::parseText(u"{\"a\":\"x\\ty\"}"_s);
    EXPECT_EQ(ok.value.toObject().value(u"a"_s).toString(), u"x\ty"_s);
    const auto repaired = ZantoJsonReplySerializer::parseText(u"{\"a\":\"x\\qy\"}"_s);
    EXPECT_EQ(repaired.value.toObject().value(u"a"_s).toString(), u"x\\qy"_s);
}

TEST_F(HttpUtilTest, AnswersPastTheLimitFailWithoutBeingHeld)
{
    // The body is just over 4000 bytes, well past the 1000-byte limit set below.
    const QByteArray big = R"({"success":"1","data":{"text":")" + QByteArray(4000, 'a') + R"("}})";
    ASSERT_TRUE(cannedReply(u"/big.htm"_s, big));
    m_http->setMaxAnswerBytes(1000);
    const Outcome o = postOpen(u"/big.htm"_s, {});
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.success);
    // Nothing from the oversized answer is merged into the result.
    EXPECT_FALSE(o.result.contains(u"data"_s));
    EXPECT_TRUE(loggedText().contains(u"的结果超过1000字节，已丢弃"_s)) << loggedText().toStdString();

    // Within the limit the same answer is taken.
    m_http->setMaxAnswerBytes(0);
    EXPECT_EQ(m_http->maxAnswerBytes(), ZantoHttpUtil::DefaultMaxAnswerBytes);
    // The reply is canned again for the second request.
    ASSERT_TRUE(cannedReply(u"/big.htm"_s, big));
    EXPECT_TRUE(postOpen(u"/big.htm"_s, {}).success);
}

TEST_F(HttpUtilTest, UnparseableAnswerIsLoggedWithItsSecretsMasked)
{
    // The secret has 23 characters, so its masked form shows "fXYZ" and 23.
    const QByteArray secret = "tok-0123456789abcdefXYZ";
    // A control character inside a string keeps it from parsing, and a value
    // left open runs to the end of the text.
    ASSERT_TRUE(cannedReply(u"/broken.htm"_s, R"({"success":"1","token":")" + secret + "\",\"x\":\"\x01\",\"sign\":\"" + secret));
    const Outcome o = postOpen(u"/broken.htm"_s, {});
    EXPECT_FALSE(o.success);
    const QString logged = loggedText();
    EXPECT_TRUE(logged.contains(u"错误的JSON"_s)) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QString::fromLatin1(secret))) << logged.toStdString();
    // The failing text is logged with masked values in place of the secrets.
    EXPECT_TRUE(logged.contains(u"\"token\":\"…fXYZ(23)\""_s)) << logged.toStdString();
}
