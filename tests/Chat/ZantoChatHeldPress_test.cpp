// A held press on a message row: the row's menu by every input path, on
// every kind of bubble, and nothing the release would otherwise open; the
// same menu from the keyboard, driven by keys and read as a menu.
#include "ChatActionsSupport.h"
#include "PlatformUI/AccessibleTree.h"

#include "Chat/ZantoChatQuoteView.h"
#include "Core/ZantoFileUtil.h"
#include "Messages/Rows/ZantoChatBubbleView.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Platform/UIKit/AudioAmrCodec.h"
#include "Platform/UIKit/AudioFixturePlayer.h"
#include "Platform/UIKit/AudioPlayer.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/EditMenuView.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/ZantoAvatarView.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// How a held press reaches a row.
enum class HoldPath { Window, WindowWithMoves, WindowStamped, WindowStampedWithMoves, Widget, Touch };

// Turns a hold path into the words put into each SCOPED_TRACE, so a failing check inside the loops
// names the way the press came; the empty string after the switch is reached only by a value
// outside the enum.
const char *holdPathName(HoldPath path)
{
    switch (path) {
    case HoldPath::Window: return "a press on the window";
    case HoldPath::WindowWithMoves: return "a press on the window with small moves";
    case HoldPath::WindowStamped: return "a press on the window held by its timestamps";
    case HoldPath::WindowStampedWithMoves: return "a press on the window held by its timestamps, with small moves";
    case HoldPath::Widget: return "a press sent to the widget under the pointer";
    case HoldPath::Touch: return "a touch on the window";
    }
    return "";
}

// One touch device, made on the first call by a function-local static and handed back on every
// later call, so each touch press and its release go through the same device instead of a new one
// per hold.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// Holds the pointer on `view` at `local` until the row menu shows (or a
// generous cap), then lifts it. Answers whether the menu showed.
bool holdOn(QWidget *view, const QPointF &local, HoldPath path)
{
    // The shared menu instance: the same one the callers read titles from and hide after each
    // hold.
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();
    QWidget *top = view->window();
    QWindow *handle = top->windowHandle();
    // Window events and the UiTest helpers take positions in the top-level window, so `local` is
    // mapped there; toPoint rounds, e.g. (40.5, 12.5) becomes (41, 13).
    const QPoint at = view->mapTo(top, local.toPoint());
    // Polled by waitUntil while the button or finger is still down, so the menu has to come from
    // the time held and not from the release.
    const auto shown = [menu] { return menu->isMenuVisible(); };
    bool seen = false;
    switch (path) {
    case HoldPath::Window:
    case HoldPath::WindowWithMoves:
        // The button stays down for up to 3000 ms while the menu is awaited; the two moves keep
        // within two pixels of the press, so a small wobble must not cancel the hold.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
        if (path == HoldPath::WindowWithMoves) {
            QTest::mouseMove(handle, at + QPoint(2, 1));
            QTest::mouseMove(handle, at + QPoint(1, 2));
        }
        seen = waitUntil(shown, 3000);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
        break;
    case HoldPath::WindowStamped:
    case HoldPath::WindowStampedWithMoves:
        // As the test tools replay a hold: the release is stamped later,
        // nothing waits in between.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
        // Each move is stamped 200 ms after the last, and the release 1500 ms later, with no real
        // wait in between.
        if (path == HoldPath::WindowStampedWithMoves) {
            QTest::mouseMove(handle, at + QPoint(2, 1), 200);
            QTest::mouseMove(handle, at + QPoint(1, 2), 200);
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at, 1500);
        // Read right after the release with no polling: the menu must already be showing, judged
        // from the stamps alone.
        seen = menu->isMenuVisible();
        break;
    case HoldPath::Widget:
        // Sent through the UiTest helpers to what is under `at`, with the same wait as the window
        // paths before the release.
        UiTest::press(top, at, 1);
        seen = waitUntil(shown, 3000);
        UiTest::release(top, at, 2000);
        break;
    case HoldPath::Touch:
        // Touch point 0 goes down and up at the same spot on the shared device.
        QTest::touchEvent(handle, touchScreen()).press(0, at);
        seen = waitUntil(shown, 3000);
        QTest::touchEvent(handle, touchScreen()).release(0, at);
        break;
    }
    // Lets the release be handled before answering; the result needs the menu seen during the hold
    // and still visible after the release, so a release that closes it counts as a failure.
    QCoreApplication::processEvents();
    return seen && menu->isMenuVisible();
}

