/*
 * Checks file helpers: size texts, absolute paths under the root, icons by document type, per-user
 * folders, deletion, prepend writes, listing, folder creation, file modes and download names.
 * Paths built from the user id or a folder name must stay inside the data root; a name that would
 * leave it gives null and one log line. Deletion refuses anything outside the root, and the root
 * itself. Folders under the root are made 0700 and files 0600 whatever the umask, and symbolic
 * links below the root are replaced rather than followed.
 */
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

class ZantoFileUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoLogTesting::clearBuffer();
    }
    void TearDown() override
    {
        ZantoLogTesting::clearBuffer();
        ZantoTestCase::TearDown();
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // Creates the parent folder first, taken as everything before the last slash.
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(ZantoFileUtilTest, SizeTexts)
{
    // Sizes step by 1024 with two decimals: 1572864 bytes is 1536 KB, which shows as 1.50MB. A
    // negative size, as getFileSizeByte gives for a missing file, prints like zero.
    const std::pair<qint64, QString> cases[] = {
        {0, u"0.00B"_s},
        {1023, u"1023.00B"_s},
        {1024, u"1.00KB"_s},
        {1048575, u"1023.00KB"_s},
        {1048576, u"1.00MB"_s},
        {1572864, u"1.50MB"_s},
        {1073741824, u"1.00GB"_s},
        {5368709120, u"5.00GB"_s}, // beyond 32 bits
        {-1, u"0.00B"_s},          // no file
    };
    for (const auto &[size, text] : cases)
        EXPECT_EQ(ZantoFileUtil::fileSizeString(size), text) << size;

    const QString path = dataRoot() + u"/f.bin"_s;
    writeFile(path, QByteArray(1024, 'x'));
    EXPECT_EQ(ZantoFileUtil::getFileSizeByte(path), 1024);
    EXPECT_EQ(ZantoFileUtil::getFileSizeString(path), u"1.00KB"_s);
    EXPECT_EQ(ZantoFileUtil::getFileSizeByte(dataRoot() + u"/none"_s), -1);
    EXPECT_EQ(ZantoFileUtil::getFileSizeString(dataRoot() + u"/none"_s), u"0.00B"_s);
}

TEST_F(ZantoFileUtilTest, AbsolutePathRules)
{
    // Null stays null, and URLs and paths already under the root pass through unchanged. A path
    // starting with / that is not under the root is taken as relative to it.
    const QString root = ZantoFileUtil::getRootDir();
    EXPECT_TRUE(ZantoFileUtil::getAbsolutePath(QString()).isNull());
    EXPECT_EQ(ZantoFileUtil::getAbsolutePath(u"https://h/x.jpg"_s), u"https://h/x.jpg"_s);
    EXPECT_EQ(ZantoFileUtil::getAbsolutePath(root + u"/u1/chat/a.amr"_s), root + u"/u1/chat/a.amr"_s);
    EXPECT_EQ(ZantoFileUtil::getAbsolutePath(u"/u1/chat/a.amr"_s), root + u"/u1/chat/a.amr"_s);

    // A root of an earlier container has the same length as today's.
    QString earlier = u"/var"_s + QString(root.size() - 4, u'x');
    // The earlier root is /var padded with x's to the current root's length. A prefix of that
    // length is swapped for today's root, and the rest of the path is kept.
    EXPECT_EQ(ZantoFileUtil::getAbsolutePath(earlier + u"/u1/chat/a.amr"_s), root + u"/u1/chat/a.amr"_s);
    // A shorter "/var" path cannot be one: taken as relative, no failure.
    EXPECT_EQ(ZantoFileUtil::getAbsolutePath(u"/var/a"_s), root + u"/var/a"_s);
}

TEST_F(ZantoFileUtilTest, DocumentIcons)
{
    // Extensions match in lower case only: PDF and pdfx give the fallback icon_doc_0, as does a
    // null type.
    const std::pair<QString, QString> cases[] = {
        {u"doc"_s, u"icon_doc_1"_s}, {u"docx"_s, u"icon_doc_1"_s}, {u"xlsx"_s, u"icon_doc_2"_s},
        {u"pptx"_s, u"icon_doc_3"_s}, {u"pdf"_s, u"icon_doc_4"_s}, {u"PDF"_s, u"icon_doc_0"_s},
        {u"pdfx"_s, u"icon_doc_0"_s}, {u"txt"_s, u"icon_doc_5"_s}, {u"mp3"_s, u"icon_doc_6"_s},
        {u"mp4"_s, u"icon_doc_7"_s}, {u"zip"_s, u"icon_doc_8"_s}, {QString(), u"icon_doc_0"_s},
    };
    for (const auto &[type, icon] : cases)
        EXPECT_EQ(ZantoFileUtil::getDocTypeIconByDocType(type), icon) << type.toStdString();
}

TEST_F(ZantoFileUtilTest, UserDirectoriesStayInsideTheDataRoot)
{
    ZantoRuntimeState::setQevUserId(u"u1"_s);
    // The folder is created on demand as dataRoot/u1/chat.
    const QString chat = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    EXPECT_EQ(chat, dataRoot() + u"/u1/chat"_s);
    EXPECT_TRUE(QDir(chat).exists());
    EXPECT_EQ(ZantoFileUtil::getDirWithNoUser(u"sdkLogs"_s), dataRoot() + u"/sdkLogs"_s);

    // The random name is 32 lower-case hex digits plus the given extension.
    const QString path = ZantoFileUtil::getRandomFilePath(u"chat"_s, u"amr"_s);
    EXPECT_TRUE(QRegularExpression(u"^"_s + QRegularExpression::escape(chat) + u"/[0-9a-f]{32}\\.amr$"_s)
                    .match(path)
                    .hasMatch())
        << path.toStdString();

    // Ids and names that would leave the root: nil and a log line each,
    // nothing created.
    int expectedLines = 0;
    // Each of the 6 bad user ids fails both the folder and the random path, giving two lines. Each
    // of the 3 bad folder names fails with and without a user, two more lines. The bad file name
    // adds one: 6*2 + 3*2 + 1 = 19 lines.
    for (const QString &user : {u"../evil"_s, u".."_s, u"a/b"_s, u"/abs"_s, u"."_s, u""_s}) {
        ZantoRuntimeState::setQevUserId(user);
        EXPECT_TRUE(ZantoFileUtil::getAbsoluteDir(u"chat"_s).isNull()) << user.toStdString();
        EXPECT_TRUE(ZantoFileUtil::getRandomFilePath(u"chat"_s, u"jpg"_s).isNull());
        expectedLines += 2;
    }
    ZantoRuntimeState::setQevUserId(u"u1"_s);
    for (const QString &name : {u"../x"_s, u".."_s, u"a/b"_s}) {
        EXPECT_TRUE(ZantoFileUtil::getAbsoluteDir(name).isNull());
        EXPECT_TRUE(ZantoFileUtil::getDirWithNoUser(name).isNull());
        expectedLines += 2;
    }
    EXPECT_TRUE(ZantoFileUtil::getRandomFileName(u"/../x"_s).isNull());
    ++expectedLines;
    EXPECT_EQ(ZantoLogTesting::allBufferedEntries().size(), expectedLines);
    // Nothing was created for the rejected ids.
    EXPECT_FALSE(QFile::exists(dataRoot() + u"/../evil"_s));
    EXPECT_FALSE(QFile::exists(dataRoot() + u"/a"_s));
}

TEST_F(ZantoFileUtilTest, DeleteOnlyInsideTheDataRoot)
{
    // A file outside the root, reachable from inside only through the link made below.
    QTemporaryDir outside;
    const QString victim = outside.path() + u"/keep.txt"_s;
    writeFile(victim, "keep");
    const QString inside = dataRoot() + u"/u1/docs/a.txt"_s;
    writeFile(inside, "a");
    ASSERT_TRUE(QFile::link(outside.path(), dataRoot() + u"/link"_s));

    // Refused: the filesystem root, a file outside, a path climbing out with .., a file reached
    // through the link, the data root itself, and a path that does not exist.
    EXPECT_FALSE(ZantoFileUtil::deleteFile(u"/"_s));
    EXPECT_FALSE(ZantoFileUtil::deleteFile(u"//"_s));
    EXPECT_FALSE(ZantoFileUtil::deleteFile(victim));
    EXPECT_FALSE(ZantoFileUtil::deleteFile(dataRoot() + u"/u1/../../"_s + QFileInfo(outside.path()).fileName()));
    EXPECT_FALSE(ZantoFileUtil::deleteFile(dataRoot() + u"/link/keep.txt"_s));
    EXPECT_FALSE(ZantoFileUtil::deleteFile(dataRoot()));
    EXPECT_FALSE(ZantoFileUtil::deleteFile(dataRoot() + u"/nothing"_s));
    EXPECT_TRUE(QFile::exists(victim));

    // The link itself is removed, never what it points to.
    EXPECT_TRUE(ZantoFileUtil::deleteFile(dataRoot() + u"/link"_s));
    EXPECT_TRUE(QFile::exists(victim));
    // A folder inside the root is removed with its contents.
    EXPECT_TRUE(ZantoFileUtil::deleteFile(dataRoot() + u"/u1/"_s));
    EXPECT_FALSE(QFile::exists(inside));
}

TEST_F(ZantoFileUtilTest, PrependWriteAndListing)
{
    const QString path = dataRoot() + u"/sdkLogs/2026年12月13日.txt"_s;
    // Fails on a missing file. Otherwise the data goes before the old bytes, which are kept as
    // they are, the non-UTF-8 byte included.
    EXPECT_FALSE(ZantoFileUtil::appendDataToFile(path, "x")); // no file
    writeFile(path, "\xff old");
    ASSERT_TRUE(ZantoFileUtil::appendDataToFile(path, "new "));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new \xff old"));

    writeFile(dataRoot() + u"/sdkLogs/2026年01月02日.txt"_s, "");
    writeFile(dataRoot() + u"/sdkLogs/sub/2025年12月31日.txt"_s, "");
    QDir().mkpath(dataRoot() + u"/sdkLogs/emptydir"_s);
    const QString logs = dataRoot() + u"/sdkLogs"_s;
    // Listing descends into subfolders and returns full file paths in sorted order, leaving out
    // folders, empty ones included.
    EXPECT_EQ(ZantoFileUtil::getAllFilesNameAtPath(logs),
              (QStringList{logs + u"/2026年01月02日.txt"_s, logs + u"/2026年12月13日.txt"_s,
                           logs + u"/sub/2025年12月31日.txt"_s}));

    // mkdirsByFileName creates the file and answers false when it already exists. mkdirsByPath
    // creates the folders above the last component, and mkdirsByDirectory answers false for an
    // existing folder.
    EXPECT_TRUE(ZantoFileUtil::mkdirsByFileName(dataRoot() + u"/new.txt"_s));
    EXPECT_FALSE(ZantoFileUtil::mkdirsByFileName(dataRoot() + u"/new.txt"_s));
    EXPECT_TRUE(ZantoFileUtil::mkdirsByPath(dataRoot() + u"/d1/d2/file"_s));
    EXPECT_TRUE(ZantoFileUtil::exists(dataRoot() + u"/d1/d2"_s));
    EXPECT_FALSE(ZantoFileUtil::mkdirsByDirectory(dataRoot() + u"/d1"_s));
}

namespace {

void setMode(const QString &path, unsigned mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

// Folders 0700 and files 0600 under the data root, whoever made the folder
// first: the root itself, a user's folder a script made, nested folders and
// files made here, a file rewritten in place.
TEST_F(ZantoFileUtilTest, EverythingUnderTheDataRootIsTheOwnersOnly)
{
    // Under umask 022, new entries would be 0755 and 0644, so the checks show the modes are set
    // explicitly to 0700 and 0600.
    ScopedUmask umask022(022);
    setMode(dataRoot(), 0755);
    // Asking for the root tightens the existing 0755 root to 0700.
    EXPECT_EQ(ZantoFileUtil::getRootDir(), dataRoot());
    EXPECT_EQ(fileMode(dataRoot()), 0700u);

    ZantoRuntimeState::setQevUserId(u"u1"_s);
    ASSERT_TRUE(QDir().mkdir(dataRoot() + u"/u1"_s));
    // A user folder made beforehand with 0755 is tightened when a folder inside it is requested.
    setMode(dataRoot() + u"/u1"_s, 0755);
    const QString chat = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    ASSERT_FALSE(chat.isEmpty());
    EXPECT_EQ(fileMode(dataRoot() + u"/u1"_s), 0700u);
    EXPECT_EQ(fileMode(chat), 0700u);
    EXPECT_EQ(fileMode(ZantoFileUtil::getDirWithNoUser(u"shared"_s)), 0700u);

    const QString nested = dataRoot() + u"/u1/a/b/c"_s;
    ASSERT_TRUE(ZantoFileUtil::mkdirsByDirectory(nested));
    for (const QString &dir : {u"/u1/a"_s, u"/u1/a/b"_s, u"/u1/a/b/c"_s})
        EXPECT_EQ(fileMode(dataRoot() + dir), 0700u) << dir.toStdString();

    const QString made = nested + u"/made.txt"_s;
    ASSERT_TRUE(ZantoFileUtil::mkdirsByFileName(made));
    EXPECT_EQ(fileMode(made), 0600u);

    const QString rewritten = chat + u"/old.txt"_s;
    writeFile(rewritten, "tail");
    // The file is 0644 before the prepend and 0600 after, so rewriting it in place resets its
    // mode.
    setMode(rewritten, 0644);
    ASSERT_TRUE(ZantoFileUtil::appendDataToFile(rewritten, "head "));
    EXPECT_EQ(fileMode(rewritten), 0600u);
}

// The data root may be a symbolic link: its target is made private. A link
// below the root is never followed: the folder is made anew in its place and
// the link's target keeps its mode and its files.
TEST_F(ZantoFileUtilTest, LinksBelowTheRootAreReplacedAndTheirTargetsLeftAlone)
{
    ScopedUmask umask022(022);
    const QString ownRoot = dataRoot();
    ZantoRuntimeState::setQevUserId(u"u1"_s);
    ZantoRuntimeState::setEnableLog(true);

    struct Case
    {
        bool rootIsLink;
        QString linked;     // made a link before anything is written; empty: none
        bool targetInRoot;  // the link points to another folder under the root
    };
    // Cases: the root alone as a link; sdkLogs, u1/docs, u1/other or u1 as links to a folder
    // outside; u1/chat as a link to a folder inside the root. Some cases also make the root a
    // link.
    const QList<Case> cases{
        {true, QString(), false},   {false, u"sdkLogs"_s, false}, {true, u"sdkLogs"_s, false},
        {false, u"u1/docs"_s, false}, {false, u"u1/chat"_s, true},  {false, u"u1/other"_s, false},
        {true, u"u1"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(u"root link %1, linked %2"_s.arg(c.rootIsLink).arg(c.linked).toStdString());
        // Each case gets a fresh temporary base holding the real root and the link target.
        QTemporaryDir base;
        const QString real = base.path() + u"/real"_s;
        ASSERT_TRUE(QDir().mkdir(real));
        setMode(real, 0755);
        const QString root = c.rootIsLink ? base.path() + u"/root"_s : real;
        if (c.rootIsLink)
            ASSERT_TRUE(QFile::link(real, root));
        const QString target = c.targetInRoot ? real + u"/elsewhere"_s : base.path() + u"/outside"_s;
        ASSERT_TRUE(QDir().mkpath(target));
        setMode(target, 0755);
        writeFile(target + u"/keep.txt"_s, "keep");
        setMode(target + u"/keep.txt"_s, 0644);
        if (!c.linked.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(real + u'/' + c.linked).absolutePath()));
            ASSERT_TRUE(QFile::link(target, real + u'/' + c.linked));
        }
        ZantoPlatform::DataRoot::setPath(root);

        // Writing a log entry creates sdkLogs and its file, and the three folder requests create
        // the user folders.
        handleLogs(u"an entry"_s);
        ZantoLogger::writeLogToFile();
        for (const QString &name : {u"docs"_s, u"chat"_s, u"other"_s})
            EXPECT_EQ(ZantoFileUtil::getAbsoluteDir(name), root + u"/u1/"_s + name);

        // Checked through the real path. The root's target is 0700, and each folder is a real
        // folder, not a link, with mode 0700. Exactly one log file exists, and its mode is 0600.
        EXPECT_EQ(fileMode(real), 0700u);
        for (const QString &dir : {u"sdkLogs"_s, u"u1"_s, u"u1/docs"_s, u"u1/chat"_s, u"u1/other"_s}) {
            const QFileInfo info(real + u'/' + dir);
            EXPECT_TRUE(info.isDir() && !info.isSymLink()) << dir.toStdString();
            EXPECT_EQ(fileMode(info.filePath()), 0700u) << dir.toStdString();
        }
        const QFileInfoList logs = QDir(real + u"/sdkLogs"_s).entryInfoList(QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        EXPECT_EQ(fileMode(logs.first().filePath()), 0600u);
        // The target keeps its 0755 mode, keep.txt as its only entry, and that file's 0644.
        EXPECT_EQ(fileMode(target), 0755u);
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"keep.txt"_s});
        EXPECT_EQ(fileMode(target + u"/keep.txt"_s), 0644u);
        // Puts the fixture's root back before the temporary base is removed.
        ZantoPlatform::DataRoot::setPath(ownRoot);
    }
    ZantoRuntimeState::setEnableLog(false);
}

// A document's name from a message and its URL make one plain, non-empty
// file name, whatever they hold; an empty or blank URL still gives a digest
// (an empty name made "<docs>/.", the folder itself).
TEST_F(ZantoFileUtilTest, DownloadFileNamesAreOnePlainComponent)
{
    const QString emptyDigest = u"d41d8cd98f00b204e9800998ecf8427e"_s;
    // Names that give no usable component fall back to the MD5 hex of the whole URL, query
    // included.
    const QString urlDigest = QString::fromLatin1(
        QCryptographicHash::hash("http://h/files/r.pdf?x=1", QCryptographicHash::Md5).toHex());
    struct Case
    {
        QString fileName;
        QString url;
        QString expected;
    };
    // Only the name's last path component is kept. The extension comes from the last component of
    // the URL path, without the query, and keeps its case. A trailing slash, .., blanks or a
    // control character drop the name in favour of the digest. An extension that is not plain, as
    // with the encoded slash, is left empty, so the name ends with a dot.
    const Case cases[] = {
        {u"报告"_s, u"http://h/files/r.pdf?x=1"_s, u"报告.pdf"_s},
        {u"../../etc/passwd"_s, u"http://h/a.TXT"_s, u"passwd.TXT"_s},
        {u"dir/"_s, u"http://h/files/r.pdf?x=1"_s, urlDigest + u".pdf"_s},
        {u".."_s, u"http://h/files/r.pdf?x=1"_s, urlDigest + u".pdf"_s},
        {u"  "_s, u"http://h/files/r.pdf?x=1"_s, urlDigest + u".pdf"_s},
        {u"a\u0001b"_s, u"http://h/x.tar.gz"_s, QString::fromLatin1(QCryptographicHash::hash("http://h/x.tar.gz",
                                                                                               QCryptographicHash::Md5)
                                                                         .toHex())
                                                    + u".gz"_s},
        {u"doc"_s, u"http://h/x.exe%2Fy"_s, u"doc."_s},
        {QString(), QString(), emptyDigest + u"."_s},
        {u""_s, u"   "_s,
         QString::fromLatin1(QCryptographicHash::hash("   ", QCryptographicHash::Md5).toHex()) + u"."_s},
        // A line break after the extension is no part of it.
        {u"doc"_s, u"z..z\n"_s, u"doc."_s},
    };
    for (const Case &c : cases) {
        const QString name = ZantoFileUtil::downloadFileName(c.fileName, c.url);
        EXPECT_EQ(name, c.expected) << c.fileName.toStdString() << " " << c.url.toStdString();
        // Every result must also pass the data root's single-name check.
        EXPECT_TRUE(ZantoPlatform::DataRoot::isSafeName(name)) << name.toStdString();
    }
}
