#include "Messages/Rows/ZantoChatTableViewCell.h"

#include "Messages/Rows/ZantoChatBubbleView.h"
#include "Messages/Rows/ZantoChatFillView.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Messages/Rows/ZantoLabel.h"
#include "support/HeldTexts.h"
#include "support/TestSupport.h"

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/ActivityIndicator.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoWebImageManager.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr double W = 375;

ZantoChatCellDataPtr row(int type, bool own, qint64 status = 1, bool showName = false)
{
    auto cell = std::make_shared<ZantoChatCellData>();
    cell->data = std::make_shared<ZantoChatMsgData>();
    cell->data->msgId = u"m-%1-%2"_s.arg(type).arg(status);
    cell->data->msgType = type;
    cell->data->isSender = own;
    cell->data->status = status;
    cell->data->msgTime = QDateTime::currentDateTime();
    cell->data->senderNickName = u"李雷"_s;
    cell->isShowName = showName;
    return cell;
}

ZantoChatCellDataPtr laid(ZantoChatCellDataPtr cell)
{
    cell->calcHeight(W);
    return cell;
}

QRect aligned(const QRectF &frame)
{
    return QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.right()) - qRound(frame.x()),
                 qRound(frame.bottom()) - qRound(frame.y()));
}

} // namespace

class ZantoChatTableViewCellTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoRuntimeState::setQevUserId(u"u-me"_s);
        m_cell = std::make_unique<ZantoChatTableViewCell>();
        m_cell->setAttribute(Qt::WA_DontShowOnScreen);
        m_cell->resize(int(W), 200);
        m_cell->show();
    }
    void TearDown() override
    {
        m_cell.reset();
        ZantoTestCase::TearDown();
    }
    std::unique_ptr<ZantoChatTableViewCell> m_cell;
};

TEST_F(ZantoChatTableViewCellTest, TimeAndTipRowsShowOnlyTheTip)
{
    m_cell->setCellContent(laid(ZantoChatCellData::timeRow(QDateTime::currentDateTime(), true)), false, -1);
    EXPECT_FALSE(m_cell->tipLabel()->isHidden());
    EXPECT_TRUE(m_cell->cellView()->isHidden());
    EXPECT_EQ(m_cell->tipLabel()->geometry(), aligned(m_cell->cellData()->tipFrame));

    auto recalled = row(1, true);
    recalled->data->isCancelMessage = true;
    recalled->data->msgTip = u"你撤回了一条消息"_s;
    m_cell->setCellContent(laid(recalled), false, -1);
    EXPECT_EQ(recalled->data->msgType, 4);
    EXPECT_FALSE(m_cell->tipLabel()->isHidden());
    EXPECT_EQ(m_cell->tipLabel()->richData(), recalled->tipData);
    EXPECT_TRUE(m_cell->cellView()->isHidden());
}

