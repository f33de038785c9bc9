// The conversation screen opened on a long page: the rows near the newest
// end are laid out before the first paint, the others right after, and
// once all are measured every row has its exact height, the table its
// exact place for each, and the reader is still at the newest row.
#include "ChatScreenFixture.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoMessageDataMng.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {

using ChatOpenLayoutTest = ChatFixture::ChatScreenFixture;

bool inSight(ZantoPlatform::TableView *table, qint64 row)
{
    const QRectF visible(table->contentOffset(), QSizeF(table->size()));
    return row >= 0 && visible.adjusted(0, -0.5, 0, 0.5).contains(table->rectForRow({0, int(row)}));
}

} // namespace

TEST_F(ChatOpenLayoutTest, RowsMeasuredAfterTheFirstPaintEndExactAndTheReaderStaysAtTheNewestRow)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    const QString own = ZantoRuntimeState::qevUserId();
    const QString chatId = singleChatId(u"qev1002"_s);
    // Texts of one to a dozen lines, both sides, a minute apart.
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60 * 200);
    for (int i = 0; i < 200; ++i) {
        auto m = std::make_shared<ZantoMessageData>();
        m->userId = own;
        m->msgId = u"long-%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        m->chatId = chatId;
        m->sendObjId = i % 3 ? u"qev1002"_s : own;
        m->receiveId = i % 3 ? own : u"qev1002"_s;
        m->sendTime = start.addSecs(60 * i);
        m->status = 1;
        const QString text = u"第%1条，带表情$%2$ 和一段会折行的文字 abc def "_s.arg(i).arg(i % 100).repeated(1 + (i * 7) % 12);
        m->extJson = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"msgType"_s, 1}, {u"msgText"_s, text}}).toJson(QJsonDocument::Compact));
        batch.append({m, {u"singleChat"_s}});
    }
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

    ZantoChatViewController *chat = push(u"singleChat"_s, u"qev1002"_s, u"李四"_s);
    ASSERT_EQ(chat->msgDataList().size(), 200);
    ZantoPlatform::TableView *table = chat->chatTableView();
    const qint64 newest = chat->resultList().size() - 1;
    ASSERT_TRUE(waitUntil([&] { return inSight(table, newest); }, 3000));

    ASSERT_TRUE(waitUntil([chat] { return chat->pendingRowLayouts() == 0; }, 10000));
    ASSERT_TRUE(waitUntil([chat] { return chat->inputBoxView() && !chat->inputBoxView()->isHidden(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return inSight(table, newest); }, 3000)) << "still at the newest row";

    const double width = table->width();
    const ZantoChatCellDataList &rows = chat->resultList();
    double y = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const ZantoChatCellDataPtr &row = rows.at(i);
        // The height a fresh layout of the same row gives.
        ZantoChatCellData fresh;
        fresh.data = row->data;
        fresh.isShowName = row->isShowName;
        fresh.isFisrtCellData = row->isFisrtCellData;
        fresh.calcHeight(width);
        EXPECT_DOUBLE_EQ(row->cellHeight, fresh.cellHeight);
        const QRectF rect = table->rectForRow({0, int(i)});
        EXPECT_NEAR(rect.top(), y, 0.01);
        EXPECT_NEAR(rect.height(), row->cellHeight, 0.01);
        y = rect.bottom();
        if (HasFailure())
            break;
    }
}
