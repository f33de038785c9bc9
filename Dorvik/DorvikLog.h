#pragma once

#include <QtCore/QLoggingCategory>

// The demonstration's own log lines go to the system log (stderr / journal)
// under this category, apart from the component's log files.
Q_DECLARE_LOGGING_CATEGORY(lcDorvik)
