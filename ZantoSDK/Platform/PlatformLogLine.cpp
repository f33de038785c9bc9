/*
 * Collects one QDebug-formatted line in a string and, when the object is destroyed at the end of
 * the logging statement, passes it to platformLog with its category name in front.
 */
#include "Platform/PlatformLogLine.h"

namespace ZantoPlatform {

PlatformLogLine::PlatformLogLine(const QLoggingCategory &category, const char *function, int line,
                                 const char *level)
    : m_category(category.categoryName())
    , m_function(function)
    , m_line(line)
    , m_level(level)
    , m_debug(&m_text)
{
}

PlatformLogLine::~PlatformLogLine()
{
    // QDebug puts a space after every item.
    if (m_text.endsWith(u' '))
        m_text.chop(1);
    platformLog(m_function, m_line, m_level,
                QLatin1Char('[') + QLatin1StringView(m_category) + QLatin1StringView("] ") + m_text);
}

} // namespace ZantoPlatform
