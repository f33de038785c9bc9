#pragma once

#include <QtCore/QString>

// The few pieces of session state that the core reads on every call (log
// switch, current platform user, own avatar, network flag). The session
// service writes them; the log sink, the stores, the settings store and the
// file utility read them from any thread without creating the service.
class ZantoRuntimeState
{
public:
    static bool enableLog();
    static void setEnableLog(bool enable);

    static QString qevUserId();
    static void setQevUserId(const QString &qevUserId);

    static QString headIcon();
    static void setHeadIcon(const QString &headIcon);

    static bool networkEnabled();
    static void setNetworkEnabled(bool enabled);

    // Back to the state of a fresh process (tests).
    static void reset();
};
