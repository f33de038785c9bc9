/*
 * Exercises ZantoHttpUtil's downloads against the local platform: chunked transfers with progress,
 * error answers sent instead of a file, file and folder modes, URL and target checks, a busy
 * target, cancellation and size limits. Each case builds its own ZantoHttpUtil pointed at
 * localConfig(), so a case can destroy it mid-transfer. DownloadOutcome collects completion and
 * progress calls, and the cases then inspect the result map, the file, its ".tmp" sibling and the
 * log buffer. Refusals that need no transfer return a null operation and complete before
 * returning, so those cases check calls without waiting.
 */
#include "NetworkTestSupport.h"

#include "Network/ZantoDownloadOperation.h"
#include "Network/ZantoHttpUtil.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace Qt::Literals::StringLiterals;
using namespace zanto_test;

namespace {

// Keeps the completion count, the last success flag, result and user info, and every progress pair
// in arrival order; the lambdas capture this, so the outcome must outlive its download.
struct DownloadOutcome
{
    int calls = 0;
    bool success = false;
    QVariant result;
    QVariant userInfo;
    QList<QPair<qint64, qint64>> progress;

    ZantoDownloadCompleteWithInfo callback()
    {
        return [this](bool ok, const QVariant &r, const QVariant &info) {
            ++calls;
            success = ok;
            result = r;
            userInfo = info;
        };
    }
    // Each pair is (received, expected).
    ZantoDownloadProgress progressCallback()
    {
        return [this](qint64 received, qint64 expected) { progress.append({received, expected}); };
    }
    bool wait(int ms = 15000)
    {
        return waitUntil([this] { return calls > 0; }, ms);
    }
};

// An unreadable or missing file yields an empty array, which compares unequal to any expected
// content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Needs no shared HTTP utility, UI hooks or store, only a private ZantoHttpUtil, an empty
// canned-reply table and an empty log buffer.
class DownloadTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ASSERT_TRUE(platform().isRunning());
        ZantoRuntimeState::setNetworkEnabled(true);
        m_config = localConfig();
        // A private instance rather than the shared one, so CancelAndDestructionCompleteOnce can
        // destroy it while downloads run.
        m_http = std::make_unique<ZantoHttpUtil>();
        m_http->setParamConfigProvider([this] { return &m_config; });
        hook(u"/test/clearCanned"_s);
        ZantoLogTesting::clearBuffer();
    }
    void TearDown() override
    {
        // Destroying the utility ends anything a case left running; the cancel case shows this
        // completes the download's callback once.
        m_http.reset();
        ZantoTestCase::TearDown();
    }

    QString target(const QString &name) const { return dataRoot() + u"/qev1001/docs/"_s + name; }

    ZantoParamConfig m_config;
    std::unique_ptr<ZantoHttpUtil> m_http;
};

} // namespace

TEST_F(DownloadTest, ChunkedDownloadReportsProgressAndLeavesTheFile)
{
    const QString path = target(u"file.bin"_s);
    DownloadOutcome o;
    // Three chunks of 4096 bytes, 12288 in all; the user info "info" must come back unchanged.
    ZantoDownloadOperation *op =
        m_http->download(base() + u"/test/download"_s, {{u"chunks"_s, 3}, {u"size"_s, 4096}}, path,
                         QVariant(u"info"_s), o.progressCallback(), o.callback());
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(o.wait());
    EXPECT_EQ(o.calls, 1);
    ASSERT_TRUE(o.success) << o.result.toMap().value(u"message"_s).toString().toStdString();
    EXPECT_EQ(o.userInfo.toString(), u"info"_s);
    EXPECT_EQ(o.result.toMap().value(u"filePath"_s).toString(), path);

    // A call as the chunks come (the server pauses 150 ms between them; a
    // loaded machine may read two at once), growing to the whole.
    ASSERT_GE(o.progress.size(), 2);
    // Received counts strictly increase; three calls are usual, two are required.
    for (qsizetype i = 1; i < o.progress.size(); ++i)
        EXPECT_GT(o.progress.at(i).first, o.progress.at(i - 1).first);
    // The last pair is (12288, 12288), so the expected size was known and reached.
    EXPECT_EQ(o.progress.last(), (QPair<qint64, qint64>(3 * 4096, 3 * 4096)));
    EXPECT_TRUE(loggedText().contains(u"下载进度: 100% (12288/12288)"_s)) << loggedText().toStdString();

    const QByteArray bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 3 * 4096);
    // Spot check: byte 1 must be (1*7+3)%256 = 10.
    EXPECT_EQ(quint8(bytes.at(1)), quint8((1 * 7 + 3) % 256));
    EXPECT_FALSE(QFileInfo::exists(path + u".tmp"_s));
}

