/*
 * Tests how host-app user and group ids map to platform ids and back, through open-API requests to
 * the test platform. PlatformApiTestCase supplies the config (m_config), the recorded toasts
 * (m_ui) and request counting. Each successful mapping is stored in ZantoConfigUtil under a key
 * built by userCacheKey, appGroupCacheKey or qevGroupCacheKey. A later cache hit answers before
 * the call returns. Blank ids answer empty at once without a request, and failures answer empty,
 * toasting the server's text where the call asks for it.
 */
#include "NetworkTestSupport.h"

#include "Network/ZantoIdentifierMapping.h"

using namespace Qt::Literals::StringLiterals;
using namespace zanto_test;

namespace {

// Records how often a completion ran and the last values it received.
struct IdOutcome
{
    int calls = 0;
    QString id;
    // Starts at -1 so a group completion that never ran differs from one that reported type 0.
    qint64 type = -1;

    ZantoIdentifierMapping::QevIdComplete callback()
    {
        return [this](const QString &v) {
            ++calls;
            id = v;
        };
    }
    ZantoIdentifierMapping::AppGroupComplete groupCallback()
    {
        return [this](const QString &v, qint64 t) {
            ++calls;
            id = v;
            type = t;
        };
    }
    // Waits up to ten seconds for the first completion.
    bool wait() { return waitUntil([this] { return calls > 0; }, 10000); }
};

class IdentifierMappingTest : public PlatformApiTestCase
{
};

const QString kUserPath = u"/externalUser/getQevUserIdByUserId.htm"_s;
const QString kGroupInfoPath = u"/msg/getGroupInfo.htm"_s;
const QString kQevGroupPath = u"/msg/getQevGroupId.htm"_s;

} // namespace

TEST_F(IdentifierMappingTest, UserMappingAsksOnceThenAnswersFromTheCache)
{
    IdOutcome first;
    // The one-argument overload uses map type "1", which also goes into the cache key checked
    // below.
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"app1002"_s, first.callback());
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.id, u"qev1002"_s);
    EXPECT_EQ(requestCount(kUserPath), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(lastRecordedRequest(kUserPath).value(u"body"_s).toString().toUtf8()).object();
    EXPECT_EQ(body, (QJsonObject{{u"mapType"_s, u"1"_s}, {u"userId"_s, u"app1002"_s}}));
    // A successful answer is written to the cache at once.
    EXPECT_EQ(ZantoConfigUtil::getValue(ZantoIdentifierMapping::userCacheKey(u"1"_s, u"app1002"_s)).toString(),
              u"qev1002"_s);

    // A hit answers before the call returns, also with the network down.
    ZantoRuntimeState::setNetworkEnabled(false);
    IdOutcome second;
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"app1002"_s, second.callback());
    // The hit answers before the call returns.
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.id, u"qev1002"_s);
    EXPECT_EQ(requestCount(kUserPath), 1);
}

TEST_F(IdentifierMappingTest, UserMappingFailureAnswersNilAndToastsOnlyWhenAsked)
{
    for (const bool toast : {false, true}) {
        SCOPED_TRACE(toast);
        m_ui.toasts.clear();
        ZantoLogTesting::clearBuffer();
        IdOutcome o;
        // The third argument decides whether a server refusal is shown as a toast; the debug log
        // line is written either way.
        ZantoIdentifierMapping::getQevUserIdByAppUserId(u"1"_s, u"nobody"_s, toast, o.callback());
        ASSERT_TRUE(o.wait());
        EXPECT_EQ(o.calls, 1);
        EXPECT_TRUE(o.id.isEmpty());
        EXPECT_EQ(m_ui.toasts, toast ? QStringList{u"用户不存在"_s} : QStringList{});
        EXPECT_TRUE(loggedText().contains(u"[DEBUG] sdk获取qevUserId失败:用户不存在"_s));
    }

    // Transport failure: nil, and the toast is blank.
    m_ui.toasts.clear();
    // Pointing the open-API base at a closed port forces a transport failure.
    m_config.qevOpenAPIDomain = u"http://127.0.0.1:%1"_s.arg(closedPort());
    IdOutcome refused;
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"1"_s, u"app1003"_s, true, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_TRUE(refused.id.isEmpty());
    // A transport failure carries an empty message, so the toast it shows is empty.
    EXPECT_EQ(m_ui.toasts, QStringList{u""_s});
}

