/*
 * Tests ZantoFileUpload against the local platform: save-key layout and encoding helpers, chat
 * picture compression, store uploads with and without image moderation, token refresh and retry,
 * failure handling, which local contents may be uploaded, and the provider and token
 * preconditions. PlatformApiTestCase points the shared HTTP utility at the platform as user
 * qev1001 and clears its request log, so requestCount shows only what a case caused. ImageOutcome
 * and UrlOutcome record the two completion shapes, and stored bytes are fetched back through their
 * public URL for comparison.
 */
#include "NetworkTestSupport.h"

#include "Core/ZantoDateUtil.h"
#include "Network/ZantoFileUpload.h"
#include "Network/ZantoImageUtil.h"
#include "Network/ZantoQiNiuUploadManager.h"
#include "Network/ZantoYunUtil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

using namespace Qt::Literals::StringLiterals;
using namespace zanto_test;

namespace {

// Paths the platform records: store upload, token refresh and the image check used for moderation.
const QString kUploadPath = u"/upload"_s;
const QString kRefreshPath = u"/api/getQiNiuRefreshToken.htm"_s;
const QString kValidityPath = u"/sys/getImgValidity.htm"_s;

// pics is the middle picture's public URL; resultCode is 100 when the check refuses or fails, 101
// otherwise in these cases.
struct ImageOutcome
{
    int calls = 0;
    bool success = false;
    QString pics;
    QVariantMap result;

    ZantoFileUpload::ImageComplete callback()
    {
        return [this](bool ok, const QString &p, const QVariantMap &r) {
            ++calls;
            success = ok;
            pics = p;
            result = r;
        };
    }
    bool wait() { return waitUntil([this] { return calls > 0; }, 15000); }
};

struct UrlOutcome
{
    int calls = 0;
    bool success = false;
    QString url;

    ZantoFileUpload::UrlComplete callback()
    {
        return [this](bool ok, const QString &u) {
            ++calls;
            success = ok;
            url = u;
        };
    }
    bool wait() { return waitUntil([this] { return calls > 0; }, 15000); }
};

// A deterministic gradient gives compression varied, repeatable content.
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    return image;
}

class FileUploadTest : public PlatformApiTestCase
{
protected:
    void SetUp() override
    {
        PlatformApiTestCase::SetUp();
        m_upload = std::make_unique<ZantoFileUpload>();
    }
    void TearDown() override
    {
        m_upload.reset();
        ZantoDateUtil::setNowForTesting(QDateTime());
        PlatformApiTestCase::TearDown();
    }

    // The bytes the store serves under a public URL.
    static QByteArray fetch(const QString &url) { return rawRequest("GET", url).body; }

    // Uses EXPECT because ASSERT cannot return from a function with a value.
    QString writeUserFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dataRoot() + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    std::unique_ptr<ZantoFileUpload> m_upload;
};

} // namespace

