#pragma once

#include "Platform/PlatformLog.h"

#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

namespace ZantoPlatform {

// One line of a logging category, put together with QDebug's operators into
// a string and handed to the component's log when the statement ends. It
// never reaches Qt's message handler: with none installed, Qt writes to
// stderr and waits for it, and a pipe nobody reads would stall the caller.
// The category keeps its use as a switch ("zanto.sql.warning=false") and
// names the line: "[zanto.sql] prepare failed: ...".
class PlatformLogLine
{
public:
    PlatformLogLine(const QLoggingCategory &category, const char *function, int line, const char *level);
    ~PlatformLogLine();
    PlatformLogLine(const PlatformLogLine &) = delete;
    PlatformLogLine &operator=(const PlatformLogLine &) = delete;

    QDebug &stream() { return m_debug; }

private:
    const char *m_category;
    const char *m_function;
    int m_line;
    const char *m_level;
    QString m_text; // before m_debug, which writes into it
    QDebug m_debug;
};

} // namespace ZantoPlatform

// Use like qCWarning: ZCLOG_WARN(lcZantoSql).noquote() << "prepare failed:" << rc;
#define ZANTO_CATEGORY_LINE_(category, enabled, level)                                                      \
    for (bool zantoLineOn_ = category().enabled(); zantoLineOn_; zantoLineOn_ = false)                      \
    ::ZantoPlatform::PlatformLogLine(category(), Q_FUNC_INFO, __LINE__, level).stream()
#define ZCLOG_DEBUG(category) ZANTO_CATEGORY_LINE_(category, isDebugEnabled, "DEBUG")
#define ZCLOG_WARN(category) ZANTO_CATEGORY_LINE_(category, isWarningEnabled, "WARN")
#define ZCLOG_ERROR(category) ZANTO_CATEGORY_LINE_(category, isCriticalEnabled, "ERROR")
