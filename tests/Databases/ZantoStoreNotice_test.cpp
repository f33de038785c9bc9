// What the host hears of the store's files: a log deleted with commits the
// database never got is told; one incident is one notice.
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageSearchIndexer.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Databases/internal/ZantoSqlWalCheck.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>
#include <QtCore/QtEndian>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = ZantoDatabaseUtil::NoticeKind;

class StoreNoticeTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }

    // A start of the process on the current data root, its check and what
    // that does run to its end.
    static QList<ZantoDatabaseUtil::Notice> start()
    {
        ZantoDatabaseUtil::resetConnections();
        ZantoDatabaseUtil::shareDatabaseUtil();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
        return ZantoDatabaseUtil::takeStoreNotices();
    }

    // `count` messages received in one slice and synced, as the intake has
    // them before it acknowledges them.
    void receiveAndSync(const QString &prefix, int count)
    {
        QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
        for (int i = 0; i < count; ++i)
            batch.append({message(prefix + QString::number(i), u"c-1"_s, 1767225600 + i), {u"singleChat"_s}});
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch));
        // The search index's upkeep commits after the batch: its steps too
        // are in the log before it is synced, so the log ends where a test
        // looks.
        ASSERT_TRUE(waitUntil(
            [] { return !ZantoMessageSearchIndexer::isRunning() && !ZantoMessageSearchIndexer::isMerging(); }, 60000));
        const auto synced = std::make_shared<std::optional<bool>>();
        ZantoDatabaseQueue::create(databasePath())->afterSync([synced](bool ok) { *synced = ok; });
        ASSERT_TRUE(waitUntil([&] { return synced->has_value(); }, 60000));
        ASSERT_TRUE(synced->value());
    }

    // The data root's files copied, as they are now, to the data root
    // `root` (a copy of them, made while the process runs or after it).
    QString copyRootTo(const QString &root)
    {
        const QString from = QFileInfo(databasePath()).absolutePath();
        const QString to = m_base + u"/roots/"_s + root;
        EXPECT_TRUE(QDir().mkpath(to));
        for (const QString &name : QDir(from).entryList({u"zanto.sqlite*"_s}, QDir::Files))
            EXPECT_TRUE(QFile::copy(from + u'/' + name, to + u'/' + name)) << name.toStdString();
        return to;
    }
};

// A log deleted or cut to nothing by another program while its last sync
// said it held commits: the host hears it once, naming the log and that
// the messages received last may be missing. A log this component folded
// into the database and then let go of is no loss.
TEST_F(StoreNoticeTest, ALogDeletedWithSyncedCommitsIsTold)
{
    const struct
    {
        const char *name;
        bool closedFirst; // the product closed the store before the copy
        std::function<bool(const QString &wal)> change;
        bool told;
    } cases[] = {
        {"deleted while it held synced commits", false, [](const QString &wal) { return QFile::remove(wal); }, true},
        {"cut to nothing while it held synced commits", false, [](const QString &wal) { return QFile::resize(wal, 0); },
         true},
        {"folded in by the product as it closed", true, [](const QString &wal) { return !QFileInfo::exists(wal); },
         false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"running-%1"_s.arg(++n));
        ZantoDatabaseUtil::shareDatabaseUtil();
        receiveAndSync(u"m-%1-"_s.arg(n), 300);
        if (c.closedFirst) {
            letGoOfTheFile();
            // Folded in by the last of the product's connections to close (its
            // checkpoint thread's may outlive the others a moment).
            ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(databasePath() + u"-wal"_s); }, 60000));
        }
        const QString copy = copyRootTo(u"copy-%1"_s.arg(n));
        letGoOfTheFile();
        ASSERT_TRUE(c.change(copy + u"/zanto.sqlite-wal"_s));
        ZantoPlatform::DataRoot::setPath(copy);
        const QList<ZantoDatabaseUtil::Notice> notices = start();
        QStringList texts;
        for (const ZantoDatabaseUtil::Notice &notice : notices)
            texts.append(notice.text);
        if (!c.told) {
            EXPECT_TRUE(notices.isEmpty()) << texts.join(u'\n').toStdString();
            EXPECT_EQ(rawCount(u"SELECT COUNT(*) FROM message"_s), 300);
            continue;
        }
        ASSERT_EQ(notices.size(), 1) << texts.join(u'\n').toStdString();
        EXPECT_EQ(notices.constFirst().kind, Kind::LogMissing) << texts.constFirst().toStdString();
        EXPECT_TRUE(texts.constFirst().contains(databasePath())) << texts.constFirst().toStdString();
        EXPECT_TRUE(texts.constFirst().contains(u"may be missing"_s)) << texts.constFirst().toStdString();
        // Once: the next start has nothing to tell.
        EXPECT_TRUE(start().isEmpty());
    }
}

} // namespace

