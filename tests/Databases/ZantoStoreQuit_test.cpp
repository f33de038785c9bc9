// Quitting while the store's start-up check runs interrupts the check: the
// process ends without waiting for it, and the store is as it was.
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

using namespace Qt::Literals::StringLiterals;

namespace {

class StoreQuitTest : public StoreTestCase
{
};

TEST_F(StoreQuitTest, QuittingDuringTheCheckInterruptsIt)
{
    // Rows enough that the check's statement runs past the points where it
    // can be interrupted.
    constexpr int kRows = 3000;
    {
        ZantoMessageDataMng messages(databasePath());
        const std::shared_ptr<ZantoDatabaseQueue> batch = ZantoDatabaseQueue::create(databasePath());
        ASSERT_TRUE(batch && batch->inTransaction([&](ZantoSqlDatabase &, bool &rollback) {
            for (int i = 0; i < kRows && !rollback; ++i)
                rollback = !messages.updateMessageTable(message(u"m"_s + QString::number(i), u"c1"_s, 100 + i));
        }));
    }
    letGoOfTheFile(); // the file is the child's
    // A store whose history cannot vouch for it (its note gone): its check
    // reads it whole.
    QFile::remove(databasePath() + u"-history"_s);
    ASSERT_FALSE(QFileInfo::exists(databasePath() + u"-history"_s));

    // In a statement of the check, between two slices of its comparison of a
    // table with its indexes, and before it began (SQLite clears an
    // interruption when a statement starts).
    for (const char *during : {"statement", "slices", "before"}) {
        SCOPED_TRACE(during);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ZANTO_STORE_QUITTER), {dataRoot(), QString::fromLatin1(during)});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Generous: the interruption ends it at once; without it the check
        // would stand for half a minute.
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(out.startsWith(u"checking\n"_s)) << out.toStdString();
        EXPECT_TRUE(out.contains(u"was interrupted: the application quits"_s)) << out.toStdString();
        // After the quit the check reads nothing from the disk, whatever it
        // is in.
        if (qstrcmp(during, "before") == 0)
            EXPECT_TRUE(out.contains(u"reads after the quit 0\n"_s)) << out.toStdString();
    }

    ZantoSqlProbe probe(databasePath());
    EXPECT_EQ(probe.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM message"_s), QString::number(kRows));
}

} // namespace