// A server that answers with an error page or a JSON error instead of the
// file: the download fails (the earlier file stays) and carries the
// server's message when it has one.
TEST_F(DownloadTest, ErrorAnswersInsteadOfTheFileFailAndLeaveEarlierFileAlone)
{
    // Every case is served with status 200, so failure has to come from the content type or body.
    struct Case
    {
        const char *name;
        QByteArray body;
        QString contentType;
        QString message; // empty: any non-empty description
    };
    // The "json" case fails although its body says "success":1, and its message is passed on; the
    // others carry no usable message, so any non-empty description will do.
    const Case cases[] = {
        {"json", R"({"success":1,"message":"文件不存在"})", u"application/json; charset=utf-8"_s, u"文件不存在"_s},
        {"json-array", "[1,2]", u"Application/JSON"_s, {}},
        {"html", "<html><body>404</body></html>", u"text/html"_s, {}},
        {"broken-json", "{\"message\":", u"application/json"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = target(u"doc-"_s + QString::fromLatin1(c.name) + u".pdf"_s);
        writeFile(path, "old content");
        const QString remote = u"/files/missing-"_s + QString::fromLatin1(c.name) + u".pdf"_s;
        ASSERT_TRUE(cannedReply(remote, c.body, 200, c.contentType));

        DownloadOutcome o;
        m_http->download(base() + remote, {}, path, QVariant(), {}, o.callback());
        ASSERT_TRUE(o.wait());
        EXPECT_EQ(o.calls, 1);
        EXPECT_FALSE(o.success);
        const QVariantMap result = o.result.toMap();
        EXPECT_EQ(result.value(u"success"_s).toString(), u"0"_s);
        EXPECT_FALSE(result.contains(u"filePath"_s));
        if (c.message.isEmpty())
            EXPECT_FALSE(result.value(u"message"_s).toString().isEmpty());
        else
            EXPECT_EQ(result.value(u"message"_s).toString(), c.message);
        EXPECT_EQ(readFile(path), QByteArray("old content"));
        EXPECT_FALSE(QFileInfo::exists(path + u".tmp"_s));
    }
}

// The downloaded file and the folders it lies in are the owner's only, also
// when an interrupted download left a readable temporary file or a folder
// was made readable before.
TEST_F(DownloadTest, DownloadedFilesAndTheirFoldersAreTheOwnersOnly)
{
    // Under umask 022 new files default to 0644 and folders to 0755, so the 0600 and 0700 checks
    // below show the download sets modes itself.
    ScopedUmask umask022(022);
    const QString path = dataRoot() + u"/qev1001/fresh/deeper/file.bin"_s;
    const QString leftover = dataRoot() + u"/qev1001/loose.bin"_s;
    // A leftover temporary file made other-readable: its mode & 077 is 044 before the download
    // reuses that name.
    writeFile(leftover + u".tmp"_s, "partial");
    QFile::setPermissions(leftover + u".tmp"_s, QFile::permissions(leftover + u".tmp"_s) | QFile::ReadOther);
    ASSERT_EQ(fileMode(leftover + u".tmp"_s) & 077, 044u);

    for (const QString &target : {path, leftover}) {
        DownloadOutcome o;
        m_http->download(base() + u"/test/download"_s, {{u"size"_s, 100}}, target, QVariant(), {}, o.callback());
        ASSERT_TRUE(o.wait());
        ASSERT_TRUE(o.success) << target.toStdString();
        EXPECT_EQ(fileMode(target), 0600u) << target.toStdString();
    }
    EXPECT_EQ(fileMode(dataRoot() + u"/qev1001"_s), 0700u); // made readable by the test's writeFile
    EXPECT_EQ(fileMode(dataRoot() + u"/qev1001/fresh"_s), 0700u);
    EXPECT_EQ(fileMode(dataRoot() + u"/qev1001/fresh/deeper"_s), 0700u);
}

TEST_F(DownloadTest, StaticFilesArriveByteForByte)
{
    // Binary and non-UTF-8 text files must match the source copies exactly, so no text conversion
    // happens on the way.
    for (const QString &name : {u"sample.png"_s, u"sample.pdf"_s, u"sample-gb18030.txt"_s, u"sample-utf16.txt"_s}) {
        SCOPED_TRACE(name.toStdString());
        DownloadOutcome o;
        // downloadNormal's completion has no user info, so the lambda forwards an invalid
        // QVariant.
        m_http->downloadNormal(base() + u"/static/"_s + name, {}, target(name),
                               [&o](bool ok, const QVariant &r) { o.callback()(ok, r, QVariant()); });
        ASSERT_TRUE(o.wait());
        ASSERT_TRUE(o.success);
        EXPECT_EQ(readFile(target(name)),
                  readFile(QStringLiteral(ZANTO_SOURCE_DIR "/tools/localplatform/static/") + name));
    }
}

TEST_F(DownloadTest, OfflineStartsNothingAndCompletesAtOnce)
{
    ZantoRuntimeState::setNetworkEnabled(false);
    DownloadOutcome o;
    // Offline, no operation is returned and the completion runs before download returns; the user
    // info "x" is not passed back.
    EXPECT_EQ(m_http->download(base() + u"/static/sample.png"_s, {}, target(u"a.png"_s), QVariant(u"x"_s), {},
                               o.callback()),
              nullptr);
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.result.toMap().value(u"message"_s).toString(), u"网络不可用，请检查网络设置"_s);
    EXPECT_FALSE(o.userInfo.isValid());
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAreFetched)
{
    // Other schemes, a relative path, a URL without host and an empty string are each refused
    // synchronously.
    for (const QString &url : {u"file:///etc/passwd"_s, u"ftp://127.0.0.1/x"_s, u"javascript:alert(1)"_s,
                               u"/relative/path"_s, u"http://"_s, QString()}) {
        SCOPED_TRACE(url.toStdString());
        DownloadOutcome o;
        EXPECT_EQ(m_http->download(url, {}, target(u"x.bin"_s), QVariant(), {}, o.callback()), nullptr);
        EXPECT_EQ(o.calls, 1);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.result.toMap().value(u"success"_s).toString(), u"0"_s);
    }
    EXPECT_FALSE(QFileInfo::exists(target(u"x.bin"_s)));
}

