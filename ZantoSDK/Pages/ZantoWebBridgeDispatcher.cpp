/*
 * Turns each bridge message into a checked action for its web screen. dispatch applies a fixed
 * order: the dispatcher's one-second rate window, the gesture note, the lookup in the static
 * table, then the sender check against the shared trust record. After those come the page's
 * refusal codes, the frame checks, the body size, and finally the entry's kind, trust need and
 * argument check. The handlers here read the parsed body into the action's fields and return false
 * to refuse. A refused message comes back with kind None, and page text reaches log lines only
 * through capped.
 */
#include "Pages/ZantoWebBridgeDispatcher.h"

#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Pages/ZantoBaseWebViewController.h"
#include "Pages/ZantoBridgeBody.h"
#include "Pages/ZantoWebTrust.h"


using namespace Qt::Literals::StringLiterals;
using ZantoBridgeBody::boolValue;
using ZantoBridgeBody::integerValue;
using ZantoBridgeBody::isWebUrl;
using ZantoBridgeBody::textValue;

namespace {

// Log lines carry at most this much of a page's text.
constexpr qsizetype kMaxLoggedBody = 1024;
// A web page may show at most this many pictures at once.
constexpr qsizetype kMaxImages = 200;
// An avatar's address a page hands to the chat openers.
constexpr qsizetype kMaxAvatarLength = 2048;

// A page's text or address in a log line: cut, and its secrets masked.
QString capped(const QString &text)
{
    // Example: a 3000-character text logs its first 1024 characters, masked, followed by the
    // truncation mark.
    if (text.size() <= kMaxLoggedBody)
        return ZantoHttpLogRedactor::maskSecrets(text);
    return ZantoHttpLogRedactor::maskSecrets(text.left(kMaxLoggedBody)) + u"…(truncated)"_s;
}

using Kind = ZantoWebBridgeAction::Kind;

bool viewImages(const QVariantMap &body, ZantoWebBridgeAction &action)
{
    // A list that fails to read (nullopt) and an empty list are both refused. The index is copied
    // as read.
    const std::optional<QStringList> images = ZantoBridgeBody::imageUrls(body, kMaxImages);
    if (!images) {
        ZLOG_WARN(u"桥接:viewImages 参数无效,已忽略"_s);
        return false;
    }
    if (images->isEmpty()) {
        ZLOG_WARN(u"桥接:viewImages 没有可显示的图片"_s);
        return false;
    }
    action.urls = *images;
    action.index = integerValue(body, u"index"_s);
    return true;
}

bool quickButton(const QVariantMap &body, ZantoWebBridgeAction &action)
{
    action.quickName = textValue(body, u"quickName"_s);
    action.iconUrl = textValue(body, u"iconUrl"_s);
    action.callBack = textValue(body, u"callBack"_s);
    // A button needs a text or an icon, and whitespace alone counts as neither. An empty callBack
    // is accepted, but a non-empty one must pass isPlainFunctionName.
    if (action.quickName.trimmed().isEmpty() && action.iconUrl.trimmed().isEmpty())
        return false;
    if (!action.callBack.isEmpty() && !ZantoBridgeBody::isPlainFunctionName(action.callBack)) {
        ZLOG_WARN(u"桥接:callBack 不是函数名,已忽略:%1"_s.arg(capped(action.callBack)));
        return false;
    }
    return true;
}

bool hideRightButton(const QVariantMap &body, ZantoWebBridgeAction &action)
{
    // This handler never refuses: it only records the "isHide" flag.
    action.hide = boolValue(body, u"isHide"_s);
    return true;
}

bool navigateTo(const QVariantMap &body, ZantoWebBridgeAction &action)
{
    const std::optional<QString> url = ZantoBridgeBody::stringValue(body, u"url"_s);
    // The address is normalized before the check, so the check and the action see the same text. A
    // missing url normalizes an empty string, and the `!url` test refuses it.
    const QString target = ZantoBaseWebViewController::normalizedUrl(url.value_or(QString()));
    if (!url || !isWebUrl(QUrl(target))) {
        ZLOG_WARN(u"桥接:navigateTo 只打开不带用户名的 http/https 地址:%1"_s.arg(capped(target)));
        return false;
    }
    action.url = target;
    // When the key is absent, the navigation bar stays hidden.
    action.hideNavigationBar = boolValue(body, u"hideNavigationBar"_s, true);
    return true;
}

// Ids follow the host's rule and are refused, never rewritten; names are
// cut as rows show them.
bool chat(const QVariantMap &body, ZantoWebBridgeAction &action, bool single)
{
    // The message's name, which dispatch sets before it calls any check.
    const QString &name = action.name;
    // A single chat reads appUserId, userName and userAvatar. A group chat reads apGroupId,
    // groupName and groupAvatar, plus apGroupType.
    const QString idKey = single ? u"appUserId"_s : u"apGroupId"_s;
    const std::optional<QString> id = ZantoBridgeBody::idValue(body, idKey);
    if (!id) {
        ZLOG_WARN(u"桥接:%1 缺少有效的编号,已忽略:%2"_s.arg(name, capped(textValue(body, idKey))));
        return false;
    }
    // An absent or null mapType counts as an empty string. One that is present but fails idValue
    // refuses the whole message.
    const bool hasMapType = body.contains(u"mapType"_s) && !body.value(u"mapType"_s).isNull();
    const std::optional<QString> mapType =
        hasMapType ? ZantoBridgeBody::idValue(body, u"mapType"_s) : std::optional<QString>(QString());
    if (!mapType) {
        ZLOG_WARN(u"桥接:%1 的 mapType 无效,已忽略:%2"_s.arg(name, capped(textValue(body, u"mapType"_s))));
        return false;
    }
    const QString nameKey = single ? u"userName"_s : u"groupName"_s;
    const std::optional<QString> shownName = ZantoBridgeBody::nameValue(body, nameKey);
    if (!shownName) {
        ZLOG_WARN(u"桥接:%1 的名称含有控制字符或无效字符,已忽略"_s.arg(name));
        return false;
    }
    const auto avatar = [&body, &name](const QString &key) {
        const QString address = textValue(body, key);
        // An empty avatar stays empty, and a web address of up to 2048 characters is kept.
        // Anything else is logged and replaced by an empty string without refusing the message.
        if (address.isEmpty() || (address.size() <= kMaxAvatarLength && isWebUrl(QUrl(address))))
            return address;
        ZLOG_WARN(u"桥接:%1 的头像地址无效,已忽略:%2"_s.arg(name, capped(address)));
        return QString();
    };
    action.arguments.insert(u"mapType"_s, *mapType);
    if (single) {
        action.arguments.insert(u"appUserId"_s, *id);
        action.arguments.insert(u"userName"_s, ZantoDisplayText::name(*shownName));
        action.arguments.insert(u"userAvatar"_s, avatar(u"userAvatar"_s));
    } else {
        action.arguments.insert(u"apGroupId"_s, *id);
        action.arguments.insert(u"apGroupType"_s, integerValue(body, u"apGroupType"_s));
        action.arguments.insert(u"groupName"_s, ZantoDisplayText::name(*shownName));
        action.arguments.insert(u"groupAvatar"_s, avatar(u"groupAvatar"_s));
    }
    return true;
}

bool singleChat(const QVariantMap &body, ZantoWebBridgeAction &action)
{
    return chat(body, action, true);
}

bool groupChat(const QVariantMap &body, ZantoWebBridgeAction &action)
{
    return chat(body, action, false);
}

} // namespace

