#include "Core/ZantoLog.h"

#include "Core/ZantoRuntimeState.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcZantoSink, "zanto")

QString zantoLogPrefix(const char *function, int line, const char *level)
{
    // Q_FUNC_INFO reads like "bool ZantoFoo::bar(const QString&) const";
    // keep "ZantoFoo::bar".
    QLatin1StringView sig(function ? function : "");
    qsizetype end = sig.indexOf(QLatin1Char('('));
    if (end < 0)
        end = sig.size();
    qsizetype start = sig.lastIndexOf(QLatin1Char(' '), end - 1);
    start = start < 0 ? 0 : start + 1;
    while (start < end && (sig.at(start) == QLatin1Char('*') || sig.at(start) == QLatin1Char('&')))
        ++start;
    return QString::fromLatin1(sig.sliced(start, end - start)) + u'[' + QString::number(line)
        + QStringLiteral("]\r[") + QLatin1StringView(level) + QStringLiteral("] ");
}

QString ZantoHasLogsNotification()
{
    return QStringLiteral("ZantoHasLogsNotification");
}

void handleLogs(const QString &message, bool)
{
    if (!ZantoRuntimeState::enableLog())
        return;
    qCInfo(lcZantoSink).noquote() << message;
}

void insertLog(const QString &, const QString &) {}
void saveLogToFile(const QString &) {}
bool ZantoLogger::writeLogToFile() { return false; }