// A real click on a shown menu item, through the window.
bool clickMenuItem(const QString &title)
{
    // The menu view is cast to EditMenuView for its titles and item rectangles; with no menu
    // showing there is nothing to click and the answer is false.
    auto *bar = static_cast<ZantoPlatform::EditMenuView *>(ZantoPlatform::EditMenu::shared()->menuView());
    if (!bar)
        return false;
    // indexOf gives -1 for a title the menu lacks, so the caller's assertion fails instead of a
    // click landing on nothing.
    const int index = int(bar->titles().indexOf(title));
    if (index < 0)
        return false;
    QWidget *top = bar->window();
    // The item's centre mapped into its window, so the click goes through the window handle as a
    // real one would.
    const QPoint at = bar->mapTo(top, bar->itemRect(index).center().toPoint());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    return true;
}

} // namespace

TEST_F(ChatActionsTest, AHeldPressOpensTheRowMenuByEveryInputPathAndItsReplyQuotes)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s)); // the owner of g2001
    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    // The input box shows once the group lets this user write; the text after << says so on
    // failure.
    ASSERT_TRUE(waitUntil([&] { return group->inputBoxView()->isVisible(); }, 10000)) << "group rights";
    const QString theirId = sendToGroup(u"qev1002"_s, u"g2001"_s, u"周五聚餐"_s);
    ASSERT_FALSE(theirId.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return findRow(group, theirId) != nullptr; }, 10000));
    const ZantoChatMsgDataPtr mine = sendText(group, u"我去"_s);
    ASSERT_TRUE(mine);
    // The own message's status must reach 1 before its menu is read.
    ASSERT_TRUE(waitUntil([&] { return mine->status == 1; }, 10000));
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();

    struct Spot
    {
        const char *name;
        QString msgId;
        bool onText; // on the text, else on the bubble's edge
        QStringList titles;
    };
    // Expected titles are compared as whole lists, order included; only the own message's rows add
    // 撤回.
    const Spot spots[] = {
        {"received, on the text", theirId, true, {u"复制"_s, u"回复"_s}},
        {"received, on the bubble's edge", theirId, false, {u"复制"_s, u"回复"_s}},
        {"own, on the text", mine->msgId, true, {u"复制"_s, u"回复"_s, u"撤回"_s}},
        {"own, on the bubble's edge", mine->msgId, false, {u"复制"_s, u"回复"_s, u"撤回"_s}},
    };
    // Every input path crossed with every spot: 6 × 4 = 24 holds, each under its own trace.
    for (HoldPath path : {HoldPath::Window, HoldPath::WindowWithMoves, HoldPath::WindowStamped,
                          HoldPath::WindowStampedWithMoves, HoldPath::Widget, HoldPath::Touch}) {
        for (const Spot &spot : spots) {
            SCOPED_TRACE(std::string(holdPathName(path)) + ", " + spot.name);
            // The row is looked up anew on each pass rather than kept from an earlier one.
            ZantoChatTableViewCell *rowView = visibleRow(group, spot.msgId);
            ASSERT_TRUE(rowView);
            QWidget *target = spot.onText ? static_cast<QWidget *>(rowView->wordLabel()) : static_cast<QWidget *>(rowView->bubbleView());
            // On the text the hold lands at the label's centre; on the edge it lands 4 px in from
            // the bubble's left at half its height, e.g. (4, 15) for a bubble 30 px high.
            const QPointF local = spot.onText ? QRectF(target->rect()).center() : QPointF(4, target->height() / 2.0);
            // The mention count before the hold; a hold on a bubble must leave it unchanged,
            // unlike a hold on the avatar below.
            const int inserted = int(group->inputBoxView()->msgTextView()->atUserDict().size());
            EXPECT_TRUE(holdOn(target, local, path)) << "the row menu opens";
            EXPECT_EQ(menu->visibleTitles(), spot.titles);
            EXPECT_EQ(group->inputBoxView()->msgTextView()->atUserDict().size(), inserted) << "no mention";
            // Closed before the next hold, so every hold starts with no menu showing and a stale
            // menu cannot pass the next check.
            menu->hideMenu(false);
        }
    }

    // Held on the sender's avatar it is a mention, not a menu.
    ZantoChatTableViewCell *theirRow = visibleRow(group, theirId);
    ASSERT_TRUE(theirRow);
    const QWidget *avatar = theirRow->headView();
    QWidget *top = theirRow->window();
    const QPoint onAvatar = avatar->mapTo(top, avatar->rect().center());
    // Only the press is sent here; the mention of the sender must appear while it is held, up to
    // 3000 ms, and the release after it must not bring up the menu.
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, onAvatar);
    ZantoTextView *textView = group->inputBoxView()->msgTextView();
    EXPECT_TRUE(waitUntil([&] { return textView->atUserDict().values().contains(u"qev1002"_s); }, 3000));
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, onAvatar);
    EXPECT_FALSE(menu->isMenuVisible());
    // Cleared so the mention checked after 回复 is the one the reply adds, not the one left by the
    // avatar hold.
    textView->clear();

    // Held through the window, then "回复" clicked: the quote bar shows the
    // message, the sent reply carries it.
    theirRow = visibleRow(group, theirId);
    ASSERT_TRUE(holdOn(theirRow->wordLabel(), QRectF(theirRow->wordLabel()->rect()).center(), HoldPath::Window));
    // Chosen with a real click; the menu must be gone afterwards.
    ASSERT_TRUE(clickMenuItem(u"回复"_s));
    EXPECT_FALSE(menu->isMenuVisible());
    auto *quote = static_cast<ZantoChatQuoteView *>(group->quoteView());
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->contentText(), u"周五聚餐"_s);
    // The quote was sent by the other member, so isSender is false, and its text and type are
    // those of their message.
    EXPECT_FALSE(quote->quoted().isSender);
    EXPECT_EQ(quote->quoted().msgType, 1);
    EXPECT_EQ(quote->quoted().msgText, u"周五聚餐"_s);
    EXPECT_FALSE(quote->quoted().senderNickName.isEmpty());
    EXPECT_TRUE(textView->atUserDict().values().contains(u"qev1002"_s)) << "the sender is mentioned";
    // Kept to compare with the nickname stored inside the sent reply's body.
    const QString quotedName = quote->quoted().senderNickName;
    const ZantoChatMsgDataPtr reply = sendText(group, u"好"_s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isQuoteMessage);
    EXPECT_EQ(reply->extActionMsgId, theirId);
    ASSERT_TRUE(waitUntil([&] { return reply->status == 1; }, 10000));
    // Read from storage only after the reply's status reaches 1, so the stored body is the one
    // that was sent.
    const QJsonObject body = storedBody(reply->msgId);
    EXPECT_EQ(body.value(u"isQuoteMessage"_s).toInt(), 1);
    EXPECT_EQ(body.value(u"extActionMsgId"_s).toString(), theirId);
    // extChatMsgData is JSON held as a string inside the body, so it is parsed a second time to
    // reach the quoted fields.
    const QJsonObject quoted = QJsonDocument::fromJson(body.value(u"extChatMsgData"_s).toString().toUtf8()).object();
    EXPECT_EQ(quoted.value(u"msgText"_s).toString(), u"周五聚餐"_s);
    EXPECT_EQ(quoted.value(u"msgType"_s).toInt(), 1);
    EXPECT_EQ(quoted.value(u"senderNickName"_s).toString(), quotedName);
}