const QList<ZantoWebBridgeDispatcher::Entry> &ZantoWebBridgeDispatcher::table()
{
    // name, kind, needs trust, opens a screen, argument check
    static const QList<Entry> entries{
        {u"writePerformance"_s, Kind::None, false, false, nullptr},
        {u"startQrcodeScan"_s, Kind::None, false, false, nullptr},
        {u"windowClose"_s, Kind::Close, false, false, nullptr},
        {u"viewImages"_s, Kind::ViewImages, false, true, &viewImages},
        {u"orderCombo"_s, Kind::None, false, false, nullptr},
        {u"outerShare"_s, Kind::None, false, false, nullptr},
        {u"refreshCollectNews"_s, Kind::None, false, false, nullptr},
        {u"addQuickButton"_s, Kind::QuickButton, false, false, &quickButton},
        {u"hideRightButton"_s, Kind::HideRightButton, false, false, &hideRightButton},
        {u"navigateTo"_s, Kind::NavigateTo, true, true, &navigateTo},
        {u"singleChat"_s, Kind::Chat, true, true, &singleChat},
        {u"groupChat"_s, Kind::Chat, true, true, &groupChat},
    };
    // The table is built once. Its order is the order of names().
    return entries;
}

ZantoWebBridgeDispatcher::ZantoWebBridgeDispatcher(std::shared_ptr<ZantoWebTrust> trust)
    : m_trust(std::move(trust))
{
}

const QStringList &ZantoWebBridgeDispatcher::names()
{
    // These are the names the page's script gets handlers for. Any other name reaches dispatch
    // only as an unknown message.
    static const QStringList names = [] {
        QStringList list;
        for (const Entry &entry : table())
            list.append(entry.name);
        return list;
    }();
    return names;
}

bool ZantoWebBridgeDispatcher::withinRate()
{
    const qint64 now = ZantoDateUtil::monotonicMs();
    // The window is fixed, not sliding, and starts at the first message after the last window
    // ended. Example: with 100 messages already taken in it, the 101st within the same second is
    // counted and dropped. The drop count is logged only when a later message opens the next
    // window.
    if (m_rateWindowMs < 0 || now - m_rateWindowMs >= 1000) {
        if (m_droppedInWindow > 0)
            ZLOG_WARN(u"桥接:消息过多,已丢弃 %1 条"_s.arg(m_droppedInWindow));
        m_rateWindowMs = now;
        m_inWindow = 0;
        m_droppedInWindow = 0;
    }
    if (m_inWindow >= kMessagesPerSecond) {
        ++m_droppedInWindow;
        return false;
    }
    ++m_inWindow;
    return true;
}