TEST_F(FileUploadTest, SaveKeysFollowTheLayout)
{
    // At 09:41 the date folder holds the day and the hour only; minutes are dropped.
    ZantoDateUtil::setNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(9, 41), Qt::LocalTime));
    const QString uuid = u"0123456789abcdef0123456789abcdef"_s;
    EXPECT_EQ(ZantoFileUpload::getDateDir(), u"20240305/09"_s);
    // A file-name key nests the name in a uuid folder; an extension key appends it to the uuid,
    // and an empty one leaves no dot.
    EXPECT_EQ(ZantoFileUpload::getSaveKeyFileName(u"chat"_s, uuid, u"m.jpg"_s),
              u"/upload/chat/20240305/09/0123456789abcdef0123456789abcdef/m.jpg"_s);
    EXPECT_EQ(ZantoFileUpload::getSaveKeyExtension(u"chat"_s, uuid, u"amr"_s),
              u"/upload/chat/20240305/09/0123456789abcdef0123456789abcdef.amr"_s);
    EXPECT_EQ(ZantoFileUpload::getSaveKeyExtension(u"chat"_s, uuid, u""_s),
              u"/upload/chat/20240305/09/0123456789abcdef0123456789abcdef"_s);
    // An empty uuid is replaced by a fresh 32-hex one, so only the pattern can be checked.
    EXPECT_TRUE(QRegularExpression(u"^/upload/chat/20240305/09/[0-9a-f]{32}/l\\.jpg$"_s)
                    .match(ZantoFileUpload::getSaveKeyFileName(u"chat"_s, QString(), u"l.jpg"_s))
                    .hasMatch());
    EXPECT_EQ(ZantoFileUpload::safeExtension(u"pdf"_s), u"pdf"_s);
    EXPECT_EQ(ZantoFileUpload::safeExtension(u"../x"_s), u""_s);
    EXPECT_EQ(ZantoFileUpload::safeExtension(u"a/b"_s), u""_s);

    // 100 bytes encode to 4 × ceil(100/3) = 136 characters, broken every 64 with CRLF: lines of
    // 64, 64 and 8.
    const QString b64 = ZantoFileUpload::base64Lines(QByteArray(100, 'x'));
    const QStringList lines = b64.split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0).size(), 64);
    EXPECT_EQ(lines.at(1).size(), 64);
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), QByteArray(100, 'x'));
}

TEST_F(FileUploadTest, CompressedPictureHasALargeAndAMiddleFile)
{
    // 2000×1500 gives a large picture 852 wide and a middle one 240×180, still 4:3; picsTip gives
    // the middle size as "w,h".
    const QVariantMap c = ZantoFileUpload::compressChatImage(photo(2000, 1500));
    QImage large;
    ASSERT_TRUE(large.loadFromData(c.value(u"largeImage"_s).toByteArray()));
    EXPECT_EQ(large.width(), 852);
    QImage middle;
    ASSERT_TRUE(middle.loadFromData(c.value(u"middleImage"_s).toByteArray()));
    EXPECT_EQ(middle.size(), QSize(240, 180));
    EXPECT_EQ(c.value(u"picsTip"_s).toString(), u"240,180"_s); // the middle picture's size
    const QString localPath = c.value(u"localPath"_s).toString();
    EXPECT_TRUE(QRegularExpression(u"^%1/qev1001/chat/[0-9a-f]{32}/m\\.jpg$"_s.arg(QRegularExpression::escape(dataRoot())))
                    .match(localPath)
                    .hasMatch())
        << localPath.toStdString();
    EXPECT_TRUE(QFileInfo(localPath).isFile());
    EXPECT_TRUE(QFileInfo(ZantoImageUtil::getLargeImage(localPath)).isFile());

    // The same on a worker thread.
    QVariantMap async;
    // A 300×300 source yields a 240×240 middle picture through the same map, delivered to the
    // lambda.
    ZantoFileUpload::compressChatImageAsync(photo(300, 300), m_upload.get(), [&](const QVariantMap &r) { async = r; });
    ASSERT_TRUE(waitUntil([&] { return !async.isEmpty(); }));
    EXPECT_EQ(async.value(u"picsTip"_s).toString(), u"240,240"_s);
}

TEST_F(FileUploadTest, PictureIsUploadedWithoutModerationWhenNoScenes)
{
    const QVariantMap c = ZantoFileUpload::compressChatImage(photo(1000, 800));
    ImageOutcome o;
    m_upload->uploadChatImage(c.value(u"largeImage"_s).toByteArray(), c.value(u"middleImage"_s).toByteArray(),
                              o.callback());
    ASSERT_TRUE(o.wait());
    ASSERT_TRUE(o.success);
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.result.value(u"resultCode"_s).toInt(), 101);
    // No scenes, so no image check; two store uploads, large and middle.
    EXPECT_EQ(requestCount(kValidityPath), 0);
    EXPECT_EQ(requestCount(kUploadPath), 2);

    // The pics URL is fileUrl followed by the middle key; the large file
    // shares its uuid under "l.jpg".
    ASSERT_TRUE(o.pics.startsWith(m_config.yunFileDomain + u"/upload/chat/"_s)) << o.pics.toStdString();
    EXPECT_TRUE(o.pics.endsWith(u"/m.jpg"_s));
    EXPECT_EQ(fetch(o.pics), c.value(u"middleImage"_s).toByteArray());
    EXPECT_EQ(fetch(ZantoImageUtil::getLargeImage(o.pics)), c.value(u"largeImage"_s).toByteArray());
    EXPECT_TRUE(loggedText().contains(u"[DEBUG] 云文件上传成功:/upload/chat/"_s));

    // Uploading again from the stored files.
    ImageOutcome again;
    // The overload taking the stored middle path reads both files again and uploads them.
    m_upload->uploadChatImage(c.value(u"localPath"_s).toString(), again.callback());
    ASSERT_TRUE(again.wait());
    EXPECT_TRUE(again.success);
    EXPECT_EQ(fetch(again.pics), c.value(u"middleImage"_s).toByteArray());
}

