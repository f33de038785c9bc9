#pragma once

#include <QtCore/QVariantMap>

// Which input features the current user may use in one conversation, read
// from its rights dictionary (each flag under its own name; missing is false).
struct ZantoEnableConfig
{
    bool enableChatVoice = false;
    bool enableChatPicChoose = false;
    bool enableChatPicShot = false;
    bool enableChatFileChoose = false;

    static ZantoEnableConfig fromRights(const QVariantMap &rights);

    friend bool operator==(const ZantoEnableConfig &, const ZantoEnableConfig &) = default;
};