// The sender is the document its own world says it is; it acts only while
// the page holds it (not once it is leaving or gone).
std::optional<ZantoWebTrust::DocumentFacts> ZantoWebBridgeDispatcher::currentSender(const ZantoWebBridge::Message &message,
                                                                                    const QString &name)
{
    // Unreadable facts mean the message has no known sender.
    const std::optional<ZantoWebTrust::DocumentFacts> sender = ZantoWebTrust::parseFacts(message.document);
    if (!sender) {
        ZLOG_WARN(u"桥接:消息没有发送页面,已忽略:%1"_s.arg(name));
        return std::nullopt;
    }
    m_trust->documentCreated(*sender); // its facts may come before its marker line
    if (!m_trust->isCurrentDocument(sender->id)) {
        ZLOG_WARN(u"桥接:消息不来自当前页面,已忽略:%1 %2"_s.arg(name, capped(sender->url.toString())));
        return std::nullopt;
    }
    return sender;
}

ZantoWebBridgeAction ZantoWebBridgeDispatcher::dispatch(const ZantoWebBridge::Message &message)
{
    ZantoWebBridgeAction action;
    if (!m_trust || !withinRate())
        return action;
    const QString &name = message.name;
    // A gesture note needs only a current sender. It skips the table, the frames and every later
    // check.
    if (message.refused == ZantoWebBridge::Message::kGestureNote) {
        if (currentSender(message, u"user gesture"_s)) {
            ZLOG_DEBUG(u"桥接:页面上的用户操作"_s);
            action.kind = Kind::Gesture;
        }
        return action;
    }
    ZLOG_DEBUG(u"桥接:action=%1,参数=%2"_s.arg(capped(name), capped(message.body)));
    const auto entry = std::find_if(table().cbegin(), table().cend(),
                                    [&name](const Entry &candidate) { return candidate.name == name; });
    if (entry == table().cend()) {
        ZLOG_WARN(u"桥接:未知消息,已忽略:%1"_s.arg(capped(name)));
        return action;
    }
    const std::optional<ZantoWebTrust::DocumentFacts> sender = currentSender(message, name);
    if (!sender)
        return action;
    // Frames reported by any current sender are recorded before the refusal codes are read, so
    // even a refused message adds its frames to the trust record.
    for (const QString &frame : message.frames)
        m_trust->sameOriginFrameCreated(QUrl(frame));
    // Code 1: the page found the body too long, and the body holds its length. Any other non-zero
    // code carries a drop count.
    if (message.refused == 1) {
        ZLOG_WARN(u"桥接:消息过大(%1),已忽略:%2"_s.arg(capped(message.body), name));
        return action;
    }
    if (message.refused != 0) {
        ZLOG_WARN(u"桥接:页面消息过多,已丢弃 %1 条:%2"_s.arg(capped(message.body), name));
        return action;
    }
    if (message.foreignFrame) {
        ZLOG_WARN(u"桥接:子框架的消息,已忽略:%1"_s.arg(name));
        return action;
    }
    // A same-origin child frame can post through the top's own objects.
    if (m_trust->isDocumentShared()) {
        ZLOG_WARN(u"桥接:页面含有同源子框架,消息已忽略:%1"_s.arg(name));
        return action;
    }
    // The body's size is checked again here, whatever the page itself reported.
    if (ZantoBridgeBody::isTooLong(message.body)) {
        ZLOG_WARN(u"桥接:消息过大(%1),已忽略:%2"_s.arg(message.body.size()).arg(name));
        return action;
    }
    // A kind of None gets only the debug line above, and the action returns without its name.
    if (entry->kind == Kind::None)
        return action; // logged only
    action.name = name;
    action.opensScreen = entry->opensScreen;
    // With no check (windowClose), the body is never parsed.
    if (!entry->check) {
        action.kind = entry->kind;
        return action;
    }
    // Only a body that parses as a JSON object goes on to the check.
    const std::optional<QVariantMap> body = ZantoBridgeBody::parse(message.body);
    if (!body) {
        ZLOG_WARN(u"桥接:%1 的参数不是对象,已忽略"_s.arg(name));
        return action;
    }
    // Trust is tested after parsing, and only for entries marked as needing it: navigateTo and
    // both chats.
    if (entry->needsTrust && !m_trust->isDocumentTrusted()) {
        ZLOG_WARN(u"桥接:不受信任的页面,%1 已忽略:%2"_s.arg(name, capped(sender->url.toString())));
        return action;
    }
    // A check that refuses may already have filled fields, but the kind stays None.
    if (entry->check(*body, action))
        action.kind = entry->kind;
    return action;
}
