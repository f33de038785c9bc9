/*
 * Records each line sent to the platform log hook while a PlatformLogCapture lives, and puts back
 * the hook it replaced when it is destroyed. Every capture shares one static list behind one
 * static mutex, so lines logged from other threads are kept too, and each new capture empties the
 * list before installing its hook.
 */
#pragma once

#include "Platform/PlatformLog.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>

// Captures what the platform stand-in logs while it is alive.
class PlatformLogCapture
{
public:
    PlatformLogCapture()
        : m_previous(ZantoPlatform::logHook())
    {
        {
            QMutexLocker lock(&mutex());
            lines().clear();
        }
        ZantoPlatform::setLogHook(&PlatformLogCapture::hook);
    }
    ~PlatformLogCapture() { ZantoPlatform::setLogHook(m_previous); }

    QStringList captured() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    static void hook(const char *, int, const char *level, const QString &text)
    {
        QMutexLocker lock(&mutex());
        lines().append(QLatin1StringView(level) + QLatin1StringView(" ") + text);
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }

    ZantoPlatform::LogHook m_previous;
};
