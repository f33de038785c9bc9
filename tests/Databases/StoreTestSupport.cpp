#include "StoreTestSupport.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

void StoreTestCase::SetUp()
{
    ZantoTestCase::SetUp();
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(m_user);
    ZantoDatabaseUtil::shareDatabaseUtil();
}

void StoreTestCase::TearDown()
{
    ZantoDatabaseUtil::resetConnections();
    ZantoTestCase::TearDown();
}

QString StoreTestCase::databasePath() const
{
    return ZantoDatabaseQueue::defaultPath();
}

ZantoSqlProbe::ZantoSqlProbe(const QString &path)
{
    sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    ZantoSqlVfs::name());
    sqlite3_busy_timeout(m_db, 5000);
}

ZantoSqlProbe::~ZantoSqlProbe()
{
    sqlite3_close(m_db);
}

bool ZantoSqlProbe::exec(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ADD_FAILURE() << "probe exec failed: " << (error ? error : "") << " in " << sql.toStdString();
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

QString ZantoSqlProbe::scalar(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return value;
}

QStringList ZantoSqlProbe::column(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QStringList values;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    }
    sqlite3_finalize(stmt);
    return values;
}

bool StoreTestCase::rawExec(const QString &sql) const
{
    return ZantoSqlProbe(databasePath()).exec(sql);
}

QString StoreTestCase::rawScalar(const QString &sql) const
{
    return ZantoSqlProbe(databasePath()).scalar(sql);
}

qint64 StoreTestCase::rawCount(const QString &sql) const
{
    return rawScalar(sql).toLongLong();
}

ZantoMessageDataPtr StoreTestCase::message(const QString &msgId, const QString &chatId, qint64 sendSeconds,
                                           qint64 userType)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->userType = userType;
    m->msgId = msgId;
    m->chatId = chatId;
    m->sendObjId = u"u-peer"_s;
    m->sendObjType = 2;
    m->sendName = u"Peer"_s;
    m->sendTime = QDateTime::fromSecsSinceEpoch(sendSeconds, Qt::UTC);
    m->fromAppMoule = u"chat"_s;
    m->fromApp = u"ZantoSDK"_s;
    m->externalMsgId = u"seq-"_s + msgId;
    m->receiveId = u"u-me"_s;
    m->extJson = uR"({"msgType":1,"msgText":"hi","title":"Peer:hi","fromUserType":2})"_s;
    m->inDatabase = 1;
    m->tagList = uR"(["qevSingleChat"])"_s;
    m->status = 1;
    return m;
}

// ---- log capture ----

namespace {

QMutex g_logMutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// The suite runs with zanto.debug off; the capture needs the DEBUG lines.
void enableSink(QLoggingCategory *category)
{
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "zanto") == 0)
        category->setEnabled(QtDebugMsg, true);
}

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "zanto") == 0) {
        QMutexLocker lock(&g_logMutex);
        g_lines.append(message);
    }
    if (g_previous && type != QtDebugMsg)
        g_previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    g_lines.clear();
    g_previous = qInstallMessageHandler(capture);
    g_previousFilter = QLoggingCategory::installFilter(enableSink);
}

LogCapture::~LogCapture()
{
    QLoggingCategory::installFilter(g_previousFilter);
    qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_lines;
}

int LogCapture::count(const QString &fragment) const
{
    int n = 0;
    const QStringList all = lines();
    for (const QString &line : all)
        n += line.contains(fragment) ? 1 : 0;
    return n;
}