TEST_F(ZantoChatTableViewCellTest, SendingStateOfOwnMessages)
{
    struct Case
    {
        qint64 status;
        bool spinner;
        bool resend;
    };
    for (const Case c : {Case{0, true, false}, Case{2, false, true}, Case{1, false, false}}) {
        SCOPED_TRACE(c.status);
        auto cell = row(1, true, c.status);
        cell->data->msgText = u"hi"_s;
        m_cell->setCellContent(laid(cell), false, -1);
        const QRectF bubble = cell->bubbleFrame;
        const QRect mark = aligned(QRectF(bubble.x() - 22, (bubble.height() - 16) * 0.5, 16, 16));
        EXPECT_EQ(m_cell->loadingView()->isAnimating(), c.spinner);
        EXPECT_EQ(!m_cell->loadingView()->isHidden(), c.spinner);
        EXPECT_EQ(!m_cell->resendButton()->isHidden(), c.resend);
        EXPECT_EQ(m_cell->resendButton()->geometry(), mark);
        if (c.spinner)
            EXPECT_EQ(m_cell->loadingView()->geometry(), mark);
        if (c.resend)
            EXPECT_EQ(ZantoChatTableViewCell::accessibilityValue(m_cell->resendButton()), cell->data->msgId);
        EXPECT_FALSE(m_cell->wordLabel()->isHidden());
        EXPECT_EQ(m_cell->wordLabel()->richData(), cell->textData);
        EXPECT_EQ(m_cell->bubbleView()->imageName(), u"icon_chat_bubble_blue");
    }

    // A received message never shows a sending state.
    auto received = row(1, false, 0);
    received->data->msgText = u"hi"_s;
    m_cell->setCellContent(laid(received), false, -1);
    EXPECT_TRUE(m_cell->loadingView()->isHidden());
    EXPECT_TRUE(m_cell->resendButton()->isHidden());
    EXPECT_EQ(m_cell->bubbleView()->imageName(), u"icon_chat_bubble");

    auto sending = row(1, true, 0);
    sending->data->msgText = u"x"_s;
    m_cell->setCellContent(laid(sending), false, -1);
    m_cell->markAsSuccess(u"new-id"_s);
    EXPECT_FALSE(m_cell->loadingView()->isAnimating());
    EXPECT_EQ(m_cell->headValue(), u"new-id");
    m_cell->markAsFailure();
    EXPECT_FALSE(m_cell->resendButton()->isHidden());
}

// A reused row shows the new message and nothing of the one before.
TEST_F(ZantoChatTableViewCellTest, ReuseLeavesNothingOfThePreviousMessage)
{
    auto failed = row(1, true, 2);
    failed->data->msgText = u"failed"_s;
    failed->data->tipMsg = u"发送失败"_s;
    failed->data->isQuoteMessage = true;
    failed->data->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
    failed->data->extChatMsgData->msgType = 1;
    failed->data->extChatMsgData->msgText = u"quoted"_s;
    m_cell->setCellContent(laid(failed), false, -1);
    ASSERT_FALSE(m_cell->resendButton()->isHidden());
    ASSERT_FALSE(m_cell->tipLabel()->isHidden());
    ASSERT_FALSE(m_cell->quoteView()->isHidden());

    auto voice = row(3, false, 0, true);
    voice->data->duration = 7;
    m_cell->setCellContent(laid(voice), false, -1);
    EXPECT_TRUE(m_cell->resendButton()->isHidden());
    EXPECT_TRUE(m_cell->tipLabel()->isHidden());
    EXPECT_TRUE(m_cell->quoteView()->isHidden());
    EXPECT_TRUE(m_cell->wordLabel()->isHidden());
    EXPECT_FALSE(m_cell->wordLabel()->richData());
    EXPECT_FALSE(m_cell->toSoundButton()->isHidden());
    EXPECT_TRUE(m_cell->fromSoundButton()->isHidden());
    EXPECT_FALSE(m_cell->nameLabel()->isHidden());
    EXPECT_EQ(m_cell->nameLabel()->text(), u"李雷");
    EXPECT_EQ(m_cell->headValue(), voice->data->msgId);

    auto sent = row(2, true, 1, true);
    sent->data->pic = u"http://img.test/p.jpg"_s;
    sent->data->picsTip = u"100,100"_s;
    m_cell->setCellContent(laid(sent), false, -1);
    EXPECT_TRUE(m_cell->toSoundButton()->isHidden());
    EXPECT_TRUE(m_cell->unreadView()->isHidden());
    EXPECT_TRUE(m_cell->nameLabel()->isHidden()); // own rows never show a name
    EXPECT_FALSE(m_cell->picView()->isHidden());
    EXPECT_EQ(m_cell->picView()->accessibilityValue(), u"http://img.test/p.jpg");
    EXPECT_EQ(m_cell->picView()->geometry(), aligned(sent->contentFrame));
    EXPECT_EQ(m_cell->bubbleView()->geometry(), aligned(sent->bubbleFrame));
}

