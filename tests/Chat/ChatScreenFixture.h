/*
 * Builds a window whose root is a navigation stack over an empty host screen, pushes conversation
 * screens onto it the way the chat list does, and reads back stored messages and what each row
 * shows. openHost runs lazily from push, so a case may push without opening the host first.
 * TearDown dismisses visible alerts and clears the media picker instance before the window goes,
 * then runs the session teardown last. rowsOf, rowIndex and shownNotice match rows by msgId and
 * skip time rows, whose msgType is -1.
 */
#pragma once

// The conversation screen pushed onto a host screen against the local
// platform, and what its rows show.
#include "IntegrationSupport.h"

#include "Chat/ZantoChatViewController.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Messages/Rows/ZantoLabel.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/MediaPicker.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/Window.h"
#include "Routes/ZantoPageRouter.h"
#include "Widgets/ZantoRichData.h"

#include <QtCore/QCoreApplication>

namespace ChatFixture {

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

// Has no members of its own; it only gives the navigation stack a root to push conversations over.
class HostScreen : public ViewController
{
};

class ChatScreenFixture : public SessionIntegrationTest
{
protected:
    // Alerts are dismissed and the picker instance cleared while the window still exists; the
    // window is reset before the session teardown runs.
    void TearDown() override
    {
        for (ZantoPlatform::AlertController *alert : ZantoPlatform::AlertController::visibleAlerts())
            alert->dismiss();
        ZantoPlatform::MediaPicker::setInstance(nullptr);
        window.reset();
        SessionIntegrationTest::TearDown();
    }

    void openHost()
    {
        ZantoPageRouter::install();
        window = std::make_unique<ZantoPlatform::Window>();
        // Only the window is held by a unique_ptr; hostScreen and hostNav stay raw pointers that
        // the fixture never deletes.
        hostScreen = ViewController::make<HostScreen>().release();
        hostNav = new ZantoPlatform::NavigationController(hostScreen);
        window->setRootViewController(hostNav);
        window->makeKeyAndVisible();
        // One event turn lets the window show before the first push.
        QCoreApplication::processEvents();
    }

    ZantoChatViewController *pushGroup(const QString &groupId, const QString &title)
    {
        return push(u"groupChat"_s, groupId, title);
    }

    // A conversation opened as the list opens it: pushed onto the host.
    ZantoChatViewController *push(const QString &tagCode, const QString &peerOrGroup, const QString &title)
    {
        // A case may call push directly: the host is opened on the first push only.
        if (!window)
            openHost();
        auto chat = ViewController::make<ZantoChatViewController>();
        chat->setTagCode(tagCode);
        // The tag code picks the setter: "groupChat" takes a group id, any other tag a peer user
        // id.
        if (tagCode == u"groupChat"_s)
            chat->setGroupId(peerOrGroup);
        else
            chat->setToQevUserId(peerOrGroup);
        chat->setToNickName(title);
        ZantoChatViewController *screen = chat.release();
        // Pushed without animation, then one event turn lets the push land before the screen is
        // returned.
        hostNav->pushViewController(screen, false);
        QCoreApplication::processEvents();
        return screen;
    }

    static ZantoMessageDataPtr stored(const QString &msgId)
    {
        const ZantoMessageDataList rows = storedMessages(msgId);
        return rows.isEmpty() ? nullptr : rows.first();
    }

    // Rows (of any kind but time rows) showing `msgId`.
    static int rowsOf(const ZantoChatViewController *chat, const QString &msgId)
    {
        int n = 0;
        for (const ZantoChatCellDataPtr &cell : chat->resultList())
            n += cell->data && cell->data->msgType != -1 && cell->data->msgId == msgId;
        return n;
    }

    static qint64 rowIndex(const ZantoChatViewController *chat, const QString &msgId)
    {
        const ZantoChatCellDataList &rows = chat->resultList();
        // Walks from the end, so with several matching rows the newest index is returned; -1 when
        // there is none.
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (rows.at(i)->data && rows.at(i)->data->msgType != -1 && rows.at(i)->data->msgId == msgId)
                return i;
        }
        return -1;
    }

    // The text the row of `msgId` shows in its notice label, scrolled into
    // sight first.
    static QString shownNotice(ZantoChatViewController *chat, const QString &msgId)
    {
        const qint64 index = rowIndex(chat, msgId);
        ZantoPlatform::TableView *table = chat->chatTableView();
        if (index < 0 || !table)
            return u"<no row>"_s;
        // Scrolling first gives the row a cell, since cellForRow only answers for rows the table
        // has laid out.
        table->scrollToRow({0, int(index)}, ZantoPlatform::TableView::ScrollPosition::Bottom, false);
        QCoreApplication::processEvents();
        // Older rows may have come in above meanwhile (read ahead of a move up).
        const qint64 now = rowIndex(chat, msgId);
        // The index is looked up again after the scroll, because rows loaded above shift it.
        auto *cell = now < 0 ? nullptr : qobject_cast<ZantoChatTableViewCell *>(table->cellForRow({0, int(now)}));
        // The two placeholder answers keep apart "no such row" and "a row whose notice label is
        // hidden or empty", so a failing expectation says which.
        if (!cell || cell->tipLabel()->isHidden() || !cell->tipLabel()->richData())
            return u"<no notice shown>"_s;
        return cell->tipLabel()->richData()->resultAttributedText().string();
    }

    // Owned by the fixture and reset in TearDown; null until openHost.
    std::unique_ptr<ZantoPlatform::Window> window;
    ViewController *hostScreen = nullptr;
    ZantoPlatform::NavigationController *hostNav = nullptr;
};

} // namespace ChatFixture
