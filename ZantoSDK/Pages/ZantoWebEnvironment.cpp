/*
 * Holds three process-wide hooks, each a function-local static std::function, through which web
 * screens read the session's settings, open chats and open outside addresses. Each set call
 * replaces its hook, and an empty function brings back the default path. With the defaults,
 * current() reads the shared socket server and its configuration, openChat() calls the server's
 * chat pages, and openOutside() hands the address to the platform application.
 */
#include "Pages/ZantoWebEnvironment.h"

#include "Core/ZantoDeviceUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Platform/UIKit/Application.h"

using namespace Qt::Literals::StringLiterals;

namespace {

ZantoWebEnvironment::Provider &provider()
{
    static ZantoWebEnvironment::Provider p;
    return p;
}

ZantoWebEnvironment::ChatOpener &chatOpener()
{
    static ZantoWebEnvironment::ChatOpener opener;
    return opener;
}

ZantoWebEnvironment::ExternalOpener &externalOpener()
{
    static ZantoWebEnvironment::ExternalOpener opener;
    return opener;
}

} // namespace

// Only later current() calls see the new provider; each environment already returned is a value
// and keeps its fields.
void ZantoWebEnvironment::setProvider(Provider p)
{
    provider() = std::move(p);
}

ZantoWebEnvironment ZantoWebEnvironment::current()
{
    if (provider())
        return provider()();
    // With no provider, the environment is built from the session: the configuration gives the
    // head parameters, user agent, joined type and the four platform domains, while the file
    // domain is kept apart from them.
    ZantoWebEnvironment env;
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    const ZantoParamConfig &config = server->pramaConfig();
    // Before the session starts the build's version is the same value.
    env.sdkVersion = server->sdkVersion().isEmpty() ? ZantoDeviceUtil::zanto_appShortVersion() : server->sdkVersion();
    env.userId = server->qevUserId();
    env.webviewHeadParams = config.webviewHeadParams;
    env.webviewUserAgent = config.webviewUserAgent;
    env.joinedType = config.joinedType;
    env.platformDomains = {config.qevOpenAPIDomain, config.qevAPIDomain, config.mpDomain, config.wxPublicDomain};
    env.fileDomain = config.yunFileDomain;
    // The payment return scheme is fixed here; no setting of the session changes it.
    env.paymentReturnScheme = u"dorvik"_s;
    return env;
}

void ZantoWebEnvironment::setChatOpener(ChatOpener opener)
{
    chatOpener() = std::move(opener);
}

void ZantoWebEnvironment::openChat(ZantoBaseWebViewController *origin, const QString &kind,
                                   const QVariantMap &arguments)
{
    // A hook takes the whole request, with the kind and arguments untouched, and the session path
    // below never runs.
    if (chatOpener()) {
        chatOpener()(origin, kind, arguments);
        return;
    }
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
    const QString mapType = arguments.value(u"mapType"_s).toString();
    // Any kind other than "singleChat" takes the group path. A key missing from the arguments
    // reads as an empty string, or as zero for the group type.
    if (kind == u"singleChat"_s)
        server->gotoSingleChatPageMapType(origin, mapType, arguments.value(u"appUserId"_s).toString(),
                                          arguments.value(u"userName"_s).toString(),
                                          arguments.value(u"userAvatar"_s).toString());
    else
        server->gotoGroupChatPageMapType(origin, mapType, arguments.value(u"apGroupId"_s).toString(),
                                         arguments.value(u"apGroupType"_s).toLongLong(),
                                         arguments.value(u"groupName"_s).toString(),
                                         arguments.value(u"groupAvatar"_s).toString());
}

void ZantoWebEnvironment::setExternalOpener(ExternalOpener opener)
{
    externalOpener() = std::move(opener);
}

void ZantoWebEnvironment::openOutside(const QUrl &url)
{
    // No check of the address is made here, so callers decide what may leave.
    if (externalOpener())
        externalOpener()(url);
    else
        ZantoPlatform::Application::shared()->openURL(url);
}