TEST_F(ZantoChatTableViewCellTest, VoiceRows)
{
    auto received = row(3, false, 0);
    received->data->duration = 12;
    m_cell->setTag(4);
    m_cell->setCellContent(laid(received), false, -1);
    ZantoPlatform::Button *button = m_cell->getVoiceButton();
    EXPECT_EQ(button, m_cell->toSoundButton());
    EXPECT_EQ(button->title(), u"12''");
    EXPECT_EQ(ZantoChatTableViewCell::accessibilityValue(button), u"12");
    EXPECT_EQ(ZantoChatTableViewCell::viewTag(button), 4);
    EXPECT_FALSE(button->isAnimating());
    const QRectF bubble = received->bubbleFrame;
    EXPECT_FALSE(m_cell->unreadView()->isHidden());
    EXPECT_EQ(m_cell->unreadView()->geometry(),
              aligned(QRectF(bubble.right() + 10, bubble.top() + (bubble.height() - 10) * 0.5, 10, 10)));
    m_cell->markAsReaded();
    EXPECT_TRUE(m_cell->unreadView()->isHidden());

    // The playing row shows the seconds left.
    m_cell->setCellContent(received, true, 5);
    EXPECT_EQ(button->title(), u"5''");
    EXPECT_TRUE(button->isAnimating());
    auto *rest = button->findChild<QWidget *>(ZantoChatTableViewCell::voiceRestIconName());
    auto *shown = button->findChild<QWidget *>(ZantoChatTableViewCell::voiceShownIconName());
    ASSERT_TRUE(rest && shown);
    EXPECT_FALSE(rest->isHidden());
    EXPECT_TRUE(shown->isHidden());
    m_cell->playSound(false);
    EXPECT_FALSE(button->isAnimating());
    EXPECT_TRUE(rest->isHidden());

    auto own = row(3, true, 0);
    own->data->duration = 3;
    m_cell->setCellContent(laid(own), false, -1);
    EXPECT_EQ(m_cell->getVoiceButton(), m_cell->fromSoundButton());
    EXPECT_TRUE(m_cell->unreadView()->isHidden());
}

TEST_F(ZantoChatTableViewCellTest, FilesAndQuotedFiles)
{
    auto file = row(5, true);
    file->data->docName = u"季度报告.pdf"_s;
    file->data->docSize = u"1.20MB"_s;
    file->data->docType = u"pdf"_s;
    m_cell->setCellContent(laid(file), false, -1);
    EXPECT_EQ(m_cell->bubbleView()->imageName(), u"icon_chat_bubble_right");
    EXPECT_FALSE(m_cell->docView()->isHidden());
    EXPECT_EQ(m_cell->docNameLabel()->text(), u"季度报告.pdf");
    EXPECT_EQ(m_cell->docSizeLabel()->text(), u"1.2 MB") << "the sender's size text, read plainly";
    EXPECT_FALSE(m_cell->docTypeImage()->image().isNull());

    auto quoting = row(1, false);
    quoting->data->msgText = u"收到"_s;
    quoting->data->isQuoteMessage = true;
    quoting->data->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
    quoting->data->extChatMsgData->msgType = 5;
    quoting->data->extChatMsgData->senderNickName = u"韩梅梅"_s;
    quoting->data->extChatMsgData->docName = QString(300, u'长') + u".docx"_s;
    quoting->data->extChatMsgData->docSize = u"20KB"_s;
    quoting->data->extChatMsgData->docType = u"docx"_s;
    m_cell->setCellContent(laid(quoting), false, -1);
    EXPECT_TRUE(m_cell->docView()->isHidden());
    EXPECT_FALSE(m_cell->quoteDocView()->isHidden());
    EXPECT_EQ(m_cell->quoteNameLabel()->text(), u"韩梅梅:");
    EXPECT_EQ(m_cell->quoteDocSizeLabel()->text(), u"20 KB");
    EXPECT_EQ(static_cast<ZantoChatFillView *>(m_cell->quoteDocView())->color(), QColor(u"#fafafa"_s));
    // Shortened in the middle: the extension stays.
    const QString name = m_cell->quoteDocNameLabel()->text();
    EXPECT_TRUE(name.endsWith(u".docx")) << name.toStdString();
    EXPECT_TRUE(name.contains(u'\u2026'));

    quoting->data->isSender = true;
    quoting->invalidateLayout();
    m_cell->setCellContent(laid(quoting), false, -1);
    EXPECT_EQ(static_cast<ZantoChatFillView *>(m_cell->quoteDocView())->color(), QColor(u"#ffffff"_s));
}

