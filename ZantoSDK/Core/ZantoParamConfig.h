#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <optional>

struct ZantoCustomConfig;

// The runtime parameters every part reads: service addresses from the
// server's system configuration, and display and behaviour options. The
// session service keeps one (`pramaConfig`); a default-constructed record is
// all empty, zero and false: startupConfig() gives the values of a start-up.
struct ZantoParamConfig
{
    QString entryDomain;
    int entryPort = 0;
    QString mpDomain;
    QString qevAPIDomain;
    QString qevOpenAPIDomain;
    QString wxPublicDomain;
    QString yunFileDomain;
    QVariantList scenes;
    qint64 showType = 0;
    QImage customDefaultAvatar;
    QStringList colorArray;
    QVariantMap webviewHeadParams;
    QString webviewUserAgent;
    qint64 joinedType = 0;
    qint64 loadType = 0;
    QImage emptyImage;
    QSizeF emptyImageSize{0, 0};
    QString emptyTitle;
    std::optional<QFont> emptyTitleFont;
    double emptyOffsetY = 0;
    bool allowCreatGroupChat = false;
    qint64 addGroupMemberType = 0;

    // Name of the bundle image of the empty-list prompt.
    static QString defaultEmptyImageName();

    // The record of a start-up: the open-API base URL and the display
    // defaults (text avatars on "#5EC3FF", back to the list, the bundle's
    // empty-list picture at its own size, "暂无消息" in the system font of
    // size 15). The caller loads the bundle picture.
    static ZantoParamConfig startupConfig(const QString &openAPI, const QImage &defaultEmptyImage);

    // Service addresses from a successful system-configuration result (the
    // reply merged with its "data"): every address is replaced, a missing
    // key empties it. Numbers and numeric text read alike.
    void applySystemConfig(const QVariantMap &result);
    // An entry server a connection can be opened to: a host and a port in
    // 1..65535.
    bool hasUsableEntryServer() const;

    // The host's options, each only when the host set it.
    void applyCustomConfig(const ZantoCustomConfig &config);
};
