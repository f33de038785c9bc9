#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

// Pin and do-not-disturb of one conversation, as the list's row actions and
// the settings screen's switches change them: asked of the platform, then
// applied to the session's tables and the stored row, and announced to the
// lists. What else a screen updates it does in its `done`.
namespace ZantoChatSwitches {

struct Target
{
    QString owner;         // the logged-in platform user
    QString chatId;        // the conversation's id in the store
    QString requestChatId; // the group id, or the peer's platform id
    bool group = false;
};

// `topTime` is the pin's time (the epoch when unpinned); a pin answered
// without a time is pinned now. On failure nothing is applied.
using TopDone = std::function<void(bool success, const QDateTime &topTime, const QVariantMap &result)>;
void setTop(const Target &target, bool top, TopDone done);

// `changed`: the conversation's silence really changed (a repeated answer
// must not move unread counts twice). In both, `done` runs after the change
// is applied and before the lists hear of it.
using SilentDone = std::function<void(bool success, bool changed, const QVariantMap &result)>;
void setSilent(const Target &target, bool silent, SilentDone done);

} // namespace ZantoChatSwitches