TEST_F(DownloadTest, UnsafeFileNamesBecomeTheUrlsDigest)
{
    const QString url = base() + u"/static/sample.png"_s;
    // The fallback name is the lowercase hex MD5 of the URL's UTF-8 bytes, 32 characters.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    const QString dir = dataRoot() + u"/qev1001/other"_s;
    // Final components "..", empty, "." and a single space each save to dir/<digest>; the file is
    // removed so the next case writes it afresh.
    for (const QString &given : {dir + u"/.."_s, dir + u"/"_s, dir + u"/."_s, dir + u"/ "_s}) {
        SCOPED_TRACE(given.toStdString());
        DownloadOutcome o;
        ASSERT_NE(m_http->download(url, {}, given, QVariant(), {}, o.callback()), nullptr);
        ASSERT_TRUE(o.wait());
        ASSERT_TRUE(o.success);
        const QString saved = o.result.toMap().value(u"filePath"_s).toString();
        EXPECT_EQ(saved, dir + u'/' + digest);
        EXPECT_TRUE(QFileInfo(saved).isFile());
        QFile::remove(saved);
    }
    // Nothing was written above the directory.
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + u"/qev1001/"_s + digest));
}

TEST_F(DownloadTest, TargetsOutsideTheDataRootAreRefused)
{
    // Each path escapes the data root, directly, by absolute path or through the user folder, and
    // is refused before a transfer with nothing created.
    for (const QString &given : {dataRoot() + u"/../escape.png"_s, u"/tmp/zanto-download-escape.png"_s,
                                 dataRoot() + u"/qev1001/../../escape.png"_s}) {
        SCOPED_TRACE(given.toStdString());
        DownloadOutcome o;
        EXPECT_EQ(m_http->download(base() + u"/static/sample.png"_s, {}, given, QVariant(), {}, o.callback()), nullptr);
        EXPECT_EQ(o.calls, 1);
        EXPECT_FALSE(o.success);
        EXPECT_FALSE(QFileInfo::exists(given));
    }
}

TEST_F(DownloadTest, FailuresLeaveNoTemporaryFile)
{
    struct Case
    {
        const char *name;
        QString url;
        std::function<void()> prepare;
    };
    // prepare runs before each download; the 300 ms timeout set for the hanging route stays set,
    // which is harmless as it is the last case.
    const QList<Case> cases{
        {"404", base() + u"/static/nothing-here.png"_s, [] {}},
        {"refused", u"http://127.0.0.1:%1/f.png"_s.arg(closedPort()), [] {}},
        {"timeout", base() + u"/test/hang"_s, [this] { m_http->setDownloadTimeout(300); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const QString path = target(u"fail.bin"_s);
        DownloadOutcome o;
        // These fail during the transfer, so an operation is returned and the completion comes
        // later.
        ASSERT_NE(m_http->download(c.url, {}, path, QVariant(), {}, o.callback()), nullptr);
        ASSERT_TRUE(o.wait());
        EXPECT_EQ(o.calls, 1);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.result.toMap().value(u"success"_s).toString(), u"0"_s);
        EXPECT_FALSE(o.result.toMap().value(u"message"_s).toString().isEmpty()); // downloads show the reason
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo::exists(path + u".tmp"_s));
    }
}