namespace {

// The last commit's frame of a copy of the data root taken while the store
// ran, garbled beyond one bit after its sync. When the store's checkpoint had
// copied its page into the database file before, the frame is put back from
// there (its checksum proves the copy), and a frame whose salts alone are
// garbled is put back from the log's header (they are no part of its
// checksum): every commit is replayed, nothing is lost, told or kept.
// Otherwise its commit cannot be proven: one notice, one copy, and only that
// commit's rows are missing (here the search index's last step, which holds
// no message and is written again by the next upkeep).
TEST_F(StoreNoticeTest, AGarbledLastWalFrameIsOneIncident)
{
    constexpr qint64 kFrame = 24 + 2048;
    enum class Garble { Page, Salts };
    const struct
    {
        const char *name;
        Garble garble;
        bool copiedIntoTheFile;
        bool told;
    } cases[] = {
        {"its page, copied into the file before", Garble::Page, true, false},
        {"its page, only in the log", Garble::Page, false, true},
        {"its salts", Garble::Salts, false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useRoot(u"running-%1"_s.arg(++n));
        ZantoDatabaseUtil::shareDatabaseUtil();
        receiveAndSync(u"m-"_s, 300);
        receiveAndSync(u"t-"_s, 50);
        const QString copy = copyRootTo(u"copy-%1"_s.arg(n));
        letGoOfTheFile();
        const QString path = copy + u"/zanto.sqlite"_s;
        if (c.copiedIntoTheFile) {
            // As the store's checkpoint thread copies the log while it runs:
            // the log stays as it is.
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, ZantoSqlVfs::name()),
                      SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr), SQLITE_OK);
            int persist = 1;
            sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            sqlite3_close(db);
        }
        QByteArray wal = readAll(path + u"-wal"_s);
        const qint64 frames = (wal.size() - 32) / kFrame;
        ASSERT_GT(frames, 2);
        const qint64 at = 32 + (frames - 1) * kFrame;
        const quint32 pageNo = qFromBigEndian<quint32>(wal.constData() + at);
        const QByteArray inFile = readAll(path).mid((pageNo - 1) * 2048, 2048);
        EXPECT_EQ(inFile == wal.mid(at + 24, 2048), c.copiedIntoTheFile);
        if (c.garble == Garble::Salts) {
            for (int i = 8; i < 16; ++i)
                wal[at + i] = char(wal.at(at + i) ^ 0x5a);
        } else {
            for (const qint64 offset : {300, 1200}) {
                for (int i = 0; i < 6; ++i)
                    wal[at + 24 + offset + i] = char(wal.at(at + 24 + offset + i) ^ 0x5a);
            }
        }
        QFile file(path + u"-wal"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(wal) == wal.size());
        file.close();

        ZantoPlatform::DataRoot::setPath(copy);
        const QList<ZantoDatabaseUtil::Notice> notices = start();
        QStringList texts;
        for (const ZantoDatabaseUtil::Notice &notice : notices)
            texts.append(notice.text);
        EXPECT_EQ(rawScalar(u"PRAGMA integrity_check"_s), u"ok"_s);
        const qint64 messages = rawCount(u"SELECT COUNT(*) FROM message"_s);
        std::printf("[ last frame row ] %s: %lld notices, %lld copies kept, %lld of 350 messages\n", c.name,
                    qint64(notices.size()), qint64(kept().size()), messages);
        if (!c.told) {
            EXPECT_TRUE(notices.isEmpty()) << texts.join(u'\n').toStdString();
            EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
            EXPECT_EQ(messages, 350);
        } else {
            ASSERT_EQ(notices.size(), 1) << texts.join(u'\n').toStdString();
            EXPECT_EQ(notices.constFirst().kind, Kind::LogNotLoaded);
            EXPECT_EQ(kept().size(), 1) << kept().join(u' ').toStdString();
            EXPECT_EQ(messages, 350);
        }
        EXPECT_TRUE(start().isEmpty());
        letGoOfTheFile();
    }
}

} // namespace