// A picture stored at a local path is read from the user's files, off the
// GUI thread, with no network request.
TEST_F(ZantoChatTableViewCellTest, LocalPictureLoadsWithoutNetwork)
{
    const QString dir = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    ASSERT_FALSE(dir.isEmpty());
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = dir + u"/p.png"_s;
    ASSERT_TRUE(picture.save(path));

    const int requests = ZantoWebImageManager::sharedManager()->networkRequestCount();
    auto cell = row(2, true);
    cell->data->pic = u"http://img.test/remote.jpg"_s;
    cell->data->localPath = path;
    cell->data->picsTip = u"400,300"_s;
    m_cell->setCellContent(laid(cell), false, -1);
    EXPECT_EQ(m_cell->picView()->accessibilityValue(), path);
    ASSERT_TRUE(waitUntil([&] { return !m_cell->picView()->image().isNull(); }));
    EXPECT_EQ(ZantoWebImageManager::sharedManager()->networkRequestCount(), requests);
    // Decoded at the shown size, not the file's.
    EXPECT_LE(m_cell->picView()->image().width(), 400);

    // A received message's local path is never read.
    auto received = row(2, false);
    received->data->pic = path;
    m_cell->setCellContent(laid(received), false, -1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_cell->picView()->image().isNull());
}

// A peer's picture, however large, is held at the size its row draws it
// (and a quote of it at the quote's size), decoded off the GUI thread.
TEST_F(ZantoChatTableViewCellTest, APeersPictureIsHeldAtTheSizeItsRowDrawsIt)
{
    ZantoWebImageManager *manager = ZantoWebImageManager::sharedManager();
    manager->clearMemory();
    const QUrl url(u"http://img.test/peer-large.png"_s);
    QImage large(3000, 2000, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && large.save(&buffer, "PNG"));
    // In the picture cache already: no network needed.
    ASSERT_TRUE(ZantoPlatform::DataRoot::makePrivateDirectory(manager->diskCacheDirectory()));
    ASSERT_TRUE(ZantoPlatform::DataRoot::writePrivateFile(manager->cachePathForURL(url), png));

    const double scale = ZantoPlatform::Application::shared()->scale();
    const auto heldWithin = [scale](const ZantoChatImageView *view) {
        const QImage held = view->image();
        const QSize frame(int(std::ceil(view->width() * scale)), int(std::ceil(view->height() * scale)));
        // Covers the frame: one side as large as it, the other no smaller.
        return !held.isNull() && held.width() <= frame.width() + 1 && held.height() <= frame.height() + 1
               && (held.width() >= frame.width() || held.height() >= frame.height());
    };
    auto cell = row(2, false);
    cell->data->pic = url.toString();
    cell->data->picsTip = u"3000,2000"_s;
    m_cell->setCellContent(laid(cell), false, -1);
    ASSERT_TRUE(waitUntil([&] { return !m_cell->picView()->image().isNull(); }));
    EXPECT_TRUE(heldWithin(m_cell->picView())) << m_cell->picView()->image().width() << "x"
                                               << m_cell->picView()->image().height();

    auto quoting = row(1, false);
    quoting->data->msgText = u"看这张"_s;
    quoting->data->isQuoteMessage = true;
    quoting->data->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
    quoting->data->extChatMsgData->msgType = 2;
    quoting->data->extChatMsgData->pic = url.toString();
    quoting->data->extChatMsgData->picsTip = u"3000,2000"_s;
    m_cell->setCellContent(laid(quoting), false, -1);
    ZantoChatImageView *quoted = m_cell->quotePicView();
    ASSERT_TRUE(waitUntil([&] { return !quoted->image().isNull(); }));
    EXPECT_TRUE(heldWithin(quoted)) << quoted->image().width() << "x" << quoted->image().height();
}

