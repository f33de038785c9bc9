// Writes a stream of messages into the database at argv[1] through the
// message store, each with its tag link, and reports every write that
// answered true on stdout ("<msgId>\n", flushed) before it starts the next
// one. Every 25th write is a batch of messages in one transaction that
// overflows the (small) page cache and then changes pages it already wrote.
// The durability test kills it with SIGKILL mid-stream.
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>

#include <cstdio>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    ZantoRuntimeState::setEnableLog(false);
    ZantoRuntimeState::setQevUserId(u"u-me"_s);

    ZantoMessageDataMng messages(path);
    ZantoMessageTagDataMng tags(path);
    // A body of a few hundred bytes, so that the log grows and checkpoints
    // happen while the writer runs.
    const QString filler = QString(300, u'x');
    const std::shared_ptr<ZantoDatabaseQueue> batches = ZantoDatabaseQueue::create(path);
    if (!batches)
        return 4;
    // The connection the managers share: a cache of a few pages, so that a
    // batch writes pages to the WAL before its commit.
    batches->inDatabase([](ZantoSqlDatabase &db) { db.exec("PRAGMA cache_size=8"); });
    const auto messageOf = [&](const QString &id) {
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = u"u-me"_s;
        m->userType = 1;
        m->msgId = id;
        m->chatId = u"chat-durable"_s;
        m->sendObjId = u"u-peer"_s;
        m->sendTime = QDateTime::currentDateTimeUtc();
        m->extJson = uR"({"msgType":1,"msgText":")"_s + filler + uR"("})"_s;
        m->status = 1;
        return m;
    };
    const auto report = [](const QString &id) {
        const QByteArray line = id.toUtf8() + '\n';
        return ::write(STDOUT_FILENO, line.constData(), size_t(line.size())) == line.size();
    };
    for (qint64 i = 0;; ++i) {
        if (i % 25 == 24) {
            QStringList ids;
            for (int k = 0; k < 40; ++k)
                ids.append(prefix + QString::number(i) + u'b' + QString::number(k));
            const bool committed = batches->inTransaction([&](ZantoSqlDatabase &, bool &rollback) {
                for (const QString &id : std::as_const(ids)) {
                    if (!messages.updateMessageTable(messageOf(id))
                        || !tags.updateMessageTagTable(ZantoMessageTagData{u"u-me"_s, u"tag-durable"_s, id}))
                        rollback = true;
                }
                // Pages written before the commit, changed again.
                for (qsizetype k = 0; k < 10 && !rollback; ++k)
                    rollback = !messages.modifyChatMsgStatus(ids.at(k), 2, 1);
            });
            if (committed) {
                for (const QString &id : std::as_const(ids)) {
                    if (!report(id))
                        return 3;
                }
            }
            continue;
        }
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = u"u-me"_s;
        m->userType = 1;
        m->msgId = prefix + QString::number(i);
        m->chatId = u"chat-durable"_s;
        m->sendObjId = u"u-peer"_s;
        m->sendTime = QDateTime::currentDateTimeUtc();
        m->extJson = uR"({"msgType":1,"msgText":")"_s + filler + uR"("})"_s;
        m->status = 1;
        const bool stored = messages.updateMessageTable(m)
            && tags.updateMessageTagTable(ZantoMessageTagData{u"u-me"_s, u"tag-durable"_s, m->msgId});
        if (!stored)
            continue;
        if (!report(m->msgId))
            return 3;
    }
}
