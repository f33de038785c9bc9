/*
 * Builds the per-conversation input flags from a rights map: each field is set by
 * ZantoValueCoerce::toBool on the entry of the same name, so an absent entry leaves it false.
 */
#include "Core/ZantoEnableConfig.h"

#include "Core/ZantoValueCoerce.h"

using namespace Qt::Literals::StringLiterals;

ZantoEnableConfig ZantoEnableConfig::fromRights(const QVariantMap &rights)
{
    const auto flag = [&rights](const QString &name) { return ZantoValueCoerce::toBool(rights.value(name)); };
    ZantoEnableConfig config;
    config.enableChatVoice = flag(u"enableChatVoice"_s);
    config.enableChatPicChoose = flag(u"enableChatPicChoose"_s);
    config.enableChatPicShot = flag(u"enableChatPicShot"_s);
    config.enableChatFileChoose = flag(u"enableChatFileChoose"_s);
    return config;
}
