#pragma once

// A store of 1,000,000 text messages in one conversation (chat-like Chinese
// and Latin texts, the phrases of bench_search; one message holds a text no
// other holds), with its search index. Built with plain SQL in one
// transaction - the intake would take an hour - and kept beside the
// benchmark programs (build-bench/million/) for the runs after. A benchmark
// that writes works on a copy.
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoChatListDataMng.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlDatabase.h"
#include "Platform/DataRoot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>

#include <cstdio>

namespace MillionStore {

using namespace Qt::Literals::StringLiterals;

constexpr int kMessages = 1'000'000;
// Bumped when what the store holds changes: an older copy is built again.
constexpr int kLayout = 1;
inline const QString kUser = u"qev-bench"_s;
inline const QString kPeer = u"qev-peer"_s;
// Six characters that one message of the store holds, and no other.
inline const QString kOnce = u"孤零零的一句"_s;

inline const QStringList &phrases()
{
    static const QStringList list{
        u"好的，收到"_s, u"明天下午三点开会，地点在三楼会议室"_s, u"这个文件你看一下"_s, u"我晚点回复你"_s,
        u"周五的聚餐还去吗"_s, u"请把报表发给我"_s, u"刚才电话没接到，什么事"_s, u"没问题"_s,
        u"see https://example.com/doc/42 for the notes"_s, u"项目进度已经更新到系统里了"_s, u"辛苦了$12$"_s,
        u"路上堵车，晚到十分钟"_s, u"客户那边确认了方案"_s, u"OK, let's ship it on Monday"_s,
        u"合同的第三页需要再改一下"_s, u"今天的天气真不错"_s, u"我们去楼下吃饭吧"_s, u"收到，马上处理"_s,
    };
    return list;
}

inline QString chatId()
{
    return ZantoChatListDataMng::getChatListId(kUser, 0, kPeer, 0);
}

inline QString directory()
{
    return QCoreApplication::applicationDirPath() + u"/../million"_s;
}

inline QString file(const QString &root)
{
    return root + u"/zanto.sqlite"_s;
}

inline QString marker()
{
    return directory() + u"/built-%1-%2"_s.arg(kMessages).arg(kLayout);
}

// Lets go of every connection of this process to the current data root.
inline void letGo()
{
    ZantoDatabaseUtil::resetConnections();
    QThreadPool::globalInstance()->waitForDone();
}

inline QString quoted(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

inline bool build()
{
    std::fprintf(stderr, "building the store of %d messages in %s (once)\n", kMessages, qPrintable(directory()));
    QDir(directory()).removeRecursively();
    QDir().mkpath(directory());
    ZantoPlatform::DataRoot::setPath(directory());
    letGo();
    ZantoDatabaseUtil::shareDatabaseUtil(); // the schema
    letGo();
    QStringList values;
    for (qsizetype i = 0; i < phrases().size(); ++i)
        values.append(u"(%1, %2)"_s.arg(i).arg(quoted(phrases().at(i))));
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(kMessages) * 30;
    // The rows as the intake stores them; the hold keeps the index's
    // trigger off, and the index is written once at the end.
    const QString sql =
        u"BEGIN;"
        "INSERT INTO messageSearchHold (held) VALUES (1);"
        "CREATE TEMP TABLE phrase (n INTEGER PRIMARY KEY, t TEXT); INSERT INTO phrase VALUES %1;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %2) "
        "INSERT INTO message (userId, userType, msgId, sendObjId, sendObjType, sendName, sendTime, fromAppMoule, "
        "fromApp, externalMsgId, extJson, receiveId, inDatabase, tagList, chatId, status) "
        "SELECT %3, 0, 'm-' || i, CASE i % 2 WHEN 1 THEN %3 ELSE %4 END, 0, '对方', %5 + i * 30, 'chat', 'ZantoSDK', "
        "'seq-m-' || i, json_object('msgType', 1, 'title', '对方:', 'fromUserType', 0, 'msgText', "
        "CASE WHEN i = %2 / 2 THEN %6 ELSE "
        "(SELECT t FROM phrase WHERE n = (i * 2654435761) % 4294967296 % %7) "
        "|| CASE WHEN (i * 40503) % 3 = 0 THEN '，' || (SELECT t FROM phrase WHERE n = (i * 7919) % %7) ELSE '' END "
        "END || ' ' || i), %4, 1, '[\"qevSingleChat\"]', %8, 1 FROM n;"
        "DELETE FROM messageSearchHold;"
        "INSERT INTO messageSearch (rowid, msgText, chatId, sendTime) "
        "SELECT messageRowid, msgText, chatId, sendTime FROM messageSearchSource;"
        "UPDATE messageSearch SET sendTime = NULL WHERE rowid = -1;"
        "COMMIT;"
        "INSERT INTO messageSearch (messageSearch) VALUES ('optimize');"
        "PRAGMA wal_checkpoint(TRUNCATE);"_s.arg(values.join(u','))
            .arg(kMessages)
            .arg(quoted(kUser), quoted(kPeer))
            .arg(start)
            .arg(quoted(u"这一句是"_s + kOnce), QString::number(phrases().size()), quoted(chatId()));
    bool ok = false;
    {
        const std::shared_ptr<ZantoDatabaseQueue> queue = ZantoDatabaseQueue::create(ZantoDatabaseQueue::defaultPath());
        queue->inDatabase([&](ZantoSqlDatabase &db) { ok = db.exec(sql.toUtf8().constData()); });
    }
    letGo();
    if (!ok) {
        std::fprintf(stderr, "the store could not be built\n");
        return false;
    }
    QFile done(marker());
    return done.open(QIODevice::WriteOnly);
}

// The store's data root (built first when missing), or an empty text.
inline QString ensure()
{
    if (!QFile::exists(marker()) && !build())
        return QString();
    return QDir(directory()).absolutePath();
}

// The store copied under `root` (a data root of its own), for a benchmark
// that writes.
inline bool copyTo(const QString &root)
{
    if (ensure().isEmpty())
        return false;
    for (const QString &suffix : {u""_s, u"-wal"_s}) {
        const QString from = file(directory()) + suffix;
        QFile::remove(file(root) + suffix);
        if (QFile::exists(from) && !QFile::copy(from, file(root) + suffix))
            return false;
    }
    return true;
}

// Points the component's store at `root`.
inline void use(const QString &root)
{
    letGo();
    ZantoPlatform::DataRoot::setPath(root);
    ZantoRuntimeState::setQevUserId(kUser);
    ZantoDatabaseUtil::resetConnections();
    ZantoDatabaseUtil::shareDatabaseUtil();
}

} // namespace MillionStore
