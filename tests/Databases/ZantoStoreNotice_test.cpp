// What the host hears of the store's files: a log deleted with commits the
// database never got is told; one incident is one notice.
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/internal/ZantoSqlWalCheck.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <string>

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
        if (c.closedFirst)
            letGoOfTheFile();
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
