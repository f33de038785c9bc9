#pragma once

#include <QtCore/QLoggingCategory>

// The store's "system log": SQLite failures with the statement text.
Q_DECLARE_LOGGING_CATEGORY(lcZantoSql)
