#pragma once

#include <QtCore/QString>

// Values of the device and the installation that the HTTP side sends: the
// signing key (a setting), the device model and system version of the common
// fields, the device id of the signed envelope, the pieces of the User-Agent.
class ZantoHttpEnvironment
{
public:
    static QString signKey();
    static QString deviceModel();
    static QString osVersion();
    static QString deviceId();
    static QString componentVersion();
    // The host application's version, or `fallback` when it has none.
    static QString applicationVersion(const QString &fallback);
    static double screenScale();
};
