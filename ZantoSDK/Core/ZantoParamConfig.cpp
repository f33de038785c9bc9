/*
 * Builds and updates the runtime parameter record. startupConfig fills the display defaults of a
 * start-up, applySystemConfig then overwrites the service addresses from the server's
 * configuration reply, and applyCustomConfig lays the host's options over the record. Two local
 * helpers turn a picture into its size in logical points and make a font of a given pixel size for
 * those defaults. applyCustomConfig reads a zero, null or unset field of the host's record as "not
 * set", so it keeps whatever the other two already filled.
 */
#include "Core/ZantoParamConfig.h"

#include "Core/ZantoCustomConfig.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoValueCoerce.h"

#include <QtCore/QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace {

// Logical size of a picture (a high-resolution picture counts in points).
QSizeF logicalSize(const QImage &image)
{
    if (image.isNull())
        return QSizeF(0, 0);
    // A ratio of 0 or less counts as 1, so the division never goes by zero; e.g. a 200x100 picture
    // at ratio 2 gives 100x50.
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.size()) / ratio;
}

QFont systemFont(int size)
{
    // Sizes of the screens are logical points, one per pixel of the logical
    // phone screen.
    QFont font;
    font.setPixelSize(size);
    return font;
}

} // namespace

QString ZantoParamConfig::defaultEmptyImageName()
{
    return u"img_nodate_tongyong"_s;
}

ZantoParamConfig ZantoParamConfig::startupConfig(const QString &openAPI, const QImage &defaultEmptyImage)
{
    ZantoParamConfig config;
    config.qevOpenAPIDomain = openAPI;
    config.showType = 2;
    config.colorArray = QStringList{u"#5EC3FF"_s};
    config.loadType = 1;
    config.emptyImage = defaultEmptyImage;
    config.emptyImageSize = logicalSize(defaultEmptyImage);
    config.emptyTitle = u"暂无消息"_s;
    config.emptyTitleFont = systemFont(15);
    config.emptyOffsetY = 0;
    return config;
}

void ZantoParamConfig::applySystemConfig(const QVariantMap &result)
{
    using ZantoValueCoerce::toText;
    entryDomain = toText(result.value(u"entryServer"_s));
    entryPort = ZantoValueCoerce::toInt(result.value(u"entryPort"_s));
    mpDomain = toText(result.value(u"mpUrl"_s));
    qevAPIDomain = toText(result.value(u"qevOpenUrl"_s));
    wxPublicDomain = toText(result.value(u"classH5Domain"_s));
    yunFileDomain = toText(result.value(u"upyunFileDomain"_s));

    const QVariant sceneValue = result.value(u"scenes"_s);
    // The list may arrive as a variant list, a string list or a JSON array, depending on how the
    // reply was parsed; each of these becomes a variant list.
    if (sceneValue.typeId() == QMetaType::QVariantList) {
        scenes = sceneValue.toList();
    } else if (sceneValue.typeId() == QMetaType::QStringList) {
        scenes.clear();
        const QStringList list = sceneValue.toStringList();
        for (const QString &scene : list)
            scenes.append(scene);
    } else if (sceneValue.typeId() == QMetaType::QJsonArray) {
        scenes = sceneValue.toJsonArray().toVariantList();
    } else {
        // Any other value also empties the list, but only one that isNil rejects is logged.
        if (!ZantoValueCoerce::isNil(sceneValue))
            ZLOG_WARN(u"scenes is not an array: "_s + QLatin1StringView(sceneValue.typeName()));
        scenes.clear();
    }
}

bool ZantoParamConfig::hasUsableEntryServer() const
{
    // Trimming rejects a host made only of spaces; e.g. port 0 or 70000 fails the range check.
    return !entryDomain.trimmed().isEmpty() && entryPort > 0 && entryPort <= 65535;
}

void ZantoParamConfig::applyCustomConfig(const ZantoCustomConfig &config)
{
    if (config.showType != 0) {
        showType = config.showType;
        // The custom avatar is taken only with show type 3; other show types keep the current
        // avatar.
        if (config.showType == 3)
            customDefaultAvatar = config.customDefaultAvatar;
    }
    if (config.colorArray)
        colorArray = *config.colorArray;
    if (config.webviewHeadParams)
        webviewHeadParams = *config.webviewHeadParams;
    if (!config.webviewUserAgent.isNull()) {
        webviewUserAgent = config.webviewUserAgent;
        // joinedType is copied only together with a user agent that was set.
        joinedType = config.joinedType;
    }
    if (config.loadType != 0)
        loadType = config.loadType;
    if (!config.emptyImage.isNull()) {
        emptyImage = config.emptyImage;
        emptyImageSize = logicalSize(config.emptyImage);
    }
    // A non-zero size given by the host wins over the size taken from its image just above, even
    // when only one dimension is set.
    if (config.emptyImageSize.width() != 0 || config.emptyImageSize.height() != 0)
        emptyImageSize = config.emptyImageSize;
    if (!config.emptyTitle.isNull())
        emptyTitle = config.emptyTitle;
    if (config.emptyTitleFont)
        emptyTitleFont = config.emptyTitleFont;
    if (config.emptyOffsetY != 0)
        emptyOffsetY = config.emptyOffsetY;
    // This flag can only be switched on here; false in the host's record never clears it.
    if (config.allowCreatGroupChat)
        allowCreatGroupChat = true;
    if (config.addGroupMemberType != 0)
        addGroupMemberType = config.addGroupMemberType;
}