namespace {

// Builds a message as if already stored for group g2001: owned by the current user, sent by `from`
// at `time`, with status 1 and the body packed as one line of JSON into extJson; the chat id comes
// from getChatListId for the current user and the group.
ZantoMessageDataPtr storedGroupMessage(const QString &id, const QString &from, const QDateTime &time,
                                       const QJsonObject &body)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = ZantoRuntimeState::qevUserId();
    m->msgId = id;
    m->chatId = ZantoChatListDataMng::getChatListId(ZantoRuntimeState::qevUserId(), 0, u"g2001"_s);
    m->sendObjId = from;
    m->receiveId = u"g2001"_s;
    m->sendTime = time;
    m->status = 1;
    m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return m;
}

// One-line JSON, so an object can be nested as a string value the way extChatMsgData is.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// A held press on any bubble opens the row's menu and nothing else: the
// release that ends it is no tap on the picture, the file, the voice or the
// quote under it, whichever way the press came.
TEST_F(ChatActionsTest, AHeldPressOnEveryBubbleKindOpensItsMenuAndNothingBehindIt)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s)); // the owner of g2001
    // Voice playback goes to the fixture player; the scope guard puts back an empty factory on any
    // exit, an early return from a failed ASSERT included.
    ZantoPlatform::AudioPlayer::setFactory([] { return std::make_unique<ZantoPlatform::AudioFixturePlayer>(); });
    const auto restore = qScopeGuard([] { ZantoPlatform::AudioPlayer::setFactory({}); });
    const QString own = ZantoRuntimeState::qevUserId();
    const QString files = platform.httpBase() + u"/files/"_s;
    // The file bubble points at a local file written into the chat directory just below.
    const QString chatDir = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    {
        QFile doc(chatDir + u"/plan.txt"_s);
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        // Four bytes, matching the stored fileSize "4.00B".
        doc.write("plan");
    }
    const QJsonObject picture{{u"msgType"_s, 2}, {u"pic"_s, files + u"p1.jpg"_s}, {u"picsTip"_s, u"120,90"_s}};
    const QJsonObject file{{u"msgType"_s, 5}, {u"fileName"_s, u"plan.txt"_s}, {u"fileType"_s, u"txt"_s},
                           {u"fileSize"_s, u"4.00B"_s}, {u"fileUrl"_s, chatDir + u"/plan.txt"_s}};
    QString voicePath;
    {
        // 16000 samples at 8000 a second make the two seconds the voice body's duration states;
        // each sample is 6000·sin(2π·440·i/8000), e.g. 0 at i = 0, so every value stays well
        // inside qint16.
        QVector<qint16> pcm(8000 * 2);
        for (qsizetype i = 0; i < pcm.size(); ++i)
            pcm[i] = qint16(6000 * std::sin(2 * M_PI * 440 * double(i) / 8000.0));
        QFile f(chatDir + u"/held.amr"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ZantoPlatform::AudioAmrCodec::encode(pcm));
        voicePath = f.fileName();
    }
    const QJsonObject voice{{u"msgType"_s, 3}, {u"sound"_s, voicePath}, {u"duration"_s, 2}};
    // Wraps a body as the quoted part of a text message: the copy is marked as not sent by this
    // user and given a nickname, then nested as compact JSON; both quotes name "their-pic" as the
    // quoted id.
    auto quoting = [](const QJsonObject &quoted) {
        QJsonObject q = quoted;
        q.insert(u"isSender"_s, 0);
        q.insert(u"senderNickName"_s, u"李四"_s);
        return QJsonObject{{u"msgType"_s, 1}, {u"msgText"_s, u"看这个"_s}, {u"isQuoteMessage"_s, 1},
                           {u"extActionMsgId"_s, u"their-pic"_s}, {u"extChatMsgData"_s, compact(q)}};
    };
    // Starts 20 s back; each add moves `t` forward a second before using it, so the seven messages
    // are stored 19 s to 13 s ago, in the order added.
    QDateTime t = QDateTime::currentDateTime().addSecs(-20);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    const auto add = [&](const QString &id, const QString &from, const QJsonObject &body) {
        batch.append({storedGroupMessage(id, from, t = t.addSecs(1), body), {u"groupChat"_s}});
    };
    add(u"their-pic"_s, u"qev1002"_s, picture);
    add(u"own-pic"_s, own, picture);
    add(u"their-file"_s, u"qev1002"_s, file);
    add(u"own-file"_s, own, file);
    add(u"own-voice"_s, own, voice);
    add(u"quote-pic"_s, own, quoting(picture));
    add(u"quote-file"_s, own, quoting(file));
    // Every message is stored in one batch; the result must hold a value.
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());

    ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
    ASSERT_TRUE(waitUntil([&] { return group->inputBoxView()->isVisible(); }, 10000)) << "group rights";
    // The last message added is awaited, so every bubble kind is loaded before the holds begin.
    ASSERT_TRUE(waitUntil([&] { return group->getMsgDataIndexByMsgId(u"quote-file"_s) >= 0; }, 10000));
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();

    enum class Part { Picture, File, Voice, QuotedPicture, QuotedFile };
    struct Spot
    {
        const char *name;
        QString msgId;
        Part part;
        QStringList titles;
    };
    // Titles differ by kind: pictures and files offer no 复制, the voice only 撤回, and the own
    // quoting text messages all three.
    const Spot spots[] = {
        {"received picture", u"their-pic"_s, Part::Picture, {u"回复"_s}},
        {"own picture", u"own-pic"_s, Part::Picture, {u"回复"_s, u"撤回"_s}},
        {"received file", u"their-file"_s, Part::File, {u"回复"_s}},
        {"own file", u"own-file"_s, Part::File, {u"回复"_s, u"撤回"_s}},
        {"own voice", u"own-voice"_s, Part::Voice, {u"撤回"_s}},
        {"quoted picture", u"quote-pic"_s, Part::QuotedPicture, {u"复制"_s, u"回复"_s, u"撤回"_s}},
        {"quoted file", u"quote-file"_s, Part::QuotedFile, {u"复制"_s, u"回复"_s, u"撤回"_s}},
    };
    // The part of the row each kind is held on; the nullptr after the switch is reached only by a
    // value outside the enum.
    const auto partOf = [](ZantoChatTableViewCell *row, Part part) -> QWidget * {
        switch (part) {
        case Part::Picture: return row->picView();
        case Part::File: return row->docView();
        case Part::Voice: return row->getVoiceButton();
        case Part::QuotedPicture: return row->quotePicView();
        case Part::QuotedFile: return row->quoteDocView();
        }
        return nullptr;
    };
    // 6 paths × 7 spots = 42 holds.
    for (HoldPath path : {HoldPath::Window, HoldPath::WindowWithMoves, HoldPath::WindowStamped,
                          HoldPath::WindowStampedWithMoves, HoldPath::Widget, HoldPath::Touch}) {
        for (const Spot &spot : spots) {
            SCOPED_TRACE(std::string(holdPathName(path)) + ", " + spot.name);
            ZantoChatTableViewCell *rowView = visibleRow(group, spot.msgId);
            ASSERT_TRUE(rowView);
            QWidget *target = partOf(rowView, spot.part);
            // A hidden or missing part would put the hold on something else, so both are asserted
            // first.
            ASSERT_TRUE(target && target->isVisible());
            EXPECT_TRUE(holdOn(target, QRectF(target->rect()).center(), path)) << "the row menu opens";
            EXPECT_EQ(menu->visibleTitles(), spot.titles);
            // The release must not have opened the viewer, pushed a preview or started playback
            // under the menu.
            EXPECT_FALSE(group->photoBrowser()) << "no picture viewer over the menu";
            EXPECT_EQ(hostNav->topViewController(), group) << "no file preview over the menu";
            EXPECT_FALSE(group->isPlaying()) << "the voice does not play";
            menu->hideMenu(false);
            // What a failing press opened goes before the next one.
            if (QPointer<ZantoPlatform::ViewController> viewer = group->photoBrowser()) {
                if (auto *browser = qobject_cast<QxPhotoBrowser *>(viewer.data()); browser && browser->window())
                    browser->window()->deleteLater();
                waitUntil([&] { return !viewer; }, 5000);
            }
            if (hostNav->topViewController() != group) {
                hostNav->popToViewController(group, false);
                waitUntil([&] { return hostNav->topViewController() == group; }, 5000);
            }
            group->stopPlay(true);
        }
    }

    // A short tap still opens what it always opened; Esc closes the viewer
    // and leaves the conversation where it was.
    ZantoChatTableViewCell *picRow = visibleRow(group, u"their-pic"_s);
    ASSERT_TRUE(picRow);
    // A plain tap, unlike a hold, opens the viewer.
    tap(picRow->picView());
    ASSERT_TRUE(waitUntil([&] { return group->photoBrowser() != nullptr; }, 5000));
    EXPECT_FALSE(menu->isMenuVisible());
    const QPointer<ZantoPlatform::ViewController> viewer = group->photoBrowser();
    // Esc goes to the window; the QPointer turns null once the viewer is destroyed.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !viewer; }, 5000)) << "the viewer closed";
    EXPECT_EQ(hostNav->topViewController(), group);

    // Esc over a row's menu closes the menu only.
    picRow = visibleRow(group, u"their-pic"_s);
    // A hold through the window on the same picture, then Esc: only the menu goes.
    ASSERT_TRUE(holdOn(picRow->picView(), QRectF(picRow->picView()->rect()).center(), HoldPath::Window));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_EQ(hostNav->topViewController(), group);
}

