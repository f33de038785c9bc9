// Every platform call under every kind of failure: a refusal with the
// server's text, a time-out, a refused connection and an unparseable reply.
// Each must end once, in the answer its contract gives for a failure.

#include "NetworkTestSupport.h"

#include "Network/ZantoFileUpload.h"
#include "Network/ZantoIdentifierMapping.h"

using namespace Qt::Literals::StringLiterals;
using namespace zanto_test;

namespace {

// Refusal is a canned reply with success 0 and a message. Timeout is a reply that hangs. Refused
// is a connection to a closed port. Garbage is a body that is not JSON.
enum class Failure { Refusal, Timeout, Refused, Garbage };

// The label used in SCOPED_TRACE. The final return only satisfies the compiler, because the switch
// covers every enumerator.
const char *nameOf(Failure f)
{
    switch (f) {
    case Failure::Refusal:
        return "refusal";
    case Failure::Timeout:
        return "timeout";
    case Failure::Refused:
        return "refused";
    case Failure::Garbage:
        return "garbage";
    }
    return "?";
}

// One call: which path it asks, and how to start it. `start` gets a
// function to report the answer: whether the answer is the contract's
// failure answer, and the text it carried (when it carries one).
struct Call
{
    const char *name;
    QString path;
    // Each entry's lambda adapts its API's own callback shape (an id, an optional, a bool and
    // message, or no arguments) to the single (failureAnswer, text) report.
    std::function<void(std::function<void(bool failureAnswer, const QString &text)>)> start;
    bool carriesText = false; // the answer holds the server's message
    bool toasts = false;      // a failure shows the message
};

class PlatformApiFailuresTest : public PlatformApiTestCase
{
protected:
    // Each test gets a fresh upload object. TearDown releases it before the base fixture tears
    // down.
    void SetUp() override
    {
        PlatformApiTestCase::SetUp();
        m_upload = std::make_unique<ZantoFileUpload>();
    }
    void TearDown() override
    {
        m_upload.reset();
        PlatformApiTestCase::TearDown();
    }

    // Arranges failure f for requests on path. The canned replies stand for the next five requests
    // on that path.
    void provoke(Failure f, const QString &path)
    {
        switch (f) {
        case Failure::Refusal:
            ASSERT_TRUE(hook(u"/test/setReply"_s,
                             QJsonObject{{u"path"_s, path},
                                         {u"times"_s, 5},
                                         {u"body"_s, uR"({"success":0,"message":"服务拒绝"})"_s}}));
            break;
        case Failure::Timeout:
            // The client timeout is cut to 300 while the server holds the reply for 3 seconds, so
            // the client gives up first.
            ZantoHttpUtil::sharedHttpUtil()->setRequestTimeoutOverride(300);
            ASSERT_TRUE(hook(u"/test/setReply"_s,
                             QJsonObject{{u"path"_s, path}, {u"hang"_s, true}, {u"seconds"_s, 3}, {u"times"_s, 5}}));
            break;
        case Failure::Refused:
            // Only the fixture's config is changed, so it points at a port where nothing is
            // listening. restore() puts it back.
            m_config.qevOpenAPIDomain = u"http://127.0.0.1:%1"_s.arg(closedPort());
            break;
        case Failure::Garbage:
            ASSERT_TRUE(hook(u"/test/setReply"_s, QJsonObject{{u"path"_s, path},
                                                              {u"times"_s, 5},
                                                              {u"body"_s, u"<html>not json"_s}}));
            break;
        }
    }

    // This undoes what provoke changed (the domain and the timeout override), so the next case
    // starts from the local config.
    void restore()
    {
        m_config = localConfig();
        ZantoHttpUtil::sharedHttpUtil()->setRequestTimeoutOverride(std::nullopt);
    }

