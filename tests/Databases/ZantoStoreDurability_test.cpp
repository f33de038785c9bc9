// A writer process killed with SIGKILL in the middle of its stream of
// message writes leaves a database that passes the integrity check and holds
// every write that had answered YES.
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseUtil.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

class StoreDurabilityTest : public StoreTestCase
{
};

TEST_F(StoreDurabilityTest, KilledWriterLosesNoAcknowledgedWrite)
{
    // The file is the writer's: this process lets go of it (one process
    // per data root), the start-up's background check included.
    letGoOfTheFile();
    QSet<QString> acknowledged;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(ZANTO_STORE_WRITER), {databasePath(), u"r%1-"_s.arg(round)});
        ASSERT_TRUE(writer.waitForStarted(5000));

        const int killAfter = QRandomGenerator::global()->bounded(50, 600);
        QByteArray pending;
        int seen = 0;
        const auto takeLines = [&] {
            pending += writer.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                acknowledged.insert(QString::fromUtf8(pending.left(end)));
                pending.remove(0, end + 1);
                ++seen;
            }
        };
        while (seen < killAfter && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(5000);
            takeLines();
        }
        ASSERT_EQ(writer.state(), QProcess::Running)
            << "the writer stopped on its own with exit code " << writer.exitCode();
        writer.kill(); // SIGKILL, in the middle of the stream
        ASSERT_TRUE(writer.waitForFinished(5000));
        takeLines(); // what it reported before it died
        EXPECT_GE(seen, killAfter);
    }

    ZantoSqlProbe probe(databasePath());
    EXPECT_EQ(probe.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    const QStringList stored = probe.column(u"SELECT msgId FROM message"_s);
    const QSet<QString> storedSet(stored.cbegin(), stored.cend());
    const QStringList linked = probe.column(u"SELECT msgId FROM messageTag"_s);
    const QSet<QString> linkedSet(linked.cbegin(), linked.cend());
    int missing = 0;
    for (const QString &id : std::as_const(acknowledged))
        missing += (storedSet.contains(id) && linkedSet.contains(id)) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "of " << acknowledged.size() << " acknowledged writes";
    EXPECT_EQ(stored.size(), storedSet.size()); // no message stored twice
}

} // namespace