namespace {

class RowsSource : public ZantoPlatform::TableViewDataSource, public ZantoPlatform::TableViewDelegate
{
public:
    QList<ZantoChatCellDataPtr> rows;
    int created = 0;

    int numberOfRows(ZantoPlatform::TableView *, int) override { return int(rows.size()); }
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *table,
                                             const ZantoPlatform::IndexPath &indexPath) override
    {
        auto *cell = qobject_cast<ZantoChatTableViewCell *>(
            table->dequeueReusableCell(ZantoChatTableViewCell::kReuseIdentifier()));
        if (!cell) {
            cell = new ZantoChatTableViewCell(table);
            ++created;
        }
        cell->setTag(indexPath.row);
        cell->setCellContent(rows.at(indexPath.row), false, -1);
        return cell;
    }
    double heightForRow(ZantoPlatform::TableView *, const ZantoPlatform::IndexPath &indexPath) override
    {
        return rows.at(indexPath.row)->cellHeight;
    }
};

} // namespace

// Scrolling a long conversation reuses a handful of rows, and every row on
// screen shows its own message and only that message's views.
TEST_F(ZantoChatTableViewCellTest, TableReusesRowsWithoutLeftovers)
{
    RowsSource source;
    for (int i = 0; i < 400; ++i) {
        const int kinds[] = {1, 2, 3, 5, -1, 4, 1};
        const int kind = kinds[i % 7];
        const bool own = i % 3 == 0;
        auto cell = row(kind, own, i % 11 == 0 ? 2 : (kind == 3 && !own ? 0 : 1), true);
        ZantoChatMsgData &m = *cell->data;
        m.msgId = u"m%1"_s.arg(i);
        m.msgText = u"消息 %1"_s.arg(i);
        m.tipMsg = i % 11 == 0 ? u"发送失败"_s : QString();
        m.picsTip = u"100,80"_s;
        m.pic = u"http://img.invalid/%1.jpg"_s.arg(i);
        m.duration = i % 60;
        m.docName = u"f%1.txt"_s.arg(i);
        m.docType = u"txt"_s;
        source.rows.append(laid(cell));
    }
    ZantoPlatform::TableView table;
    table.setAttribute(Qt::WA_DontShowOnScreen);
    table.resize(int(W), 667);
    table.setSeparatorStyle(ZantoPlatform::TableView::SeparatorStyle::None);
    table.setDataSource(&source);
    table.setDelegate(&source);
    table.show();
    table.reloadData();

    for (double offset : {0.0, 5000.0, 12000.0, 3000.0, 20000.0, 0.0}) {
        SCOPED_TRACE(offset);
        table.setContentOffset(QPointF(0, offset));
        QCoreApplication::processEvents();
        const QList<ZantoPlatform::TableViewCell *> visible = table.visibleCells();
        ASSERT_FALSE(visible.isEmpty());
        for (ZantoPlatform::TableViewCell *base : visible) {
            auto *cell = qobject_cast<ZantoChatTableViewCell *>(base);
            ASSERT_TRUE(cell);
            const auto index = table.indexPathForCell(cell);
            ASSERT_TRUE(index);
            const ZantoChatCellDataPtr expected = source.rows.at(index->row);
            ASSERT_EQ(cell->cellData(), expected);
            const ZantoChatMsgData &m = *expected->data;
            const bool tipRow = m.msgType == -1 || m.msgType == 4;
            EXPECT_EQ(cell->cellView()->isHidden(), tipRow);
            if (tipRow) {
                EXPECT_EQ(cell->tipLabel()->richData(), expected->tipData);
                continue;
            }
            EXPECT_EQ(cell->headValue(), m.msgId);
            EXPECT_EQ(!cell->wordLabel()->isHidden(), m.msgType == 1);
            if (m.msgType == 1)
                EXPECT_EQ(cell->wordLabel()->richData(), expected->textData);
            EXPECT_EQ(!cell->picView()->isHidden(), m.msgType == 2);
            EXPECT_EQ(!cell->getVoiceButton()->isHidden(), m.msgType == 3);
            EXPECT_EQ(!cell->docView()->isHidden(), m.msgType == 5);
            EXPECT_EQ(!cell->resendButton()->isHidden(), m.isSender && m.status == 2);
            const bool failureText = m.status == 2 && !m.tipMsg.isEmpty() && (m.msgType == 1 || m.msgType == 2);
            EXPECT_EQ(!cell->tipLabel()->isHidden(), failureText);
            EXPECT_EQ(!cell->nameLabel()->isHidden(), !m.isSender);
            const bool dot = m.msgType == 3 && !m.isSender && m.status == 0;
            EXPECT_EQ(!cell->unreadView()->isHidden(), dot);
            if (dot) // drawn red inside the table too
                EXPECT_EQ(QColor(cell->unreadView()->grab().toImage().pixel(5, 5)), QColor(Qt::red));
        }
    }
    // Rows are reused, not made per message.
    EXPECT_LT(source.created, 40);
}

