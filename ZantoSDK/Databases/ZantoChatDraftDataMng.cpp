/*
 * Keeps one composing draft per user and chat, together with the mention tokens of its text, and
 * reads it back. saveDraft trims the text to kMaxDraftLength, turns the mention map and list into
 * JSON text with mentionsJson, and replaces any stored row in one write block. getDraft and
 * getAllDrafts read rows back; textOf keeps a leading U+FEFF and readMentions restores the token
 * marks. A draft whose text is blank once the marks are gone is removed rather than stored.
 */
#include "Databases/ZantoChatDraftDataMng.h"

#include "Core/ZantoLog.h"
#include "Databases/ZantoDatabaseQueue.h"
#include "Databases/internal/ZantoSqlStatement.h"
#include "Databases/internal/ZantoStoreSupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QStringDecoder>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char kDelete[] = "DELETE FROM chatDraft WHERE userId=? AND chatId=?";
constexpr const char kInsert[] =
    "INSERT INTO chatDraft (userId, chatId, draft, atUsers, draftTime) VALUES (?,?,?,?,?)";
// When a chat has more than one row, the newest by draftTime is read.
constexpr const char kFind[] =
    "SELECT chatId, draft, atUsers, draftTime FROM chatDraft WHERE userId=? AND chatId=? "
    "ORDER BY draftTime DESC LIMIT 1";
// Ascending order, so when a chat has more than one row, getAllDrafts inserts the newest last and
// keeps it.
constexpr const char kAll[] = "SELECT chatId, draft FROM chatDraft WHERE userId=? ORDER BY draftTime ASC";

// The mark around a mention token of the composing text.
constexpr QChar kTokenMark(0xFEFF);

QString cut(const QString &text)
{
    // Lengths count UTF-16 units.
    if (text.size() <= ZantoChatDraftDataMng::kMaxDraftLength)
        return text;
    qsizetype end = ZantoChatDraftDataMng::kMaxDraftLength;
    // Stepping back one unit keeps a surrogate pair whole: when unit kMaxDraftLength-1 is a high
    // surrogate, the text is cut to kMaxDraftLength-1 units.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// Qt's UTF-8 readers (the JSON parser's too) drop a U+FEFF at the start of
// a text: a mention token is kept without its two marks.
QString bare(const QString &token)
{
    // A null QString for a token that lacks either mark or has nothing between them; mentionsJson
    // skips such a token.
    return token.size() >= 2 && token.front() == kTokenMark && token.back() == kTokenMark
               ? token.mid(1, token.size() - 2)
               : QString();
}

QString mentionsJson(const ZantoChatDraft &draft)
{
    // A draft without mentions stores an empty text, which readMentions skips.
    if (draft.atUserDict.isEmpty() && draft.atUserList.isEmpty())
        return QString();
    QJsonArray tokens;
    for (auto it = draft.atUserDict.cbegin(); it != draft.atUserDict.cend(); ++it) {
        if (!bare(it.key()).isEmpty())
            tokens.append(QJsonArray{bare(it.key()), it.value()});
    }
    return ZantoStore::toJsonText(
        QJsonObject{{u"tokens"_s, tokens}, {u"list"_s, QJsonArray::fromStringList(draft.atUserList)}});
}

// The stored text as it was written: a leading U+FEFF (a mention token at
// the start) is kept.
QString textOf(const ZantoSqlStatement &row, int column)
{
    sqlite3_stmt *statement = row.getHandle();
    // A NULL column, or no statement, gives a null QString.
    if (!statement || row.isNull(column))
        return QString();
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    // ConvertInitialBom makes the decoder turn a leading U+FEFF into the character instead of
    // stripping it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes, size));
}

// Mentions that do not read back are dropped: the text stays a draft.
void readMentions(const QString &json, ZantoChatDraft &draft)
{
    if (json.isEmpty())
        return;
    const std::optional<QJsonObject> object = ZantoStore::parseObject(json);
    if (!object) {
        ZLOG_WARN(u"draft mentions are not JSON: left out"_s);
        return;
    }
    // Only pairs of two strings with a non-empty token are kept, and each token gets its marks
    // back, the reverse of mentionsJson; any other entry is skipped on its own.
    const QJsonArray tokens = object->value("tokens"_L1).toArray();
    for (const QJsonValue &pair : tokens) {
        const QJsonArray entry = pair.toArray();
        if (entry.size() == 2 && entry.at(0).isString() && entry.at(1).isString() && !entry.at(0).toString().isEmpty())
            draft.atUserDict.insert(kTokenMark + entry.at(0).toString() + kTokenMark, entry.at(1).toString());
    }
    const QJsonArray list = object->value("list"_L1).toArray();
    for (const QJsonValue &id : list) {
        if (id.isString())
            draft.atUserList.append(id.toString());
    }
}

} // namespace

