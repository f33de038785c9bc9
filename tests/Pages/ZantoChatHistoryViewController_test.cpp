/*
 * Exercises the chat history page against a test platform that is seeded once per suite with a
 * fixed history: a seven-message single chat with qev1003, a 150-message single chat with qev1002
 * and a three-message group. The free helpers build message records. SetUpTestSuite hands them to
 * the platform, and SetUp and TearDown swap the audio player factory around each test. open pushes
 * a configured controller and waits for its first page, and rowIds and rowView read back the row
 * list and a laid-out cell. Each test then checks request bodies recorded by the platform, the
 * parsed rows, paging with the pull header, the empty view, copying, voice playback and layout at
 * several widths.
 */
#include "Pages/PagesPlatformTestSupport.h"

#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Messages/Voice/AmrPlayer.h"
#include "Engine/ZantoFaceUtil.h"
#include "Pages/ZantoChatHistoryViewController.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoPromptView.h"
#include "Messages/Rows/ZantoChatBubbleView.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioFixturePlayer.h"
#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/TableView.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::ViewController;

namespace {

// Base creation time in milliseconds; every fixture time is an offset from it, and the oldest
// message of the qev1003 chat carries exactly this value, which the second read sends back as its
// cursor.
constexpr qint64 kT = 1'790'000'000'000; // ms

// Builds one history record with the extension nested under extJson; an empty group makes a
// one-to-one message addressed by toUserId, otherwise groupId is set and to is ignored.
QJsonObject msg(const QString &id, const QString &from, const QString &to, qint64 ms, const QJsonObject &ext,
                const QString &group = QString())
{
    QJsonObject m{{u"id"_s, id}, {u"fromUserId"_s, from}, {u"creationTime"_s, ms}, {u"extJson"_s, ext}};
    if (group.isEmpty())
        m.insert(u"toUserId"_s, to);
    else
        m.insert(u"groupId"_s, group);
    return m;
}

// Extension of a plain text message, msgType 1.
QJsonObject text(const QString &t)
{
    return {{u"msgType"_s, 1}, {u"msgText"_s, t}};
}

// Encodes a 440 Hz sine sampled at 8000 Hz into AMR, so amrOf(3) encodes 24000 samples; the
// amplitude of 8000 stays inside the qint16 range.
QByteArray amrOf(double seconds)
{
    QVector<qint16> pcm(qsizetype(seconds * 8000));
    for (qsizetype i = 0; i < pcm.size(); ++i)
        pcm[i] = qint16(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000.0));
    return ZantoPlatform::AudioAmrCodec::encode(pcm);
}

} // namespace

