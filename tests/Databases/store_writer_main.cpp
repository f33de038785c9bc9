// Writes a stream of messages into the database at argv[1] through the
// message store, each with its tag link, and reports every write that
// answered true on stdout ("<msgId>\n", flushed) before it starts the next
// one. The durability test kills it with SIGKILL mid-stream.
#include "Core/ZantoMessageRecords.h"
#include "Core/ZantoRuntimeState.h"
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
    for (qint64 i = 0;; ++i) {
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
        const QByteArray line = m->msgId.toUtf8() + '\n';
        if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
            return 3;
    }
}
