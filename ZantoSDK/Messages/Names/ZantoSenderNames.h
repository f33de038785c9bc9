#pragma once

#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoMessageRecords.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QObject;

// What a message's sender is called where it shows.
struct ZantoSenderName
{
    QString name;      // empty for a tip, which has no sender
    QString headUrl;   // the platform's avatar of a group member it knows
    bool known = false; // a group member the platform named: the row shows it
};

// The one rule for the name a message shows, for every screen that shows
// messages (the conversation, its history, its search):
//   a tip                      no name
//   own                        the own nickname ("我" without one)
//   another, one-to-one        the conversation's peer (else what was stored)
//   another in a group, known  the platform's nickname and avatar
//   another in a group, not    what was stored with the message, else its id
// Group members are looked up on the platform; one-to-one conversations
// and own messages need no look-up.
class ZantoSenderNames
{
public:
    using Users = QMap<QString, ZantoQEVUserData>;

    static ZantoSenderName nameOf(const ZantoChatMsgData &message, bool isGroup, const QString &ownName,
                                  const QString &peerName, const Users &users);

    // Names a row's message after the rule (its stored name stays where the
    // rule has nothing better); true when the row shows the name above the
    // bubble. `users` is nullopt in a one-to-one conversation.
    static bool nameSender(ZantoChatMsgData &message, const QString &ownName, const std::optional<Users> &users,
                           const QString &peerName);

    // The senders of `messages` that need a look-up: other members, no
    // tips or time rows, each once, sorted.
    static QStringList idsToLookUp(const ZantoChatMsgDataList &messages);

    // Looks the senders of `messages` up and calls `named` with what the
    // platform knows (at once when nothing needs a look-up), unless
    // `context` is gone by then or `generation` (a counter `context` owns,
    // may be null) moved on: the screen changed what it shows meanwhile.
    static void lookUp(const ZantoChatMsgDataList &messages, QObject *context, const quint64 *generation,
                       std::function<void(const Users &users)> named);
};