TEST_F(DownloadTest, SecondDownloadToTheSameFileIsRefusedWhileTheFirstRuns)
{
    // Three paused chunks of 1000 bytes keep the first download running when the second is asked
    // for; it ends with 3000 bytes.
    const QString path = target(u"same.bin"_s);
    DownloadOutcome first;
    ASSERT_NE(m_http->download(base() + u"/test/download"_s, {{u"chunks"_s, 3}, {u"size"_s, 1000}}, path, QVariant(),
                               {}, first.callback()),
              nullptr);
    DownloadOutcome second;
    EXPECT_EQ(m_http->download(base() + u"/static/sample.png"_s, {}, path, QVariant(), {}, second.callback()), nullptr);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(second.success);
    ASSERT_TRUE(first.wait());
    EXPECT_TRUE(first.success);
    EXPECT_EQ(readFile(path).size(), 3000);
}

TEST_F(DownloadTest, CancelAndDestructionCompleteOnce)
{
    DownloadOutcome cancelled;
    ZantoDownloadOperation *op =
        m_http->download(base() + u"/test/hang"_s, {}, target(u"c.bin"_s), QVariant(), {}, cancelled.callback());
    ASSERT_NE(op, nullptr);
    // One event-loop turn lets the hanging request get under way before cancel.
    QCoreApplication::processEvents();
    op->cancel();
    ASSERT_TRUE(cancelled.wait());
    EXPECT_FALSE(cancelled.success);

    DownloadOutcome orphan;
    ASSERT_NE(m_http->download(base() + u"/test/hang"_s, {}, target(u"d.bin"_s), QVariant(), {}, orphan.callback()),
              nullptr);
    QCoreApplication::processEvents();
    // Destroying the utility completes the orphaned download at once with failure.
    m_http.reset();
    EXPECT_EQ(orphan.calls, 1);
    EXPECT_FALSE(orphan.success);
    // A 200 ms wait on nothing, to catch a late second completion of either download.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(orphan.calls, 1);
    EXPECT_FALSE(QFileInfo::exists(target(u"d.bin.tmp"_s)));
}

TEST_F(DownloadTest, DownloadsAndErrorAnswersPastTheirLimitsFailAndLeaveNothing)
{
    // The body streamed past the download limit.
    m_http->setMaxDownloadBytes(5000);
    // At a 5000-byte limit the 12288-byte body cannot fit; the download stops, nothing stays on
    // disk and the log names the limit.
    const QString path = target(u"big.bin"_s);
    DownloadOutcome o;
    m_http->download(base() + u"/test/download"_s, {{u"chunks"_s, 3}, {u"size"_s, 4096}}, path, QVariant(), {},
                     o.callback());
    ASSERT_TRUE(o.wait());
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.success);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + u".tmp"_s));
    EXPECT_TRUE(loggedText().contains(u"下载超过5000字节，已停止"_s))
        << o.result.toMap().value(u"message"_s).toString().toStdString() << loggedText().toStdString();

    // Within the limit the same download succeeds.
    m_http->setMaxDownloadBytes(3 * 4096);
    // A limit of exactly 12288 lets the same body through, so a body equal to the limit is
    // accepted.
    DownloadOutcome fits;
    m_http->download(base() + u"/test/download"_s, {{u"chunks"_s, 3}, {u"size"_s, 4096}}, path, QVariant(), {},
                     fits.callback());
    ASSERT_TRUE(fits.wait());
    EXPECT_TRUE(fits.success);
    EXPECT_EQ(readFile(path).size(), 3 * 4096);

    // An error answer too large to be one is not read.
    m_http->setMaxAnswerBytes(100);
    // An error body over 500 bytes against a 100-byte answer limit must still end in failure with
    // no ".tmp" left.
    ASSERT_TRUE(cannedReply(u"/files/huge-error.pdf"_s,
                            R"({"success":0,"message":")" + QByteArray(500, 'e') + R"("})"));
    DownloadOutcome error;
    m_http->download(base() + u"/files/huge-error.pdf"_s, {}, target(u"e.pdf"_s), QVariant(), {}, error.callback());
    ASSERT_TRUE(error.wait());
    EXPECT_FALSE(error.success) << error.result.toMap().size();
    EXPECT_FALSE(QFileInfo::exists(target(u"e.pdf"_s) + u".tmp"_s));
}