    // Builds the table anew on each call. The entries hold lambdas that capture this and the
    // upload pointer, and each path is where provoke plants the failure.
    QList<Call> calls()
    {
        // The shared instance is replaced between cases: look it up each time.
        const auto util = [] { return ZantoHttpRequestUtil::sharedHttpRequestUtil(); };
        // This raw pointer stays valid for the whole test because m_upload is only reset in
        // TearDown.
        ZantoFileUpload *upload = m_upload.get();
        QList<Call> list;
        // The two trailing flags are carriesText (false) and toasts (true): this call's failure
        // must show the server's message as a toast.
        list.append({"getQevUserIdByAppUserId", u"/externalUser/getQevUserIdByUserId.htm"_s,
                     [](auto report) {
                         ZantoIdentifierMapping::getQevUserIdByAppUserId(
                             u"1"_s, u"app1002"_s, true, [report](const QString &id) { report(id.isEmpty(), {}); });
                     },
                     false, true});
        // For this mapping the failure answer is a null id together with type 0.
        list.append({"getAppGroupIdByQevGroupId", u"/msg/getGroupInfo.htm"_s,
                     [](auto report) {
                         ZantoIdentifierMapping::getAppGroupIdByQevGroupId(
                             u"g2001"_s, [report](const QString &id, qint64 type) { report(id.isNull() && type == 0, {}); });
                     }});
        list.append({"getQevGroupIdByAppGroupId", u"/msg/getQevGroupId.htm"_s,
                     [](auto report) {
                         ZantoIdentifierMapping::getQevGroupIdByAppGroupId(
                             u"1"_s, u"apg2001"_s, 1, [report](const QString &id) { report(id.isEmpty(), {}); });
                     },
                     false, true});
        list.append({"getChanelListTimeout", u"/channel/getChannelList.htm"_s,
                     [](auto report) {
                         // The completion takes no arguments, so failure is read afterwards as a
                         // channel list date that was never set.
                         ZantoHttpRequestUtil::getChanelListTimeout(QString(), [report] {
                             report(ZantoConfigUtil::getChannelListDate().isNull(), {});
                         });
                     }});
        list.append({"getQiNiuTokenConfigComplete", u"/api/getQiNiuToken.htm"_s,
                     [](auto report) {
                         // Starts from an empty stored token, whereas the refresh call below
                         // starts from a stored one.
                         ZantoConfigUtil::setQiNiuToken(QString());
                         ZantoHttpRequestUtil::getQiNiuTokenConfigComplete(
                             [report](bool ok, const QString &m) { report(!ok, m); });
                     },
                     true});
        list.append({"upQiNiuTokenComplete", u"/api/getQiNiuRefreshToken.htm"_s,
                     [](auto report) {
                         ZantoConfigUtil::setQiNiuToken(u"stored-token-000000000000"_s);
                         ZantoHttpRequestUtil::upQiNiuTokenComplete([report](bool ok, const QString &m) { report(!ok, m); });
                     },
                     true});
        list.append({"getQEVUserList", u"/externalUser/getUsers.htm"_s,
                     [util](auto report) {
                         util()->getQEVUserList({u"qev1002"_s}, true,
                                              [report](const ZantoQEVUserDict &u) { report(u.isEmpty(), {}); });
                     }});
        list.append({"getGroupMsgById", u"/msg/getGroupMsgsByIds.htm"_s,
                     [util](auto report) {
                         util()->getGroupMsgById(u"g2001"_s, 1, {u"m1"_s}, u"qev1001"_s, true,
                                               [report](const auto &m) { report(!m.has_value(), {}); });
                     },
                     false, true});
        list.append({"getGroupAuthConfig", u"/msg/getGroupAuthority.htm"_s,
                     [util](auto report) {
                         util()->getGroupAuthConfig(u"g2001"_s, [report](const auto &r) { report(!r.has_value(), {}); });
                     },
                     false, true});
        list.append({"getGroupMembers", u"/msg/getGroupMemberInfo.htm"_s,
                     [util](auto report) {
                         util()->getGroupMembers(u"g2001"_s, true, [report](const auto &m) { report(!m.has_value(), {}); });
                     },
                     false, true});
        list.append({"getGroupForbiddenDict", u"/msg/getGroupForbiddenState.htm"_s,
                     [util](auto report) {
                         util()->getGroupForbiddenDict(u"g2001"_s, true,
                                                     [report](const ZantoHttpRequesItemPtr &i) { report(!i, {}); });
                     },
                     false, true});
        list.append({"getGroupInfoToServer", u"/msg/getGroupInfo.htm"_s,
                     [](auto report) {
                         ZantoHttpRequestUtil::getGroupInfoToServer(
                             u"g2001"_s, true, u"chat"_s, true,
                             [report](bool ok, const ZantoGroupDataPtr &g, bool dismissed) {
                                 report(!ok && !g && !dismissed, {});
                             });
                     },
                     false, true});
        list.append({"imgValidityInterface", u"/sys/getImgValidity.htm"_s,
                     [this, upload](auto report) {
                         // Gives the fixture config one scene for the validity check. The failure
                         // answer is "not passed" with no reply.
                         m_config.scenes = QVariantList{u"porn"_s};
                         upload->imgValidityInterface(QByteArray("\xff\xd8jpeg"), [report](bool passed, const auto &reply) {
                             report(!passed && !reply.has_value(), {});
                         });
                     }});
        // With the stored token emptied, the upload must first ask for a token. The failure is
        // planted on that token path, so the upload must end with no success and a null URL.
        list.append({"uploadChatAmr (token)", u"/api/getQiNiuToken.htm"_s,
                     [upload](auto report) {
                         ZantoConfigUtil::setQiNiuToken(QString());
                         upload->uploadChatAmr(QByteArray("voice"),
                                               [report](bool ok, const QString &url) { report(!ok && url.isNull(), {}); });
                     }});
        return list;
    }

