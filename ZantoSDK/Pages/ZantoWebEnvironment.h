#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>

class ZantoBaseWebViewController;

// What web screens read of the session, and the hooks through which they
// open chats and outside addresses; tests give their own.
struct ZantoWebEnvironment
{
    QString sdkVersion;
    // Whose screens these are: each user's pages keep their web data apart.
    QString userId;
    QVariantMap webviewHeadParams;
    QString webviewUserAgent;
    qint64 joinedType = 0;
    // The configured platform API and page domains (trusted origins).
    QStringList platformDomains;
    // Where users' uploads are served (never trusted).
    QString fileDomain;
    // The host application's URL scheme for payment returns.
    QString paymentReturnScheme;

    using Provider = std::function<ZantoWebEnvironment()>;
    static void setProvider(Provider provider); // empty: the session's
    static ZantoWebEnvironment current();

    // Opens chats for "singleChat"/"groupChat" (default: the session service).
    using ChatOpener = std::function<void(ZantoBaseWebViewController *origin, const QString &kind,
                                          const QVariantMap &arguments)>;
    static void setChatOpener(ChatOpener opener);
    // Opens the chat `kind` asks for, from `origin`.
    static void openChat(ZantoBaseWebViewController *origin, const QString &kind, const QVariantMap &arguments);
    // Opens URLs outside the component (default: the application's opener).
    using ExternalOpener = std::function<void(const QUrl &url)>;
    static void setExternalOpener(ExternalOpener opener);
    static void openOutside(const QUrl &url);
};
