#pragma once

#include "Platform/PlatformLogLine.h"

#include <QtCore/QLoggingCategory>

// The store's "system log": SQLite failures with the statement text, written
// to the component's log with ZCLOG_WARN / ZCLOG_ERROR.
Q_DECLARE_LOGGING_CATEGORY(lcZantoSql)