namespace {

// A key to whatever has the focus, as the keyboard sends it.
void keyToFocus(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Keys go to whatever holds the application focus, as a keyboard's would.
    QWidget *target = QApplication::focusWidget();
    ASSERT_TRUE(target) << "nothing has the focus";
    QTest::keyClick(target, key, mods);
}

QString focusedName()
{
    // The accessible name of the focused widget, the text a screen reader announces; empty when
    // nothing has the focus or it has no accessible interface.
    QWidget *focus = QApplication::focusWidget();
    QAccessibleInterface *iface = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The list focused and its current row moved onto row `index` with the
// arrows, from the newest end.
bool arrowTo(ZantoChatViewController *chat, qint64 index)
{
    // The table needs the keyboard focus before arrows move its current row; without it the answer
    // is false.
    ZantoPlatform::TableView *table = chat->chatTableView();
    table->setFocus(Qt::TabFocusReason);
    if (!table->hasFocus())
        return false;
    // End puts the current row on the newest one, then Up steps back, at most 200 times; with 10
    // rows and index 6, End gives 9 and three Ups give 6. Only an exact match answers true.
    QTest::keyClick(table, Qt::Key_End);
    for (int i = 0; i < 200 && table->currentIndexPath() && table->currentIndexPath()->row > index; ++i)
        QTest::keyClick(table, Qt::Key_Up);
    return table->currentIndexPath() && table->currentIndexPath()->row == index;
}

// The group, its stored messages shown up to `lastId`, in a window that has
// the keyboard.
class RowMenuKeysTest : public ChatActionsTest
{
protected:
    ZantoChatViewController *openGroupShowing(const QString &lastId)
    {
        // The window is activated and awaited, so key events reach it; any failure gives nullptr
        // for the caller's assertion.
        openHost();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        ZantoChatViewController *group = push(u"groupChat"_s, u"g2001"_s, u"研发群"_s);
        if (!waitUntil([&] { return group->inputBoxView()->isVisible(); }, 10000) // group rights
            || !waitUntil([&] { return group->getMsgDataIndexByMsgId(lastId) >= 0; }, 10000))
            return nullptr;
        return group;
    }
};

} // namespace

// The Menu key and Shift+F10 on the list's current row open the menu a held
// press opens there, with the focus in it; Esc closes it and the list has
// the focus again on the same row.
TEST_F(RowMenuKeysTest, TheMenuKeyAndShiftF10OpenTheCurrentRowsMenuAndEscGivesTheFocusBack)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s)); // the owner of g2001
    const QString own = ZantoRuntimeState::qevUserId();
    const QJsonObject picture{{u"msgType"_s, 2}, {u"pic"_s, platform.httpBase() + u"/files/p1.jpg"_s},
                              {u"picsTip"_s, u"120,90"_s}};
    // An hour old: past the time a sender may recall.
    QDateTime t = QDateTime::currentDateTime().addSecs(-3600);
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch;
    const auto add = [&](const QString &id, const QString &from, const QJsonObject &body) {
        batch.append({storedGroupMessage(id, from, t = t.addSecs(1), body), {u"groupChat"_s}});
    };
    add(u"their-text"_s, u"qev1002"_s, {{u"msgType"_s, 1}, {u"msgText"_s, u"周五聚餐"_s}});
    add(u"own-old-text"_s, own, {{u"msgType"_s, 1}, {u"msgText"_s, u"上周的方案"_s}});
    add(u"their-pic"_s, u"qev1002"_s, picture);
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    // Opens once the last stored message is shown.
    ZantoChatViewController *group = openGroupShowing(u"their-pic"_s);
    ASSERT_TRUE(group);
    // Sent now, so unlike the hour-old own text it can still be recalled.
    const ZantoChatMsgDataPtr mine = sendText(group, u"我去"_s);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(waitUntil([&] { return mine->status == 1; }, 10000));
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();
    ZantoPlatform::TableView *table = group->chatTableView();

    struct Case
    {
        const char *name;
        QString msgId;
        QStringList titles;
    };
    const Case cases[] = {
        {"received text", u"their-text"_s, {u"复制"_s, u"回复"_s}},
        {"own text past the recall time", u"own-old-text"_s, {u"复制"_s, u"回复"_s}},
        {"received picture", u"their-pic"_s, {u"回复"_s}},
        {"own text just sent", mine->msgId, {u"复制"_s, u"回复"_s, u"撤回"_s}},
    };
    // Each key of UiTest::menuKeys against each case, its name used in the trace.
    for (const UiTest::MenuKey &k : UiTest::menuKeys) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            // The message's data index is used as the table row to arrow to.
            ASSERT_TRUE(arrowTo(group, group->getMsgDataIndexByMsgId(c.msgId)));
            // Kept to check that Esc leaves the same row current.
            const std::optional<ZantoPlatform::IndexPath> current = table->currentIndexPath();
            keyToFocus(k.key, k.mods);
            ASSERT_TRUE(menu->isMenuVisible()) << "the row's menu opens";
            EXPECT_EQ(menu->visibleTitles(), c.titles);
            EXPECT_TRUE(menu->menuView()->isAncestorOf(QApplication::focusWidget())) << "the menu has the focus";
            // The focus starts on the first title.
            EXPECT_EQ(focusedName(), c.titles.first());
            keyToFocus(Qt::Key_Escape);
            EXPECT_FALSE(menu->isMenuVisible());
            EXPECT_TRUE(table->hasFocus()) << "the focus is back on the list";
            EXPECT_EQ(table->currentIndexPath(), current);
            EXPECT_EQ(hostNav->topViewController(), group) << "Esc closed the menu only";

            // A held press there offers the same.
            ZantoChatTableViewCell *row = visibleRow(group, c.msgId);
            ASSERT_TRUE(row);
            // Held on the picture when the row shows one, else on the text.
            QWidget *target = row->picView()->isVisible() ? static_cast<QWidget *>(row->picView())
                                                          : static_cast<QWidget *>(row->wordLabel());
            ASSERT_TRUE(holdOn(target, QRectF(target->rect()).center(), HoldPath::Window));
            EXPECT_EQ(menu->visibleTitles(), c.titles);
            menu->hideMenu(false);
        }
    }

    // A time row has no menu: the list keeps the focus.
    const ZantoChatCellDataList &rows = group->resultList();
    // Takes the first row whose data has msgType -1; the loop stops once one is found, and other
    // rows leave the value at -1, e.g. message, time, message gives 1.
    qint64 timeRow = -1;
    for (qint64 i = 0; i < rows.size() && timeRow < 0; ++i)
        timeRow = rows.at(i)->data && rows.at(i)->data->msgType == -1 ? i : -1;
    ASSERT_GE(timeRow, 0);
    ASSERT_TRUE(arrowTo(group, timeRow));
    // With no menu for a time row, the Menu key leaves the list with the focus.
    keyToFocus(Qt::Key_Menu);
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_TRUE(table->hasFocus());
}