    std::unique_ptr<ZantoFileUpload> m_upload;
};

} // namespace

TEST_F(PlatformApiFailuresTest, EveryCallEndsOnceInItsFailureAnswer)
{
    // Every failure is crossed with every call, and each pair runs in a fresh state: a new request
    // utility, reloaded user defaults, an empty UI record and a newly provoked failure.
    for (const Failure failure : {Failure::Refusal, Failure::Timeout, Failure::Refused, Failure::Garbage}) {
        for (const Call &call : calls()) {
            SCOPED_TRACE(std::string(nameOf(failure)) + " / " + call.name);
            delete ZantoHttpRequestUtil::sharedHttpRequestUtil(); // no memory caches
            ZantoPlatform::UserDefaults::reload();
            m_ui = UiRecord();
            provoke(failure, call.path);

            int answers = 0;
            bool failureAnswer = false;
            QString text;
            call.start([&](bool isFailure, const QString &t) {
                ++answers;
                failureAnswer = isFailure;
                text = t;
            });
            // Waits up to 10000 for the first answer. The 30 extra on the next line lets a late
            // second answer arrive, so the count of exactly one means something.
            ASSERT_TRUE(waitUntil([&] { return answers > 0; }, 10000));
            waitUntil([] { return false; }, 30);
            EXPECT_EQ(answers, 1);
            EXPECT_TRUE(failureAnswer);

            // Only a refusal carries the server's text. A timeout, a refused connection or garbage
            // must carry empty text, both in the answer and in the toast.
            const QString expectedText = failure == Failure::Refusal ? u"服务拒绝"_s : u""_s;
            if (call.carriesText) {
                EXPECT_EQ(text, expectedText);
            }
            if (call.toasts) {
                ASSERT_FALSE(m_ui.toasts.isEmpty());
                EXPECT_EQ(m_ui.toasts.last(), expectedText);
            }
            // Every loading indicator shown must also have been hidden.
            EXPECT_EQ(m_ui.loadingShown, m_ui.loadingHidden);
            restore();
            hook(u"/test/clearCanned"_s); // what this case left is not the next one's
        }
    }
}
