#pragma once

#include <QtCore/QString>

// A store as the product writes it: messages received in batches through the
// message manager, conversations in the list, drafts saved, then closed
// normally (no WAL left). Built once per test process for each size and
// copied for every caller, so that tables of cases stay fast.
namespace ProductStore {

// Conversations the messages are spread over; every other one has a draft.
constexpr int kConversations = 50;
constexpr int kDrafts = kConversations / 2;

// Copies a store of `messages` messages to `path` (a store file's place;
// its folder is made, a WAL or an older file there removed) and answers
// `path`, or an empty string when the store could not be built or copied.
// The message ids are "m-0" ... in the order received, in conversations
// "c-0" ... round robin. Call it with no store connection open on the
// current data root: it leaves the managers closed.
QString freshCopy(int messages, const QString &path);

} // namespace ProductStore