// In the menu the arrows and Tab move a visible focus from item to item,
// Return or Space choose; a screen reader sees a menu of named items.
TEST_F(RowMenuKeysTest, TheRowMenuIsDrivenByKeysAndReadAsAMenuOfNamedItems)
{
    ASSERT_TRUE(loginAs(u"qev1001"_s)); // the owner of g2001
    // One received text from ten minutes ago, the only message the menu is opened on.
    QList<std::pair<ZantoMessageDataPtr, QStringList>> batch{
        {storedGroupMessage(u"their-text"_s, u"qev1002"_s, QDateTime::currentDateTime().addSecs(-600),
                            {{u"msgType"_s, 1}, {u"msgText"_s, u"周五聚餐"_s}}),
         {u"groupChat"_s}}};
    ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->insertReceivedMessages(batch).has_value());
    ZantoChatViewController *group = openGroupShowing(u"their-text"_s);
    ASSERT_TRUE(group);
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();
    ZantoPlatform::TableView *table = group->chatTableView();

    ASSERT_TRUE(arrowTo(group, group->getMsgDataIndexByMsgId(u"their-text"_s)));
    keyToFocus(Qt::Key_Menu);
    ASSERT_TRUE(menu->isMenuVisible());
    const QStringList titles{u"复制"_s, u"回复"_s};
    ASSERT_EQ(menu->visibleTitles(), titles);

    // What a screen reader is given.
    const QList<QAccessibleInterface *> menus = AccessibleTree::find(window.get(), QAccessible::PopupMenu);
    ASSERT_EQ(menus.size(), 1);
    QStringList items;
    // Only children that are menu items and shown are read, so the names must equal the visible
    // titles.
    for (int i = 0; i < menus.first()->childCount(); ++i) {
        QAccessibleInterface *item = menus.first()->child(i);
        if (item->role() == QAccessible::MenuItem && AccessibleTree::shown(item))
            items.append(item->text(QAccessible::Name));
    }
    EXPECT_EQ(items, titles);
    EXPECT_TRUE(menus.first()->child(0)->state().focused);
    // No control in the window may lack a name.
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());

    auto *bar = static_cast<ZantoPlatform::EditMenuView *>(menu->menuView());
    const QRect copyItem = bar->itemRect(0).toAlignedRect();
    // A picture of the copy item while it has the focus, compared once the focus has left.
    const QImage copyFocused = bar->grab(copyItem).toImage();
    // Each move starts where the last left the focus, beginning on 复制; with two items every step
    // alternates, and Right from 回复 back to 复制 shows the focus wrapping at the end.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString to;
    } moves[] = {
        {Qt::Key_Right, Qt::NoModifier, u"回复"_s}, {Qt::Key_Right, Qt::NoModifier, u"复制"_s},
        {Qt::Key_Left, Qt::NoModifier, u"回复"_s},  {Qt::Key_Tab, Qt::NoModifier, u"复制"_s},
        {Qt::Key_Tab, Qt::ShiftModifier, u"回复"_s}, {Qt::Key_Down, Qt::NoModifier, u"复制"_s},
        {Qt::Key_Up, Qt::NoModifier, u"回复"_s},    {Qt::Key_Home, Qt::NoModifier, u"复制"_s},
        {Qt::Key_End, Qt::NoModifier, u"回复"_s},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(QTest::toString(QKeySequence(m.key | m.mods)));
        keyToFocus(m.key, m.mods);
        ASSERT_TRUE(menu->isMenuVisible());
        EXPECT_EQ(focusedName(), m.to);
    }
    // The focus shows: the copy item looks otherwise once it left.
    EXPECT_NE(bar->grab(copyItem).toImage(), copyFocused);

    // Return on "复制": the clipboard holds the text, the list the focus.
    keyToFocus(Qt::Key_Home);
    // Cleared so the text found afterwards comes from this Return.
    QGuiApplication::clipboard()->clear();
    keyToFocus(Qt::Key_Return);
    EXPECT_FALSE(menu->isMenuVisible());
    // Polled up to 5000 ms; on failure the clipboard's text is printed.
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == u"周五聚餐"_s; }, 5000))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(table->hasFocus());

    // Space on "回复": the quote bar shows the message.
    keyToFocus(Qt::Key_Menu);
    ASSERT_TRUE(menu->isMenuVisible());
    // Right moves the focus from 复制 to 回复, then Space chooses it.
    keyToFocus(Qt::Key_Right);
    keyToFocus(Qt::Key_Space);
    EXPECT_FALSE(menu->isMenuVisible());
    auto *quote = static_cast<ZantoChatQuoteView *>(group->quoteView());
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->contentText(), u"周五聚餐"_s);
}