TEST_F(FileUploadTest, ModeratedPictureIsCheckedThenUploadedOrStopped)
{
    m_config.scenes = QVariantList{u"porn"_s};
    const QVariantMap c = ZantoFileUpload::compressChatImage(photo(600, 400));
    const QByteArray large = c.value(u"largeImage"_s).toByteArray();
    const QByteArray middle = c.value(u"middleImage"_s).toByteArray();

    ImageOutcome passed;
    m_upload->uploadChatImage(large, middle, passed.callback());
    ASSERT_TRUE(passed.wait());
    EXPECT_TRUE(passed.success);
    EXPECT_EQ(passed.result.value(u"resultCode"_s).toInt(), 101);
    EXPECT_TRUE(passed.result.contains(u"sendTime"_s));
    // The check carries the user id and only the large picture, encoded by base64Lines.
    const QJsonObject check = QJsonDocument::fromJson(
                                  lastRecordedRequest(kValidityPath).value(u"body"_s).toString().toUtf8())
                                  .object();
    EXPECT_EQ(check.value(u"userId"_s).toString(), u"qev1001"_s);
    EXPECT_EQ(check.value(u"imgData"_s).toString(), ZantoFileUpload::base64Lines(large));

    // The next check refuses: resultCode 100, null pics, no store upload.
    ASSERT_TRUE(hook(u"/test/refuseImages"_s, QJsonObject{{u"count"_s, 1}}));
    const int uploadsBefore = requestCount(kUploadPath);
    ImageOutcome refused;
    m_upload->uploadChatImage(large, middle, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.pics.isNull());
    EXPECT_EQ(refused.result.value(u"resultCode"_s).toInt(), 100);
    EXPECT_EQ(requestCount(kUploadPath), uploadsBefore); // nothing uploaded

    // A failed check request counts as a refusal.
    ASSERT_TRUE(cannedReply(kValidityPath, "garbage"));
    ImageOutcome failed;
    m_upload->uploadChatImage(large, middle, failed.callback());
    ASSERT_TRUE(failed.wait());
    EXPECT_FALSE(failed.success);
    // A non-JSON check answer leaves a result holding only resultCode 100.
    EXPECT_EQ(failed.result, (QVariantMap{{u"resultCode"_s, 100}}));
    EXPECT_EQ(requestCount(kUploadPath), uploadsBefore);
}

TEST_F(FileUploadTest, ExpiredTokenIsRefreshedOnceAndTheUploadRetried)
{
    UrlOutcome first;
    m_upload->uploadChatDoc(QByteArray("first"), u"txt"_s, first.callback());
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(first.success);
    const QString oldToken = ZantoConfigUtil::getQiNiuToken();

    // From here the store rejects the current token; clearing the log limits the counts to the
    // second upload.
    ASSERT_TRUE(hook(u"/test/expireTokens"_s));
    hook(u"/test/clearRequests"_s);
    UrlOutcome retried;
    m_upload->uploadChatDoc(QByteArray("second"), u"txt"_s, retried.callback());
    ASSERT_TRUE(retried.wait());
    EXPECT_TRUE(retried.success);
    EXPECT_EQ(retried.calls, 1);
    // One rejected and one retried upload around a single refresh, with one completion.
    EXPECT_EQ(requestCount(kUploadPath), 2);
    EXPECT_EQ(requestCount(kRefreshPath), 1);
    EXPECT_NE(ZantoConfigUtil::getQiNiuToken(), oldToken);
    EXPECT_EQ(fetch(retried.url), QByteArray("second"));
    EXPECT_TRUE(loggedText().contains(u"云上传失败:resp={\"error\":\"expired token\"}"_s));
}

