#pragma once

#include <QtCore/QString>

// The device model name sent with HTTP requests and the component version.
class ZantoDeviceUtil
{
public:
    // Display name of the machine identifier from the model table; the
    // identifier itself when the table has no row for it. Cached.
    static QString zanto_platformString();
    // The machine field of uname ("x86_64", "aarch64", ...).
    static QString hardwareType();
    // The component's version text.
    static QString zanto_appShortVersion();

    // The table lookup itself (null when there is no row).
    static QString modelName(const QString &machine);
    static int modelTableSize();
};
