#pragma once

#include "Databases/ZantoBaseDataMng.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

// What the user typed in a conversation and has not sent, with the users it
// mentions (the mention tokens of the text -> user ids, and one id per
// mention added).
struct ZantoChatDraft
{
    QString chatId;
    QString draft;
    QMap<QString, QString> atUserDict;
    QStringList atUserList;
    QDateTime draftTime;
};

// The drafts of conversations (table `chatDraft`), one per conversation of a
// platform user, kept until the text is sent or cleared. The list reads all
// of a user's drafts in one query.
class ZantoChatDraftDataMng : public ZantoBaseDataMng
{
public:
    static ZantoChatDraftDataMng *sharedChatDraftDataMng();

    ZantoChatDraftDataMng();
    explicit ZantoChatDraftDataMng(const QString &databasePath);
    ~ZantoChatDraftDataMng() override;

    // Longest draft kept (UTF-16 units); a longer text is kept cut there,
    // never in half a surrogate pair.
    static constexpr qsizetype kMaxDraftLength = 20000;

    // Replaces the draft of the conversation; a blank text removes it. false
    // when the write failed (or the ids are blank).
    bool saveDraft(const QString &qevUserId, const ZantoChatDraft &draft);
    bool removeDraft(const QString &qevUserId, const QString &chatId);
    // nullopt when there is none (or the read failed).
    std::optional<ZantoChatDraft> getDraft(const QString &qevUserId, const QString &chatId);
    // chatId -> draft text (mention marks included), every draft of the user.
    QHash<QString, QString> getAllDrafts(const QString &qevUserId);

    // The text a list row shows for a draft: one line, mention marks gone.
    static QString displayText(const QString &draft);
};