TEST_F(IdentifierMappingTest, AnswerWithoutIdCachesNothingSoTheNextCallAsksAgain)
{
    // The canned empty "data" answers only the first request; the second reaches the platform's
    // real answer.
    ASSERT_TRUE(cannedReply(kUserPath, R"({"success":1,"data":{}})"));
    IdOutcome o;
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"app1003"_s, o.callback());
    ASSERT_TRUE(o.wait());
    EXPECT_TRUE(o.id.isEmpty());
    // An answer without an id leaves no cache entry, so nothing blocks the retry.
    EXPECT_FALSE(ZantoConfigUtil::getValue(ZantoIdentifierMapping::userCacheKey(u"1"_s, u"app1003"_s)).isValid());

    IdOutcome again;
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"app1003"_s, again.callback());
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(again.id, u"qev1003"_s);
    EXPECT_EQ(requestCount(kUserPath), 2);
}

TEST_F(IdentifierMappingTest, BlankIdsAnswerNilWithoutAskingAnyone)
{
    IdOutcome user;
    // A whitespace-only id counts as blank.
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u" "_s, user.callback());
    IdOutcome group;
    ZantoIdentifierMapping::getAppGroupIdByQevGroupId(QString(), group.groupCallback());
    IdOutcome qevGroup;
    ZantoIdentifierMapping::getQevGroupIdByAppGroupId(u"1"_s, QString(), 1, qevGroup.callback());
    // All three blank calls complete before returning.
    EXPECT_EQ(user.calls + group.calls + qevGroup.calls, 3);
    // The answer is a null string, not merely an empty one.
    EXPECT_TRUE(user.id.isNull());
    // A blank group id reports type 0.
    EXPECT_EQ(group.type, 0);
    // No request reached the platform.
    EXPECT_EQ(recordedRequests(QString()).size(), 0);
}

TEST_F(IdentifierMappingTest, CacheKeysOfDifferentIdsNeverCollide)
{
    // Joined without a separator these pairs would read alike.
    EXPECT_NE(ZantoIdentifierMapping::userCacheKey(u"1"_s, u"23"_s), ZantoIdentifierMapping::userCacheKey(u"12"_s, u"3"_s));
    EXPECT_NE(ZantoIdentifierMapping::qevGroupCacheKey(u"1"_s, u"1"_s, 13),
              ZantoIdentifierMapping::qevGroupCacheKey(u"1"_s, u"11"_s, 3));
    EXPECT_NE(ZantoIdentifierMapping::userCacheKey(u"1"_s, u"g1"_s), ZantoIdentifierMapping::appGroupCacheKey(u"g1"_s));

    // A cached mapping of one user is not handed to the other.
    ZantoConfigUtil::setValue(ZantoIdentifierMapping::userCacheKey(u"12"_s, u"3"_s), u"someone-else"_s);
    IdOutcome o;
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"1"_s, u"23"_s, false, o.callback());
    ASSERT_TRUE(o.wait());
    // The lookup for ("1","23") missed that entry and asked the platform instead.
    EXPECT_NE(o.id, u"someone-else"_s);
    EXPECT_EQ(requestCount(kUserPath), 1);
}

TEST_F(IdentifierMappingTest, AnotherOpenApiBaseStartsWithEmptyCaches)
{
    IdOutcome first;
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"app1002"_s, first.callback());
    ASSERT_TRUE(first.wait());
    // The same server under a different base string counts as another open-API base, with its own
    // cache.
    m_config.qevOpenAPIDomain = u"http://localhost:%1"_s.arg(platform().httpPort());
    IdOutcome second;
    ZantoIdentifierMapping::getQevUserIdByAppUserId(u"app1002"_s, second.callback());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.id, u"qev1002"_s);
    // The change of base forced a second request.
    EXPECT_EQ(requestCount(kUserPath), 2);
}

