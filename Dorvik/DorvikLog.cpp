/*
 * Defines the "dorvik" logging category for the demonstration's own log lines.
 */
#include "DorvikLog.h"

Q_LOGGING_CATEGORY(lcDorvik, "dorvik")