ZantoChatDraftDataMng *ZantoChatDraftDataMng::sharedChatDraftDataMng()
{
    static ZantoChatDraftDataMng instance;
    return &instance;
}

ZantoChatDraftDataMng::ZantoChatDraftDataMng() = default;

ZantoChatDraftDataMng::ZantoChatDraftDataMng(const QString &databasePath)
    : ZantoBaseDataMng(databasePath)
{
}

ZantoChatDraftDataMng::~ZantoChatDraftDataMng() = default;

QString ZantoChatDraftDataMng::displayText(const QString &draft)
{
    // The marks are removed, each line feed becomes a space and carriage returns are dropped, so
    // "a\r\nb" reads "a b".
    QString text = draft;
    text.remove(kTokenMark);
    text.replace(u'\n', u' ');
    text.remove(u'\r');
    return text;
}

bool ZantoChatDraftDataMng::saveDraft(const QString &qevUserId, const ZantoChatDraft &draft)
{
    if (ZantoStore::isBlank(qevUserId) || ZantoStore::isBlank(draft.chatId))
        return false;
    // Marks alone do not count as text: such a draft deletes the stored one and answers with that
    // deletion's result.
    if (ZantoStore::isBlank(QString(draft.draft).remove(kTokenMark)))
        return removeDraft(qevUserId, draft.chatId);
    const QString text = cut(draft.draft);
    const QString mentions = mentionsJson(draft);
    // A draft without a valid time is stamped with the current UTC time.
    const QDateTime time = draft.draftTime.isValid() ? draft.draftTime : QDateTime::currentDateTimeUtc();
    const QString chatId = draft.chatId;
    // Everything the work needs is copied in first and captured by value. The delete comes before
    // the insert, so a chat keeps one row per user, and a failed delete stops before the insert.
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement remove(db, kDelete);
        remove.bind(1, qevUserId);
        remove.bind(2, chatId);
        if (!remove.exec())
            return false;
        ZantoSqlStatement insert(db, kInsert);
        insert.bind(1, qevUserId);
        insert.bind(2, chatId);
        insert.bind(3, text);
        insert.bind(4, mentions);
        insert.bind(5, time);
        return insert.exec();
    });
}

bool ZantoChatDraftDataMng::removeDraft(const QString &qevUserId, const QString &chatId)
{
    if (ZantoStore::isBlank(qevUserId) || ZantoStore::isBlank(chatId))
        return false;
    return ZantoStore::writeOrQueue(queue(), [=](ZantoSqlDatabase &db) {
        ZantoSqlStatement remove(db, kDelete);
        remove.bind(1, qevUserId);
        remove.bind(2, chatId);
        return remove.exec();
    });
}

std::optional<ZantoChatDraft> ZantoChatDraftDataMng::getDraft(const QString &qevUserId, const QString &chatId)
{
    if (ZantoStore::isBlank(qevUserId) || ZantoStore::isBlank(chatId))
        return std::nullopt;
    // readMentions fills atUserDict and atUserList from column 2; mention JSON that does not read
    // back leaves them empty, but the text is still returned.
    const std::optional<QList<ZantoChatDraft>> rows =
        ZantoStore::readList<ZantoChatDraft>(queue(), [&](ZantoSqlDatabase &db) {
            ZantoSqlStatement find(db, kFind);
            find.bind(1, qevUserId);
            find.bind(2, chatId);
            return ZantoStore::readRows<ZantoChatDraft>(find, [](const ZantoSqlStatement &row) {
                ZantoChatDraft draft;
                draft.chatId = row.getText(0);
                draft.draft = textOf(row, 1);
                readMentions(row.getText(2), draft);
                draft.draftTime = row.getDate(3);
                return draft;
            });
        });
    // A failed query, no row and an empty stored text all give nullopt.
    if (!rows || rows->isEmpty() || rows->constFirst().draft.isEmpty())
        return std::nullopt;
    return rows->constFirst();
}

QHash<QString, QString> ZantoChatDraftDataMng::getAllDrafts(const QString &qevUserId)
{
    QHash<QString, QString> drafts;
    if (ZantoStore::isBlank(qevUserId))
        return drafts;
    using Row = std::pair<QString, QString>;
    const std::optional<QList<Row>> rows = ZantoStore::readList<Row>(queue(), [&](ZantoSqlDatabase &db) {
        ZantoSqlStatement all(db, kAll);
        all.bind(1, qevUserId);
        return ZantoStore::readRows<Row>(all, [](const ZantoSqlStatement &row) {
            return Row{row.getText(0), textOf(row, 1)};
        });
    });
    // A failed query reads as no rows, so the caller gets an empty map either way; rows with empty
    // text are left out.
    for (const Row &row : rows.value_or(QList<Row>())) {
        if (!row.second.isEmpty())
            drafts.insert(row.first, row.second);
    }
    return drafts;
}