TEST_F(IdentifierMappingTest, PlatformGroupToHostGroup)
{
    IdOutcome o;
    ZantoIdentifierMapping::getAppGroupIdByQevGroupId(u"g2002"_s, o.groupCallback());
    ASSERT_TRUE(o.wait());
    EXPECT_EQ(o.id, u"apg2001"_s);
    EXPECT_EQ(o.type, 2);

    // The cached answer repeats both the id and the type, before the call returns.
    IdOutcome cached;
    ZantoIdentifierMapping::getAppGroupIdByQevGroupId(u"g2002"_s, cached.groupCallback());
    EXPECT_EQ(cached.calls, 1);
    EXPECT_EQ(cached.type, 2);
    EXPECT_EQ(requestCount(kGroupInfoPath), 1);

    // Without "mpGroup": nil and 0, nothing cached. A failure: the same, no toast.
    ASSERT_TRUE(cannedReply(kGroupInfoPath, R"({"success":1,"data":{}})"));
    IdOutcome bare;
    ZantoIdentifierMapping::getAppGroupIdByQevGroupId(u"g2001"_s, bare.groupCallback());
    ASSERT_TRUE(bare.wait());
    EXPECT_TRUE(bare.id.isNull());
    EXPECT_EQ(bare.type, 0);
    EXPECT_FALSE(ZantoConfigUtil::getValue(ZantoIdentifierMapping::appGroupCacheKey(u"g2001"_s)).isValid());

    IdOutcome missing;
    ZantoIdentifierMapping::getAppGroupIdByQevGroupId(u"g9999"_s, missing.groupCallback());
    ASSERT_TRUE(missing.wait());
    EXPECT_TRUE(missing.id.isNull());
    EXPECT_EQ(missing.type, 0);
    // Group-to-host failures never toast; they only write the log line.
    EXPECT_TRUE(m_ui.toasts.isEmpty());
    EXPECT_TRUE(loggedText().contains(u"sdk获取appGroupId,appGroupType失败:群组不存在"_s));
}

TEST_F(IdentifierMappingTest, HostGroupToPlatformGroupKeepsTypesApart)
{
    IdOutcome one;
    ZantoIdentifierMapping::getQevGroupIdByAppGroupId(u"1"_s, u"apg2001"_s, 1, one.callback());
    ASSERT_TRUE(one.wait());
    EXPECT_EQ(one.id, u"g2001"_s);
    // The same host group with a different type is a separate mapping with its own request and
    // cache entry.
    IdOutcome two;
    ZantoIdentifierMapping::getQevGroupIdByAppGroupId(u"1"_s, u"apg2001"_s, 2, two.callback());
    ASSERT_TRUE(two.wait());
    EXPECT_EQ(two.id, u"g2002"_s);
    EXPECT_EQ(requestCount(kQevGroupPath), 2);
    const QJsonObject body =
        QJsonDocument::fromJson(lastRecordedRequest(kQevGroupPath).value(u"body"_s).toString().toUtf8()).object();
    // The group type goes out as a JSON number, while mapType goes out as a string.
    EXPECT_TRUE(body.value(u"apGroupType"_s).isDouble()); // a number on the wire
    EXPECT_TRUE(body.value(u"mapType"_s).isString());

    // Failure always toasts the server's text.
    IdOutcome refused;
    // This mapping always toasts on failure; its signature has no toast flag.
    ZantoIdentifierMapping::getQevGroupIdByAppGroupId(u"1"_s, u"nope"_s, 1, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_TRUE(refused.id.isNull());
    EXPECT_EQ(m_ui.toasts, QStringList{u"群组不存在"_s});
    EXPECT_TRUE(loggedText().contains(u"sdk获取qevGroupId失败:群组不存在"_s));
}

TEST_F(IdentifierMappingTest, PlatformUsersToHostUsers)
{
    bool called = false;
    // An empty id list answers at once with no value.
    ZantoIdentifierMapping::getAppUserIdsByQevUserIds({}, [&](const auto &users) {
        called = true;
        EXPECT_FALSE(users.has_value());
    });
    EXPECT_TRUE(called);

    std::optional<QMap<QString, ZantoQEVUserData>> answer;
    int calls = 0;
    // Several ids are answered together, in one completion holding a map keyed by platform user
    // id.
    ZantoIdentifierMapping::getAppUserIdsByQevUserIds({u"qev1002"_s, u"qev1003"_s}, [&](const auto &users) {
        ++calls;
        answer = users;
    });
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(u"qev1002"_s).appUserId, u"app1002"_s);
    EXPECT_EQ(answer->value(u"qev1003"_s).appUserId, u"app1003"_s);
    EXPECT_EQ(calls, 1);
}