TEST_F(FileUploadTest, RetryFailureIsFinal)
{
    // The retry after refresh also fails with 401, and no second refresh follows.
    ASSERT_TRUE(hook(u"/test/uploadFailures"_s, QJsonObject{{u"count"_s, 2}, {u"status"_s, 401}, {u"error"_s, u"expired token"_s}}));
    UrlOutcome o;
    m_upload->uploadChatAmr(QByteArray("voice"), o.callback());
    ASSERT_TRUE(o.wait());
    EXPECT_FALSE(o.success);
    EXPECT_TRUE(o.url.isNull());
    EXPECT_EQ(requestCount(kUploadPath), 2);
    EXPECT_EQ(requestCount(kRefreshPath), 1);
    EXPECT_TRUE(loggedText().contains(u"云文件上传失败:"_s));
}

TEST_F(FileUploadTest, OtherStoreFailuresAreNotRetried)
{
    // A 500 is not taken as an expired token: no refresh, no retry, and resultCode stays 101
    // despite the failure.
    ASSERT_TRUE(hook(u"/test/uploadFailures"_s, QJsonObject{{u"count"_s, 1}, {u"status"_s, 500}, {u"error"_s, u"disk full"_s}}));
    const QVariantMap c = ZantoFileUpload::compressChatImage(photo(300, 300));
    ImageOutcome o;
    m_upload->uploadChatImage(c.value(u"largeImage"_s).toByteArray(), c.value(u"middleImage"_s).toByteArray(),
                              o.callback());
    ASSERT_TRUE(o.wait());
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.result.value(u"resultCode"_s).toInt(), 101);
    EXPECT_EQ(requestCount(kUploadPath), 1); // the middle picture was not attempted
    EXPECT_EQ(requestCount(kRefreshPath), 0);
}

TEST_F(FileUploadTest, VoiceAndDocumentContents)
{
    // A path relative to the data root is found.
    writeUserFile(u"/qev1001/chat/voice.amr"_s, QByteArray("#!AMR\n1234"));
    UrlOutcome voice;
    // A path relative to the data root is resolved against it.
    m_upload->uploadChatAmr(u"/qev1001/chat/voice.amr"_s, voice.callback());
    ASSERT_TRUE(voice.wait());
    ASSERT_TRUE(voice.success);
    EXPECT_TRUE(voice.url.endsWith(u".amr"_s));
    EXPECT_EQ(fetch(voice.url), QByteArray("#!AMR\n1234"));

    // A document without an extension gets a key without a dot; a picture
    // travels as PNG.
    UrlOutcome doc;
    // A QImage content travels as PNG, whose signature starts with 0x89 and "PNG".
    m_upload->uploadChatDoc(photo(8, 8), u""_s, doc.callback());
    ASSERT_TRUE(doc.wait());
    ASSERT_TRUE(doc.success);
    EXPECT_FALSE(doc.url.section(u'/', -1).contains(u'.'));
    EXPECT_TRUE(fetch(doc.url).startsWith("\x89PNG"));

    // Unusable contents fail at once with "文件类型不识别", without uploading.
    hook(u"/test/clearRequests"_s);
    const QString outside = QDir::tempPath() + u"/zanto-upload-outside.txt"_s;
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private");
    }
    // Files of the data root outside the user's directory (the database,
    // another user's files) are not the user's to upload.
    writeUserFile(u"/qev2002/chat/theirs.amr"_s, QByteArray("#!AMR\nxx"));
    ASSERT_TRUE(QFile::exists(dataRoot() + u"/zanto.sqlite"_s));
    // Missing file, file outside the root, empty bytes, default content, an escaping path, the
    // database by three spellings and another user's file; the database's existence is asserted
    // above so its refusal is not a missing-file case.
    const QList<ZantoUploadContent> unusable{u"/qev1001/chat/missing.amr"_s, outside, QByteArray(),
                                             ZantoUploadContent(), dataRoot() + u"/../escape.amr"_s,
                                             u"/zanto.sqlite"_s, dataRoot() + u"/zanto.sqlite"_s,
                                             u"/qev2002/chat/theirs.amr"_s, u"/qev1001/../zanto.sqlite"_s};
    for (const ZantoUploadContent &content : unusable) {
        // Cleared per case so the log check sees only this content's message.
        ZantoLogTesting::clearBuffer();
        UrlOutcome bad;
        m_upload->uploadChatAmr(content, bad.callback());
        ASSERT_TRUE(bad.wait());
        EXPECT_FALSE(bad.success);
        EXPECT_EQ(bad.calls, 1);
        EXPECT_TRUE(loggedText().contains(u"文件类型不识别"_s));
    }
    EXPECT_EQ(requestCount(kUploadPath), 0);
    QFile::remove(outside);
}

