// The conversation screen sending a picture picked from the attachment
// panel: its bubble shows at once, with the upload's progress while the
// upload store holds the answer; a failed upload marks it failed.
#include "ChatScreenFixture.h"

#include "Chat/Input/ChatSelectionView.h"
#include "Chat/Input/ZantoInputBoxView.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/MediaPicker.h"
#include "PlatformUI/UiTestSupport.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QLabel>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for the system's picture library: answers with what the test set.
struct ScriptedAlbum : ZantoPlatform::MediaPicker
{
    QList<QImage> album;
    void pickImages(QWidget *, int maxCount, QObject *, ImagesPicked done) override { done(album.mid(0, maxCount)); }
    void captureImage(QWidget *, QObject *, ImagePicked done) override { done(album.value(0)); }
    void pickDocument(QWidget *, QObject *, DocumentPicked done) override { done(QUrl()); }
};

class ChatUploadTest : public ChatFixture::ChatScreenFixture
{
protected:
    void TearDown() override
    {
        ZantoPlatform::MediaPicker::setInstance(nullptr);
        ChatScreenFixture::TearDown();
    }
};

// A photo-sized picture whose JPEG is not tiny: the upload takes more than
// one write.
QImage photo(int seed)
{
    QImage image(2400, 1800, QImage::Format_RGB32);
    quint32 x = 2463534242u + quint32(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int i = 0; i < image.width(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            line[i] = qRgb(int(x & 0xff), (i + y) & 0xff, int((x >> 8) & 0x3f));
        }
    }
    return image;
}

// Opens the attachment panel and taps its album item, as the user does.
void pickFromAlbum(ZantoInputBoxView *box)
{
    UiTest::tapAt(box->insertButton());
    ASSERT_TRUE(waitUntil([box] { return box->chatSelectionView() && box->chatSelectionView()->isVisible(); }, 3000));
    ChatSelectionView *panel = box->chatSelectionView();
    const int at = int(panel->itemTags().indexOf(ChatSelectionView::TagAlbum));
    ASSERT_GE(at, 0);
    ZantoPlatform::Button *album = panel->items().at(at);
    ASSERT_TRUE(waitUntil([album] { return album->isVisible(); }, 3000));
    UiTest::tapAt(album);
}

ZantoChatTableViewCell *shownRow(ZantoChatViewController *chat, qint64 index)
{
    return qobject_cast<ZantoChatTableViewCell *>(chat->chatTableView()->cellForRow({0, int(index)}));
}

} // namespace

TEST_F(ChatUploadTest, APictureShowsAtOnceWithItsUploadProgressAndEndsSentOrFailed)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s));
    ZantoChatViewController *chat = push(u"qevSingleChat"_s, u"qev1002"_s, u"李四"_s);
    ZantoInputBoxView *box = chat->inputBoxView();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([box] { return box->isVisible(); }, 10000));
    auto album = std::make_unique<ScriptedAlbum>();
    album->album = {photo(1)};
    ScriptedAlbum *picker = album.get();
    ZantoPlatform::MediaPicker::setInstance(std::move(album));

    const auto shownShare = [&](const ZantoChatMsgDataPtr &message) -> int {
        ZantoChatTableViewCell *row = shownRow(chat, chat->getMsgDataIndexByMsgId(message->msgId));
        QLabel *label = row ? row->uploadProgressLabel() : nullptr;
        if (!label || label->isHidden() || !label->text().endsWith(u'%'))
            return -1;
        return label->text().chopped(1).toInt();
    };

    // 1. An upload the store refuses: the bubble ends failed, without
    // progress. It runs first, with no other upload on its way that could
    // take the refusal (a picture goes up as more than one file).
    control->httpPost(u"/test/uploadFailures"_s, {{u"count"_s, 1}, {u"status"_s, 500}, {u"error"_s, u"full"_s}});
    const qsizetype before = chat->resultList().size();
    pickFromAlbum(box);
    ASSERT_GT(chat->resultList().size(), before) << "the bubble shows in the turn of the tap";
    const ZantoChatMsgDataPtr refused = chat->resultList().last()->data;
    ASSERT_EQ(refused->msgType, 2);
    EXPECT_EQ(refused->status, 0);
    ASSERT_TRUE(waitUntil([&] { return refused->status == 2; }, 20000)) << refused->status;
    EXPECT_TRUE(waitUntil([&] { return shownRow(chat, chat->getMsgDataIndexByMsgId(refused->msgId)) != nullptr
                                       && shownShare(refused) < 0; }, 3000))
        << "no progress on a failed bubble";

    // 2. The next one goes up: sent, at the store's address.
    picker->album = {photo(2)};
    pickFromAlbum(box);
    const ZantoChatMsgDataPtr sent = chat->resultList().last()->data;
    ASSERT_NE(sent, refused);
    ASSERT_EQ(sent->msgType, 2);
    ASSERT_TRUE(waitUntil([&] { return sent->status == 1; }, 20000)) << sent->status;
    EXPECT_TRUE(sent->pic.startsWith(u"http"_s));
    EXPECT_EQ(stored(sent->msgId)->status, 1);

    // 3. The upload store holds its answer: the bubble is there at once,
    // showing the picture, and the share sent grows while it waits.
    control->httpPost(u"/test/setReply"_s, {{u"path"_s, u"/upload"_s}, {u"hang"_s, true}, {u"seconds"_s, 120}});
    const qsizetype beforeHeld = chat->resultList().size();
    const qsizetype uploadsBefore = control->httpState().value(u"uploads"_s).toArray().size();
    picker->album = {photo(3)};
    pickFromAlbum(box);
    ASSERT_GT(chat->resultList().size(), beforeHeld) << "the bubble shows in the turn of the tap";
    const ZantoChatMsgDataPtr held = chat->resultList().last()->data;
    ASSERT_NE(held, sent);
    ASSERT_EQ(held->msgType, 2);
    EXPECT_TRUE(held->isSender);
    EXPECT_EQ(held->status, 0);
    const qint64 heldRow = chat->resultList().size() - 1;
    ASSERT_TRUE(waitUntil([&] { return shownRow(chat, heldRow) != nullptr; }, 3000));
    EXPECT_FALSE(shownRow(chat, heldRow)->picView()->image().isNull()) << "the picture itself, before its file";
    ASSERT_TRUE(waitUntil([&] { return shownShare(held) > 0; }, 15000)) << "the upload's progress";
    EXPECT_EQ(held->status, 0) << "the answer is still held";
    EXPECT_EQ(control->httpState().value(u"uploads"_s).toArray().size(), uploadsBefore);
}