// A message row the table lets go of (prepareForReuse, which the table
// calls on the rows left in its pool) holds nothing of its message: not its
// text, quote, picture, file or sender, nor what a reader heard of it.
TEST_F(ZantoChatTableViewCellTest, ARowLetGoOfHoldsNothingOfItsMessage)
{
    const QString sender = u"秘密甲"_s;
    const QString text = u"暗号乙"_s;
    const QString picture = u"http://127.0.0.1:9/secret-picture.jpg"_s;
    const QString avatar = u"http://127.0.0.1:9/secret-avatar.png"_s;
    const auto message = [&](int type) {
        auto cell = row(type, false, 1, true);
        cell->data->senderNickName = sender;
        cell->data->headUrl = avatar;
        return cell;
    };
    auto quoting = message(1);
    quoting->data->msgText = text;
    quoting->data->isQuoteMessage = true;
    quoting->data->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
    quoting->data->extChatMsgData->msgType = 1;
    quoting->data->extChatMsgData->senderNickName = sender;
    quoting->data->extChatMsgData->msgText = text + u"引用"_s;
    auto pictureRow = message(2);
    pictureRow->data->pic = picture;
    auto file = message(5);
    file->data->docName = text + u".pdf"_s;
    file->data->docSize = u"20KB"_s;
    file->data->docType = u"pdf"_s;
    auto recalled = message(1);
    recalled->data->isCancelMessage = true;
    recalled->data->msgTip = sender + u"撤回了一条消息"_s;

    const QStringList marks{sender, text, picture, avatar};
    for (const ZantoChatCellDataPtr &shown : {quoting, pictureRow, file, recalled}) {
        SCOPED_TRACE(shown->data->msgType);
        m_cell->setCellContent(laid(shown), false, -1);
        const auto own = [this] {
            return QStringList{m_cell->headValue(), m_cell->headView()->nameText(), m_cell->headView()->imageUrl(),
                               m_cell->picView()->accessibilityValue(), m_cell->quotePicView()->accessibilityValue()};
        };
        ASSERT_FALSE(heldMarks(heldTexts(m_cell.get()) + own(), marks).isEmpty()) << "the row shows its message";
        m_cell->prepareForReuse();
        EXPECT_EQ(heldMarks(heldTexts(m_cell.get()) + own(), marks), QStringList());
        EXPECT_FALSE(m_cell->cellData());
        for (ZantoLabel *label : {m_cell->tipLabel(), m_cell->wordLabel(), m_cell->quoteWordLabel()})
            EXPECT_FALSE(label->richData());
    }
}
