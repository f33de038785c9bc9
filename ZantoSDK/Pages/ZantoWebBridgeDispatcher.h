#pragma once

#include "Pages/ZantoWebBridge.h"
#include "Pages/ZantoWebTrust.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

// What a page's bridge message asks of its screen, once checked.
struct ZantoWebBridgeAction
{
    // Gesture: the user clicked or pressed a key in the current document.
    enum class Kind { None, Close, ViewImages, QuickButton, HideRightButton, NavigateTo, Chat, Gesture };
    Kind kind = Kind::None;
    QString name; // the message's
    // It opens a screen: the screen allows one per user gesture.
    bool opensScreen = false;
    // ViewImages
    QStringList urls;
    qint64 index = 0;
    // QuickButton
    QString quickName;
    QString iconUrl;
    QString callBack;
    // HideRightButton
    bool hide = false;
    // NavigateTo
    QString url;
    bool hideNavigationBar = true;
    // Chat ("singleChat" or "groupChat" in `name`)
    QVariantMap arguments;
};

// The dispatcher of one screen's script bridge: it takes a message only from
// the document the page holds now (its trust record tells, from the facts
// the sender's own world sent along), within the bounds of size and rate,
// as a JSON object whose arguments pass their rules; chat and navigation
// only from a trusted document. Every refusal is a log line.
class ZantoWebBridgeDispatcher
{
public:
    // One message of the bridge. Its table decides what the dispatcher does
    // with it and which handlers the page's script offers.
    struct Entry
    {
        QString name;
        ZantoWebBridgeAction::Kind kind; // None: only logged
        bool needsTrust;  // only a trusted document may send it
        bool opensScreen; // one per user gesture
        // Reads the body's arguments into the action; false (with a log
        // line) refuses the message. Null: the message reads no body.
        bool (*check)(const QVariantMap &body, ZantoWebBridgeAction &action);
    };
    static const QList<Entry> &table();

    explicit ZantoWebBridgeDispatcher(std::shared_ptr<ZantoWebTrust> trust);

    // The message names, in the table's order.
    static const QStringList &names();

    ZantoWebBridgeAction dispatch(const ZantoWebBridge::Message &message);

    // At most this many messages a second reach the checks; the rest are
    // counted and dropped (the page's world already holds each document to
    // fewer: this bounds a page that makes documents without end).
    static constexpr int kMessagesPerSecond = 100;

private:
    bool withinRate();
    std::optional<ZantoWebTrust::DocumentFacts> currentSender(const ZantoWebBridge::Message &message,
                                                               const QString &name);

    std::shared_ptr<ZantoWebTrust> m_trust;
    qint64 m_rateWindowMs = -1;
    int m_inWindow = 0;
    int m_droppedInWindow = 0;
};