TEST_F(FileUploadTest, OnlyTheQiniuProviderUploads)
{
    // Mode "2" reports to neither blocker and sends no token request or upload, checked after a
    // 200 ms wait.
    ZantoYunUtil yun;
    EXPECT_EQ(yun.yunMode(), u"1"_s);
    yun.setYunMode(u"2"_s);
    int blocks = 0;
    yun.setYunUpLoadSuccessBlocker([&](const QVariantMap &) { ++blocks; });
    yun.setYunUpLoadFailBlocker([&](const ZantoUploadError &) { ++blocks; });
    yun.uploadFile(QByteArray("x"), u"/upload/chat/x"_s);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(requestCount(kUploadPath), 0);
    EXPECT_EQ(requestCount(u"/api/getQiNiuToken.htm"_s), 0);
}

TEST_F(FileUploadTest, NoTokenNoUpload)
{
    // The token endpoint answers success 0, so the store is never reached and the endpoint's
    // message is logged.
    ASSERT_TRUE(cannedReply(u"/api/getQiNiuToken.htm"_s, R"({"success":0,"message":"凭证服务不可用"})"));
    UrlOutcome o;
    m_upload->uploadChatAmr(QByteArray("v"), o.callback());
    ASSERT_TRUE(o.wait());
    EXPECT_FALSE(o.success);
    EXPECT_EQ(requestCount(kUploadPath), 0);
    EXPECT_TRUE(loggedText().contains(u"凭证服务不可用"_s));
}

TEST_F(FileUploadTest, UnreachableOrSilentStoreEndsWithNo)
{
    // A port nothing listens on; the empty host afterwards restores the default.
    ZantoQiNiuUploadManager::setUploadHost(u"http://127.0.0.1:%1/upload"_s.arg(closedPort()));
    UrlOutcome refused;
    m_upload->uploadChatAmr(QByteArray("v"), refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.success);
    ZantoQiNiuUploadManager::setUploadHost(QString());

    // The screen goes away while the store does not answer: one NO.
    ASSERT_TRUE(hook(u"/test/setReply"_s, QJsonObject{{u"path"_s, kUploadPath}, {u"hang"_s, true}, {u"seconds"_s, 5}}));
    UrlOutcome orphan;
    m_upload->uploadChatAmr(QByteArray("v"), orphan.callback());
    // Waiting for the store to record the request puts the upload truly in flight; destroying
    // m_upload then completes it once with failure.
    ASSERT_TRUE(waitUntil([] { return requestCount(kUploadPath) > 0; }));
    m_upload.reset();
    EXPECT_EQ(orphan.calls, 1);
    EXPECT_FALSE(orphan.success);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(orphan.calls, 1);
}