class ZantoChatHistoryTest : public PagesPlatformTestCase
{
protected:
    static void SetUpTestSuite()
    {
        // Records are appended oldest first within each conversation, and the page is expected to
        // sort them the same way for display.
        QJsonArray history;
        // A platform single chat with qev1003: seven messages of every kind.
        history.append(msg(u"s1"_s, u"qev1003"_s, kMe, kT, text(u"第一条"_s)));
        // Sent 180 000 ms after s1, so the first test expects both under one time row, while s3 at
        // 181 000 ms opens a new one; the face code $1$ is what the copy test expects to be
        // replaced.
        history.append(msg(u"s2"_s, kMe, u"qev1003"_s, kT + 180'000, text(u"$1$ 你好"_s)));
        history.append(msg(u"s3"_s, u"qev1003"_s, kMe, kT + 181'000,
                           {{u"msgType"_s, 2}, {u"pic"_s, u"{base}/static/sample.png"_s}, {u"picTips"_s, u"160,120"_s}}));
        // A voice record whose sound path CopyAndVoice later serves as a real AMR body, with its
        // duration in seconds.
        history.append(msg(u"s4"_s, u"qev1003"_s, kMe, kT + 400'000,
                           {{u"msgType"_s, 3}, {u"sound"_s, u"{base}/files/h/voice-s4.amr"_s}, {u"duration"_s, 3}}));
        history.append(msg(u"s5"_s, kMe, u"qev1003"_s, kT + 410'000,
                           {{u"msgType"_s, 5}, {u"fileName"_s, u"纪要.pdf"_s}, {u"fileType"_s, u"pdf"_s},
                            {u"fileSize"_s, u"594B"_s}, {u"fileUrl"_s, u"{base}/static/sample.pdf"_s}}));
        // A server path that is no address must not be read as a local file.
        history.append(msg(u"s6"_s, u"qev1003"_s, kMe, kT + 420'000,
                           {{u"msgType"_s, 2}, {u"pic"_s, u"../zanto.sqlite"_s}}));
        // Mentions the own user through effectUsers, and its selfDetail is expected back as
        // msgTip.
        history.append(msg(u"s7"_s, u"qev1003"_s, kMe, kT + 430'000,
                           {{u"msgType"_s, 1}, {u"msgText"_s, u"谁做的"_s}, {u"effectUsers"_s, QJsonArray{kMe}},
                            {u"selfDetail"_s, u"提到了你"_s}}));
        // 150 messages with qev1002, one a minute.
        for (int i = 0; i < 150; ++i) {
            // Odd i are own messages, even i come from qev1002, one minute apart.
            const bool mine = i % 2;
            // Ids are zero-padded to three digits, so i = 7 gives p007 and the newest is p149.
            history.append(msg(u"p%1"_s.arg(i, 3, 10, QChar(u'0')), mine ? kMe : u"qev1002"_s,
                               mine ? u"qev1002"_s : kMe, kT + i * 60'000, text(u"第%1条"_s.arg(i))));
        }
        // Group g2001: a quote of an earlier message.
        history.append(msg(u"g1"_s, u"qev1002"_s, QString(), kT,
                           {{u"msgType"_s, 1}, {u"msgText"_s, u"下周测试"_s}, {u"title"_s, u"李四:下周测试"_s}},
                           u"g2001"_s));
        // Quotes g1 through specialType 2 and specialMsgId, which the group test expects to be
        // resolved by a getGroupMsgsByIds request.
        history.append(msg(u"g2"_s, u"qev1003"_s, QString(), kT + 60'000,
                           {{u"msgType"_s, 1}, {u"msgText"_s, u"周一吗"_s}, {u"specialType"_s, 2},
                            {u"specialMsgId"_s, u"g1"_s}},
                           u"g2001"_s));
        // The own group message, expected to show no sender name.
        history.append(msg(u"g3"_s, kMe, QString(), kT + 120'000, text(u"是的"_s), u"g2001"_s));
        // The address book is empty, so nothing about the peers is known locally before the page
        // asks the platform.
        startPlatform({{u"addressBooks"_s, QJsonObject()}, {u"history"_s, history}});
    }

    void SetUp() override
    {
        PagesPlatformTestCase::SetUp();
        // Every controller opened in the test plays audio through AudioFixturePlayer; TearDown
        // restores an empty factory before the base teardown.
        ZantoPlatform::AudioPlayer::setFactory([] { return std::make_unique<ZantoPlatform::AudioFixturePlayer>(); });
    }

    void TearDown() override
    {
        ZantoPlatform::AudioPlayer::setFactory({});
        PagesPlatformTestCase::TearDown();
    }

    // release hands the controller to the navigation stack; view() forces loading, which starts
    // the first read. The wait needs a non-empty row list, so open suits only conversations with
    // history; empty or failing reads are opened by hand in their tests.
    ZantoChatHistoryViewController *open(const QString &tagCode, const QString &peer, const QString &group = {})
    {
        auto *h = ViewController::make<ZantoChatHistoryViewController>().release();
        h->setTagCode(tagCode);
        h->setToQevUserId(peer);
        h->setGroupId(group);
        h->setToQevUserNickname(u"王五"_s);
        hostNav->pushViewController(h, false);
        (void)h->view();
        // EXPECT rather than ASSERT, so a timeout is reported but the controller is still
        // returned.
        EXPECT_TRUE(waitUntil([h] { return !h->resultList().isEmpty(); }, 10000));
        return h;
    }

    // Message ids of the rows, "T" for a time row.
    static QStringList rowIds(ZantoChatHistoryViewController *h)
    {
        QStringList ids;
        for (const ZantoChatCellDataPtr &row : h->resultList())
            ids.append(row->data->msgType == -1 ? u"T"_s : row->data->msgId);
        return ids;
    }

    static ZantoChatTableViewCell *rowView(ZantoChatHistoryViewController *h, const QString &msgId)
    {
        const qint64 index = h->getMsgDataIndexByMsgId(msgId);
        // Scrolls the row into view first so the table has a cell for it, then lets layout run;
        // qobject_cast gives null if the row is not a chat cell.
        h->scrollTableViewToIndex(index);
        QCoreApplication::processEvents();
        return qobject_cast<ZantoChatTableViewCell *>(h->tableView()->cellForRow(IndexPath{0, int(index)}));
    }
};

TEST_F(ZantoChatHistoryTest, PlatformSingleChatReadsBackwardsUntilAnEmptyPage)
{
    ZantoChatHistoryViewController *h = open(u"qevSingleChat"_s, u"qev1003"_s);
    // Expected row order: s4 at 400 s comes 219 s after s3 and opens a time row, while s5 to s7
    // follow within 30 s of s4 and share it.
    EXPECT_EQ(h->title(), u"历史聊天消息"_s);
    // Oldest first; 180 s share a time row, 181 s start one.
    EXPECT_EQ(rowIds(h), (QStringList{u"T"_s, u"s1"_s, u"s2"_s, u"T"_s, u"s3"_s, u"T"_s, u"s4"_s, u"s5"_s, u"s6"_s,
                                      u"s7"_s}));
    // Only the very first row is flagged, not the later time row at index 3.
    EXPECT_TRUE(h->resultList().first()->isFisrtCellData);
    EXPECT_FALSE(h->resultList().at(3)->isFisrtCellData);
    EXPECT_FALSE(h->headerHidden()); // 7 of 20 after a fresh read: maybe more

    // One read so far: own id as userId, the peer as fromUserId and a string time cursor.
    QList<QJsonObject> sent = bodies(u"/msg/getMpMessage.htm"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(u"num"_s).toInt(), 20);
    EXPECT_EQ(sent.first().value(u"userId"_s).toString(), kMe);
    EXPECT_EQ(sent.first().value(u"fromUserId"_s).toString(), u"qev1003"_s);
    EXPECT_TRUE(sent.first().value(u"sendTime"_s).isString());

    const ZantoChatMsgDataPtr s2 = h->getMsgDataByMsgId(u"s2"_s);
    EXPECT_TRUE(s2->isSender);
    EXPECT_EQ(s2->status, 1);
    EXPECT_EQ(h->getMsgDataByMsgId(u"s1"_s)->senderNickName, u"王五"_s);
    EXPECT_EQ(h->getMsgDataByMsgId(u"s3"_s)->pic, server->httpBase() + u"/static/sample.png"_s);
    EXPECT_EQ(h->getMsgDataByMsgId(u"s4"_s)->duration, 3);
    EXPECT_EQ(h->getMsgDataByMsgId(u"s5"_s)->docName, u"纪要.pdf"_s);
    // The relative path of s6 yields no picture at all, while s3 has its {base} placeholder
    // replaced by the server address.
    EXPECT_TRUE(h->getMsgDataByMsgId(u"s6"_s)->pic.isEmpty());
    EXPECT_EQ(h->getMsgDataByMsgId(u"s7"_s)->msgTip, u"提到了你"_s);

    // The pull reads before the oldest message and finds nothing more.
    h->refreshNewData();
    ASSERT_TRUE(waitUntil([] { return bodies(u"/msg/getMpMessage.htm"_s).size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([h] { return h->headerHidden(); }, 10000));
    sent = bodies(u"/msg/getMpMessage.htm"_s);
    EXPECT_EQ(sent.at(1).value(u"sendTime"_s).toString(), QString::number(kT));
    EXPECT_EQ(h->msgDataList().size(), 7);
}

TEST_F(ZantoChatHistoryTest, PageSizesAndTheReadersPlace)
{
    // A plain single chat reads 200 at a time: 150 hide the pull at once.
    ZantoChatHistoryViewController *plain = open(u"singleChat"_s, u"qev1002"_s);
    // 150 messages, fewer than the 200 asked, so the header is hidden after the first read.
    EXPECT_EQ(plain->msgDataList().size(), 150);
    EXPECT_TRUE(plain->headerHidden());
    EXPECT_EQ(bodies(u"/msg/getMpMessage.htm"_s).first().value(u"num"_s).toInt(), 200);

    // A platform chat reads 20; after an older page the message that was
    // the oldest stays at the top of the view.
    ZantoChatHistoryViewController *h = open(u"qevSingleChat"_s, u"qev1002"_s);
    // msgDataList runs newest first, so the 20-message platform page holds p149 down to p130 and
    // p130 is last.
    ASSERT_EQ(h->msgDataList().size(), 20);
    EXPECT_EQ(h->msgDataList().last()->msgId, u"p130"_s);
    h->refreshNewData();
    ASSERT_TRUE(waitUntil([h] { return h->msgDataList().size() == 40; }, 10000));
    QCoreApplication::processEvents();
    const qint64 anchor = h->getMsgDataIndexByMsgId(u"p130"_s);
    ASSERT_GT(anchor, 0);
    // After the older page p130 keeps its place: the scroll offset equals its row top within one
    // pixel.
    EXPECT_NEAR(h->tableView()->contentOffset().y(), h->tableView()->rectForRow(IndexPath{0, int(anchor)}).top(), 1);
    // Index 0 is a time row, so index 1 is the oldest message, p110, of the 40 now loaded.
    EXPECT_EQ(h->resultList().at(1)->data->msgId, u"p110"_s);
    EXPECT_FALSE(h->headerHidden());
}

TEST_F(ZantoChatHistoryTest, AFailedReadKeepsThePull)
{
    // The next read fails with this message as its toast; the controller is opened by hand because
    // open would wait for rows.
    refuseNext(u"/msg/getMpMessage.htm"_s, u"服务繁忙"_s);
    auto *h = ViewController::make<ZantoChatHistoryViewController>().release();
    h->setTagCode(u"qevSingleChat"_s);
    h->setToQevUserId(u"qev1003"_s);
    hostNav->pushViewController(h, false);
    (void)h->view();
    ASSERT_TRUE(waitUntil([this] { return shownToasts().contains(u"服务繁忙"_s); }, 10000));
    EXPECT_TRUE(h->resultList().isEmpty());
    // The header stays so the user can pull again after a failure.
    EXPECT_FALSE(h->headerHidden());

    // The next pull reads the page the failure missed.
    h->refreshNewData();
    // The retried pull returns the whole seven-message chat.
    ASSERT_TRUE(waitUntil([h] { return h->msgDataList().size() == 7; }, 10000));
}

// A conversation the server keeps nothing of says so; one that has rows,
// or whose read failed (its toast said why), shows no such text.
TEST_F(ZantoChatHistoryTest, AnEmptyHistorySaysSo)
{
    // refused makes this case's read fail; empty means the empty view and its text must show.
    struct Case
    {
        const char *name;
        QString tagCode, peer, group;
        bool refused;
        bool empty;
    };
    const Case cases[] = {
        {"group without history", u"groupChat"_s, QString(), u"g2002"_s, false, true},
        {"one-to-one without history", u"qevSingleChat"_s, u"qev1009"_s, QString(), false, true},
        {"group with history", u"groupChat"_s, QString(), u"g2001"_s, false, false},
        {"failed read", u"groupChat"_s, QString(), u"g2002"_s, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Group conversations read through getGroupMsgList, the others through getMpMessage.
        const QString path = c.group.isEmpty() ? u"/msg/getMpMessage.htm"_s : u"/msg/getGroupMsgList.htm"_s;
        // Counted before pushing, since earlier cases of the loop already made reads on the same
        // path, so the wait below sees this case's own read.
        const int reads = int(bodies(path).size());
        if (c.refused)
            refuseNext(path, u"服务繁忙"_s);
        auto *h = ViewController::make<ZantoChatHistoryViewController>().release();
        h->setTagCode(c.tagCode);
        h->setToQevUserId(c.peer);
        h->setGroupId(c.group);
        hostNav->pushViewController(h, false);
        (void)h->view();
        ASSERT_TRUE(waitUntil([&] { return int(bodies(path).size()) > reads; }, 10000));
        // Waits for the table, and for a case with history also for its rows.
        ASSERT_TRUE(waitUntil([&] { return h->tableView()->isVisible() && (c.empty || c.refused || !h->resultList().isEmpty()); }, 10000));
        ASSERT_TRUE(h->emptyView());
        if (c.empty) {
            ASSERT_TRUE(waitUntil([&] { return h->emptyView()->isVisible(); }, 10000));
            EXPECT_EQ(h->emptyView()->emptyLabel()->text(), u"暂无聊天记录"_s);
            EXPECT_TRUE(h->emptyView()->emptyLabel()->isVisible());
            // The empty view covers the whole controller view.
            EXPECT_EQ(h->emptyView()->geometry(), h->view()->rect());
        } else {
            if (c.refused)
                ASSERT_TRUE(waitUntil([this] { return shownToasts().contains(u"服务繁忙"_s); }, 10000));
            EXPECT_FALSE(h->emptyView()->isVisible());
        }
        // Pops the controller so each case starts from the same navigation stack.
        hostNav->popViewController(false);
        QCoreApplication::processEvents();
    }
}

TEST_F(ZantoChatHistoryTest, GroupNamesAndQuotesComeFromThePlatform)
{
    ZantoChatHistoryViewController *h = open(u"groupChat"_s, QString(), u"g2001"_s);
    ASSERT_TRUE(waitUntil([h] { return h->msgDataList().size() == 3; }, 10000));
    const QList<QJsonObject> sent = bodies(u"/msg/getGroupMsgList.htm"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(u"groupId"_s).toString(), u"g2001"_s);
    // A group read sends groupId and a string lastTime and no fromUserId.
    EXPECT_TRUE(sent.first().value(u"lastTime"_s).isString());
    EXPECT_FALSE(sent.first().contains(u"fromUserId"_s));
    EXPECT_FALSE(h->headerHidden()); // a fresh short page of a group may still have older ones

    // Sender names of the others from the platform; the own one not asked.
    ASSERT_TRUE(waitUntil([h] { return h->getMsgDataByMsgId(u"g2"_s)->extChatMsgData != nullptr; }, 10000));
    const QList<QJsonObject> users = bodies(u"/externalUser/getUsers.htm"_s);
    ASSERT_FALSE(users.isEmpty());
    // The names request asks for other senders only, never the own id.
    const QJsonArray asked = users.first().value(u"userIds"_s).toArray();
    EXPECT_FALSE(asked.contains(kMe));
    EXPECT_TRUE(asked.contains(u"qev1002"_s));
    const qint64 g1 = h->getMsgDataIndexByMsgId(u"g1"_s);
    // Another member's message shows its name, while the own g3 below does not.
    EXPECT_TRUE(h->resultList().at(g1)->isShowName);
    EXPECT_EQ(h->resultList().at(g1)->data->senderNickName, u"李四"_s);
    EXPECT_EQ(h->getMsgDataByMsgId(u"g2"_s)->senderNickName, u"王五"_s);
    const auto quote = h->getMsgDataByMsgId(u"g2"_s)->extChatMsgData;
    EXPECT_EQ(quote->msgText, u"下周测试"_s);
    EXPECT_EQ(quote->senderNickName, u"李四"_s);
    // The quoted message is fetched by an id list holding only g1.
    EXPECT_EQ(bodies(u"/msg/getGroupMsgsByIds.htm"_s).first().value(u"msgIds"_s).toArray(), QJsonArray{u"g1"_s});
    EXPECT_FALSE(h->resultList().at(h->getMsgDataIndexByMsgId(u"g3"_s))->isShowName);
}

TEST_F(ZantoChatHistoryTest, CopyAndVoice)
{
    ZantoChatHistoryViewController *h = open(u"qevSingleChat"_s, u"qev1003"_s);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // A known clipboard value shows whether any action wrote to it.
    clipboard->setText(u"before"_s);
    // Action 100 copies only text messages, and any other action code copies nothing.
    h->menuDidSelectBlock(100, u"s3"_s); // a picture: nothing
    EXPECT_EQ(clipboard->text(), u"before"_s);
    h->menuDidSelectBlock(101, u"s2"_s); // not copy: nothing
    EXPECT_EQ(clipboard->text(), u"before"_s);
    h->menuDidSelectBlock(100, u"s2"_s);
    const QString copied = clipboard->text();
    // The copied text has the face code replaced just as ZantoFaceUtil would replace it.
    EXPECT_EQ(copied, ZantoFaceUtil::sharedFaceUtil()->replaceFaceMsg(u"$1$ 你好"_s));
    EXPECT_FALSE(copied.contains(u"$1$"_s));
    EXPECT_TRUE(copied.endsWith(u" 你好"_s));

    // Makes the platform serve a three-second AMR body at the voice path of s4.
    const QJsonObject reply{{u"path"_s, u"/files/h/voice-s4.amr"_s},
                            {u"status"_s, 200},
                            {u"contentType"_s, u"audio/amr"_s},
                            {u"bodyBase64"_s, QString::fromLatin1(amrOf(3).toBase64())}};
    post(u"/test/setReply"_s, reply);
    // rowView scrolls s4 into view so its voice button exists.
    ZantoChatTableViewCell *row = rowView(h, u"s4"_s);
    ASSERT_NE(row, nullptr);
    h->soundPlayBlcok(row->getVoiceButton());
    // Downloading and starting playback gets the generous wait.
    ASSERT_TRUE(waitUntil([h] { return h->isPlaying(); }, kGenerousWaitMs));
    EXPECT_EQ(h->soundMsgId(), u"s4"_s);
    // The same voice again stops it and starts nothing.
    h->soundPlayBlcok(row->getVoiceButton());
    EXPECT_FALSE(h->isPlaying());
    EXPECT_FALSE(h->amrPlayer()->playing());
}

// Opened at a phone's width and resized to a desktop's and back, the list
// spans the window and every row is laid out for its width: the own
// message's bubble ends at the right margin, inside the window.
TEST_F(ZantoChatHistoryTest, RowsFollowTheWindowWidth)
{
    // Starts at a phone size, then goes to a desktop width and to a narrower phone width.
    window->resize(375, 667);
    QCoreApplication::processEvents();
    ZantoChatHistoryViewController *h = open(u"groupChat"_s, QString(), u"g2001"_s);
    ASSERT_TRUE(waitUntil([h] { return h->msgDataList().size() == 3; }, 10000));
    int ownRight375 = -1;
    for (int w : {375, 1000, 320}) {
        SCOPED_TRACE(w);
        window->resize(w, 667);
        // Waits until the controller's view has taken the new window width before checking rows.
        ASSERT_TRUE(waitUntil([h, w] { return h->view()->width() == w; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(h->tableView()->width(), w);
        for (const ZantoChatCellDataPtr &row : h->resultList())
            EXPECT_EQ(row->layoutWidth(), w) << row->data->msgId.toStdString();
        ZantoChatTableViewCell *own = rowView(h, u"g3"_s);
        ASSERT_TRUE(own && own->bubbleView());
        QCoreApplication::processEvents();
        // The bubble's right edge in window coordinates.
        const int right = own->bubbleView()->mapTo(window.get(), QPoint(own->bubbleView()->width(), 0)).x();
        EXPECT_LE(right, w);
        // The margin at 375 is the reference the later widths must match.
        if (w == 375)
            ownRight375 = w - right;
        else
            EXPECT_EQ(w - right, ownRight375); // the same right margin at every width
    }
}
