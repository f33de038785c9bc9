// The conversation settings screen against a local platform of its own
// (groups that quitting and dismissing may use up): the rows each right
// shows, the pin and mute switches, the member strip, quitting and
// dismissing, the editors' results, and what the store holds afterwards.
#include "ZantoChatSettingTestSupport.h"
#include "PlatformUI/UiDoubleTap.h"

#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/NavigationItem.h"

TEST_F(ZantoChatSettingTest, RowsFollowTheRights)
{
    ZantoGroupAuthConfig all;
    all.enableGroupManager = all.enableGroupChatAllow = all.enableGroupTransfer = true;
    all.enableGroupDestroy = all.enableGroupExit = true;
    all.canModifyGroupName = all.canModifyGroupNotice = true;
    ZantoGroupAuthConfig transferOnly;
    transferOnly.enableGroupTransfer = true;
    transferOnly.enableGroupExit = true;
    struct Case
    {
        const char *name;
        ZantoGroupAuthConfig auth;
        bool arrows, manager, exit, destroy;
    };
    // The transfer-and-exit case expects the manager row without enableGroupManager, so the
    // transfer right alone is enough to show it.
    const Case cases[] = {
        {"none", ZantoGroupAuthConfig{}, false, false, false, false},
        {"all", all, true, true, true, true},
        {"transfer and exit", transferOnly, false, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Does not wait for the strip, because only the rows are checked here.
        ZantoChatSettingViewController *screen = openGroup(u"s1"_s, c.auth, false);
        EXPECT_TRUE(screen->itemView(Tag::MemberRow));
        EXPECT_TRUE(screen->rowHasArrow(Tag::MemberRow));
        EXPECT_EQ(screen->rowHasArrow(Tag::NameRow), c.arrows);
        EXPECT_EQ(screen->rowHasArrow(Tag::NoticeRow), c.arrows);
        EXPECT_EQ(screen->itemView(Tag::ManagerRow) != nullptr, c.manager);
        EXPECT_EQ(screen->itemView(Tag::ExitButton) != nullptr, c.exit);
        EXPECT_EQ(screen->itemView(Tag::DestroyButton) != nullptr, c.destroy);
        EXPECT_TRUE(screen->switchView(Tag::TopSwitch));
        EXPECT_TRUE(screen->switchView(Tag::SilentSwitch));
        EXPECT_FALSE(screen->itemView(Tag::UserRow));
        // Returns to the root so that each case opens a fresh screen.
        hostNav->popToRootViewController(false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

TEST_F(ZantoChatSettingTest, GroupAsOwnerShowsItsGroupAndMembers)
{
    ZantoChatSettingViewController *screen = openGroup(u"s1"_s, rightsOf(u"s1"_s));
    EXPECT_EQ(screen->headNameLabel()->text(), u"研发群"_s);
    EXPECT_EQ(screen->valueLabel(Tag::NameRow)->text(), u"研发群"_s);
    EXPECT_EQ(screen->valueLabel(Tag::NoticeRow)->text(), u"研发讨论"_s);
    // The count comes from s1's three seeded members.
    EXPECT_EQ(screen->valueLabel(Tag::MemberRow)->text(), u"3人"_s);
    EXPECT_TRUE(screen->isSelfAdmin());
    // The owner administers and dismisses, and does not quit.
    EXPECT_TRUE(screen->itemView(Tag::ManagerRow));
    EXPECT_TRUE(screen->itemView(Tag::DestroyButton));
    EXPECT_FALSE(screen->itemView(Tag::ExitButton));

    QStringList codes;
    for (const ZantoMemberViewCellDataPtr &item : screen->memberView()->shownItems())
        codes << item->code;
    // Members appear in seed order, followed by the add item and then the minus item.
    EXPECT_EQ(codes, (QStringList{u"qev1001"_s, u"qev1002"_s, u"qev1003"_s, u"addMember"_s, u"minusMember"_s}));
    EXPECT_EQ(screen->memberView()->shownItems().at(1)->placeholderStr, u"李四"_s);
    // The counted members reach the store.
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"s1"_s)->memberNum, 3);
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"s1"_s)->name, u"研发群"_s);

    screen->contentViewClick(Tag::ManagerRow);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoGroupManagerViewController *>(top()); }));
    EXPECT_EQ(qobject_cast<ZantoGroupManagerViewController *>(top())->groupId(), u"s1"_s);
    hostNav->popViewController(false);
    ASSERT_TRUE(waitUntil([this, screen] { return top() == screen; }));
    screen->contentViewClick(Tag::MemberRow);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatMemberViewController *>(top()); }));
    auto *members = qobject_cast<ZantoChatMemberViewController *>(top());
    // A member screen opened from the row uses fromType 0 and receives the admin flag and the add
    // right from the settings screen.
    EXPECT_EQ(members->fromType(), 0);
    EXPECT_TRUE(members->isSelfAdmin());
    EXPECT_TRUE(members->groupAuthConfig().canAddGroupMember);
}

TEST_F(ZantoChatSettingTest, GroupAsMemberSeesNoEditingAndMayQuit)
{
    ZantoChatSettingViewController *screen = openGroup(u"s2"_s, rightsOf(u"s2"_s));
    EXPECT_FALSE(screen->isSelfAdmin());
    EXPECT_FALSE(screen->rowHasArrow(Tag::NameRow));
    EXPECT_FALSE(screen->rowHasArrow(Tag::NoticeRow));
    EXPECT_FALSE(screen->itemView(Tag::ManagerRow));
    EXPECT_TRUE(screen->itemView(Tag::ExitButton));
    EXPECT_FALSE(screen->itemView(Tag::DestroyButton));
    // s2 has qev1002 and qev1001, and a plain member gets no add or minus items.
    EXPECT_EQ(screen->memberView()->shownItems().size(), 2); // members only, no actions

    // An empty notice without the right: a toast, no editor.
    EXPECT_EQ(screen->valueLabel(Tag::NoticeRow)->text(), u"未设置"_s);
    screen->contentViewClick(Tag::NoticeRow);
    EXPECT_EQ(top(), screen);
    // Without the notice right, the tap only shows a toast and the screen stays on top.
    EXPECT_TRUE(waitUntil([this] { return toastTexts().contains(u"仅群主/管理员才能修改公告"_s); }));

    // The name row opens the editor, on a real tap.
    QWidget *nameRow = screen->itemView(Tag::NameRow);
    // A real mouse click on the name row opens the editor even for a plain member. Type 0 is the
    // name editor.
    QTest::mouseClick(nameRow, Qt::LeftButton, {}, nameRow->rect().center());
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatNameChangeViewController *>(top()); }));
    auto *editor = qobject_cast<ZantoChatNameChangeViewController *>(top());
    EXPECT_EQ(editor->type(), 0);
    EXPECT_EQ(editor->groupId(), u"s2"_s);
}

TEST_F(ZantoChatSettingTest, GroupSwitchesPinAndMuteThroughThePlatform)
{
    // s1 has 4 unread and the other chat has 2. The session total is set to 6 so that muting s1
    // must bring it down to 2.
    addSession(0);
    ZantoChatListDataPtr row = addRow(u"s1"_s, u"研发群"_s, 4, QDateTime::currentDateTimeUtc(), 1, true);
    // Another conversation's unread messages stay counted.
    addRow(u"qev1002"_s, u"李四"_s, 2, QDateTime::currentDateTimeUtc());
    ZantoSessionDataMng::sharedSessionDataMng()->modifySessionMsgNum(kMe, sessionId(), 6, false);
    ZantoChatSettingViewController *screen = openGroup(u"s1"_s, rightsOf(u"s1"_s));
    ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();

    ZantoPlatform::Switch *pin = screen->switchView(Tag::TopSwitch);
    ASSERT_TRUE(pin);
    EXPECT_FALSE(pin->isOn());
    // The click flips the switch. The case waits for the server's pin state, then checks the body
    // that was sent: chatType 0 for a group, top 1.
    pin->click();
    ASSERT_TRUE(waitUntil([&] { return server->isChatTop(row->chatId); }, 10000));
    QJsonObject body = lastBody(u"/msg/mpMsgTop.htm"_s);
    EXPECT_EQ(body.value(u"chatId"_s).toString(), u"s1"_s);
    EXPECT_EQ(body.value(u"chatType"_s).toInt(-1), 0);
    EXPECT_EQ(body.value(u"top"_s).toInt(-1), 1);
    EXPECT_EQ(body.value(u"userId"_s).toString(), kMe);
    // Pinning sets an order time above zero. Unpinning below sets it back to zero.
    EXPECT_GT(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, row->chatId)->orderTime
                  .toMSecsSinceEpoch(),
              0);
    EXPECT_TRUE(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"s1"_s)->topTime.isValid());
    EXPECT_TRUE(listChanged.contains(QVariant()));

    ZantoPlatform::Switch *mute = screen->switchView(Tag::SilentSwitch);
    mute->click();
    ASSERT_TRUE(waitUntil([&] { return server->isChatSilent(row->chatId); }, 10000));
    body = lastBody(u"/msg/addNotDisturbed.htm"_s);
    EXPECT_EQ(body.value(u"notDisturbed"_s).toInt(-1), 1);
    EXPECT_EQ(body.value(u"chatType"_s).toInt(-1), 0);
    // Muting takes s1's 4 unread out of the session count, 6 − 4 = 2, and posts the session id
    // exactly once.
    EXPECT_EQ(session()->newMsgNum, 2);
    EXPECT_EQ(sessionPosts, QStringList{sessionId()});
    ASSERT_FALSE(chatChanged.isEmpty());
    // Mute changes are announced with noticeType 6.
    EXPECT_EQ(chatChanged.last().value(u"noticeType"_s).toInt(), 6);
    EXPECT_EQ(chatChanged.last().value(u"chatId"_s).toString(), row->chatId);

    // Unmuting counts them again; unpinning stores the zero time.
    mute->click();
    ASSERT_TRUE(waitUntil([&] { return !server->isChatSilent(row->chatId); }, 10000));
    EXPECT_EQ(session()->newMsgNum, 6);
    pin->click();
    ASSERT_TRUE(waitUntil([&] { return !server->isChatTop(row->chatId); }, 10000));
    EXPECT_EQ(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, row->chatId)->orderTime
                  .toMSecsSinceEpoch(),
              0);

    // A rebuild shows the stored states.
    screen->initContentViews(true);
    EXPECT_FALSE(screen->switchView(Tag::TopSwitch)->isOn());
    EXPECT_FALSE(screen->switchView(Tag::SilentSwitch)->isOn());
}

TEST_F(ZantoChatSettingTest, RefusedSwitchGoesBackAndSaysWhy)
{
    // A peer the platform does not know: both switches are refused.
    ZantoChatSettingViewController *screen = openSingle(u"qev9999"_s, u"陌生人"_s);
    ZantoPlatform::Switch *pin = screen->switchView(Tag::TopSwitch);
    // Counting first lets the wait below detect the one new pin request.
    const qsizetype before = requests(u"/msg/mpMsgTop.htm"_s).size();
    pin->click();
    // The switch turns on at once, before the platform answers. The refusal then turns it back off
    // and shows a toast.
    EXPECT_TRUE(pin->isOn());
    ASSERT_TRUE(waitUntil([&] { return requests(u"/msg/mpMsgTop.htm"_s).size() == before + 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !pin->isOn(); }, 10000));
    EXPECT_TRUE(waitUntil([this] { return toastTexts().contains(u"用户不存在"_s); }));
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->isChatTop(screen->chatId()));

    ZantoPlatform::Switch *mute = screen->switchView(Tag::SilentSwitch);
    mute->click();
    ASSERT_TRUE(waitUntil([&] { return !mute->isOn(); }, 10000));
    EXPECT_FALSE(ZantoSocketServer::sharedSocketServer()->isChatSilent(screen->chatId()));
    // A refused switch announces nothing.
    EXPECT_TRUE(chatChanged.isEmpty());
}

TEST_F(ZantoChatSettingTest, SingleChatShowsThePeerAndPinsIt)
{
    ZantoChatSettingViewController *screen = openSingle(u"qev1002"_s, u"李四"_s);
    EXPECT_EQ(screen->title(), u"聊天设置"_s);
    EXPECT_TRUE(screen->itemView(Tag::UserRow));
    // Not offered unless the host allows it (a case below allows it for the
    // rest of the process).
    if (!ZantoSocketServer::sharedSocketServer()->pramaConfig().allowCreatGroupChat)
        EXPECT_FALSE(screen->itemView(Tag::CreateGroupRow));
    EXPECT_FALSE(screen->itemView(Tag::MemberRow));
    EXPECT_FALSE(screen->headView());

    screen->switchView(Tag::TopSwitch)->click();
    ASSERT_TRUE(
        waitUntil([&] { return ZantoSocketServer::sharedSocketServer()->isChatTop(screen->chatId()); }, 10000));
    const QJsonObject body = lastBody(u"/msg/mpMsgTop.htm"_s);
    EXPECT_EQ(body.value(u"chatId"_s).toString(), u"qev1002"_s);
    // chatType 1 for a one-to-one chat, against 0 for a group.
    EXPECT_EQ(body.value(u"chatType"_s).toInt(-1), 1);
    screen->switchView(Tag::TopSwitch)->click();
    ASSERT_TRUE(
        waitUntil([&] { return !ZantoSocketServer::sharedSocketServer()->isChatTop(screen->chatId()); }, 10000));

    // The peer's row: the host shows profiles (inner action 3).
    screen->contentViewClick(Tag::UserRow);
    ASSERT_TRUE(waitUntil([this] { return !hostActions.actions.isEmpty(); }, 10000));
    EXPECT_EQ(hostActions.actions.first().first, 3);
    EXPECT_EQ(hostActions.actions.first().second.value(u"toQevUserId"_s).toString(), u"qev1002"_s);
}

TEST_F(ZantoChatSettingTest, StartGroupChatGoesToTheHostWithItsIds)
{
    // This default config remains in force after the case ends.
    ZantoCustomConfig custom;
    custom.allowCreatGroupChat = true;
    ZantoSocketServer::sharedSocketServer()->setDefaultConfig(custom);
    ZantoChatSettingViewController *screen = openSingle(u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(screen->itemView(Tag::CreateGroupRow));
    screen->contentViewClick(Tag::CreateGroupRow);
    ASSERT_TRUE(waitUntil([this] { return !hostActions.actions.isEmpty(); }, 10000));
    // Action 1 carries both app ids taken from the seed: app1001 for the user and app1002 for the
    // peer.
    EXPECT_EQ(hostActions.actions.first().first, 1);
    EXPECT_EQ(hostActions.actions.first().second,
              (QVariantMap{{u"appUserId"_s, u"app1001"_s}, {u"toAppUserId"_s, u"app1002"_s}}));
}

TEST_F(ZantoChatSettingTest, MemberStripFillsOneLineAndOpensTheMemberScreens)
{
    ZantoChatSettingViewController *screen = openGroup(u"big"_s, rightsOf(u"big"_s));
    // The strip is 30 pixels narrower than the screen. The case expects 20 members plus two
    // actions to fill the line, so it holds columns − 2 members.
    const int columns = ZantoMemberView::columnsForWidth(
        ZantoPlatform::Application::shared()->mainScreenSize().width() - 30);
    const ZantoMemberViewCellDataList items = screen->memberView()->shownItems();
    ASSERT_EQ(items.size(), columns);
    EXPECT_EQ(items.at(columns - 2)->kind, ZantoMemberViewCellData::Kind::AddMember);
    EXPECT_EQ(items.at(columns - 1)->kind, ZantoMemberViewCellData::Kind::MinusMember);
    EXPECT_EQ(items.first()->code, kMe);
    EXPECT_EQ(screen->valueLabel(Tag::MemberRow)->text(), u"20人"_s);
    // Unknown users have no record: no picture, no name.
    EXPECT_TRUE(items.at(1)->url.isEmpty());

    // The minus item opens the member screen in select mode, with the admin flag set.
    screen->memberViewSelectItemItem(items.last());
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatMemberViewController *>(top()); }));
    auto *picker = qobject_cast<ZantoChatMemberViewController *>(top());
    EXPECT_TRUE(picker->isSelectUser());
    EXPECT_TRUE(picker->isSelfAdmin());
    EXPECT_EQ(picker->groupId(), u"big"_s);
    hostNav->popViewController(false);
    waitUntil([this, screen] { return top() == screen; });

    // A member item opens the member screen without select mode.
    screen->memberViewSelectItemItem(items.first());
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatMemberViewController *>(top()); }));
    EXPECT_FALSE(qobject_cast<ZantoChatMemberViewController *>(top())->isSelectUser());
    hostNav->popViewController(false);
    waitUntil([this, screen] { return top() == screen; });

    // Adding members is the host's: the ids of the user and of the group.
    screen->memberViewSelectItemItem(items.at(columns - 2));
    ASSERT_TRUE(waitUntil([this] { return !hostActions.actions.isEmpty(); }, 10000));
    EXPECT_EQ(hostActions.actions.first().first, 2);
    EXPECT_EQ(hostActions.actions.first().second,
              (QVariantMap{{u"groupId"_s, u"big"_s},
                           {u"appUserId"_s, u"app1001"_s},
                           {u"apGroupId"_s, u"ap-big"_s},
                           {u"apGroupType"_s, 3}}));
}

// The "聊天记录" row of both screens opens the server-side history of this
// chat when it is clicked.
TEST_F(ZantoChatSettingTest, HistoryRowClickedOpensTheServerHistory)
{
    // Returns false if the row is missing. Otherwise it scrolls the row into view and clicks
    // through the window handle, so the click is delivered by hit-testing at the row's centre.
    const auto clickRow = [this](ZantoChatSettingViewController *screen) {
        QWidget *row = screen->itemView(Tag::HistoryRow);
        if (!row)
            return false;
        EXPECT_TRUE(row->findChildren<ZantoPlatform::Label *>().size() >= 1);
        bool titled = false;
        for (ZantoPlatform::Label *label : row->findChildren<ZantoPlatform::Label *>())
            titled = titled || label->text() == u"聊天记录"_s;
        EXPECT_TRUE(titled);
        screen->scrollView()->scrollRectToVisible(QRectF(row->mapTo(screen->scrollView()->contentView(), QPoint()),
                                                         QSizeF(row->size())));
        QCoreApplication::processEvents();
        const QPoint at = row->mapTo(window.get(), row->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        return true;
    };

    ZantoChatSettingViewController *screen = openSingle(u"qev1002"_s, u"李四"_s);
    ASSERT_TRUE(clickRow(screen));
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatHistoryViewController *>(top()); }));
    auto *history = qobject_cast<ZantoChatHistoryViewController *>(top());
    EXPECT_EQ(history->tagCode(), screen->tagCode());
    EXPECT_EQ(history->toQevUserId(), u"qev1002"_s);
    EXPECT_EQ(history->toQevUserNickname(), u"李四"_s);
    hostNav->popToRootViewController(false);
    waitUntil([this] { return !hostNav->isTransitioning(); });

    // Whatever the user's rights in the group.
    screen = openGroup(u"s2"_s, ZantoGroupAuthConfig{}, false);
    ASSERT_TRUE(clickRow(screen));
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatHistoryViewController *>(top()); }));
    history = qobject_cast<ZantoChatHistoryViewController *>(top());
    EXPECT_EQ(history->tagCode(), u"groupChat"_s);
    EXPECT_EQ(history->groupId(), u"s2"_s);
}

TEST_F(ZantoChatSettingTest, LogRowToggledByTheHeaderGestureAndRemembered)
{
    ZantoChatSettingViewController *screen = openGroup(u"s1"_s, rightsOf(u"s1"_s), false);
    EXPECT_FALSE(screen->itemView(Tag::LogRow));
    QWidget *head = screen->headView();
    // A plain triple click does nothing; with Shift (the second finger) it does.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(head, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(screen->showLogController());
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(head, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
    ASSERT_TRUE(screen->showLogController());
    EXPECT_TRUE(screen->itemView(Tag::LogRow));
    // The choice is saved in the config, so later screens and later cases read it.
    EXPECT_TRUE(ZantoValueCoerce::toBool(ZantoConfigUtil::getValue(ZANTO_CONFIG_SHOW_LOG)));
    screen->contentViewClick(Tag::LogRow);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoLogsViewController *>(top()); }));
    // The logs screen opened from this row has isCheckAll set.
    EXPECT_TRUE(qobject_cast<ZantoLogsViewController *>(top())->isCheckAll());

    // A new screen reads it.
    hostNav->popToRootViewController(false);
    waitUntil([this] { return !hostNav->isTransitioning(); });
    screen = openGroup(u"s1"_s, rightsOf(u"s1"_s), false);
    EXPECT_TRUE(screen->itemView(Tag::LogRow));
    // A single headViewTap hides the row again and clears the saved value.
    screen->headViewTap();
    EXPECT_FALSE(screen->itemView(Tag::LogRow));
    EXPECT_FALSE(ZantoValueCoerce::toBool(ZantoConfigUtil::getValue(ZANTO_CONFIG_SHOW_LOG)));
}

TEST_F(ZantoChatSettingTest, QuitLeavesNoTraceAndKeepsMutedCountsOut)
{
    struct Case
    {
        const char *group;
        bool muted;
        qint64 expectedSession;
    };
    // The list under the settings counts 3 of the group (unless muted) and 2
    // of another chat; after the quit only those 2 are left.
    const Case cases[] = {{"q1", false, 2}, {"q2", true, 2}};
    // The other chat's 2 unread messages are seeded once, before both cases, and are 60 seconds
    // older.
    addSession(0);
    addRow(u"qev1002"_s, u"李四"_s, 2, QDateTime::currentDateTimeUtc().addSecs(-60));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        const QString gid = QString::fromLatin1(c.group);
        ZantoChatListDataPtr row = addRow(gid, u"退出群"_s, 3, QDateTime::currentDateTimeUtc(), 1, true);
        ZantoSocketServer *server = ZantoSocketServer::sharedSocketServer();
        // Muted and pinned on the server, so the quit must clear both states.
        server->setChatSilent(row->chatId, c.muted);
        server->setChatTopTime(row->chatId, QDateTime::currentDateTimeUtc());
        // One stored message gives the quit something to delete.
        auto message = std::make_shared<ZantoMessageData>();
        message->msgId = u"m-"_s + gid;
        message->chatId = row->chatId;
        message->userId = kMe;
        message->sendTime = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(message));
        const auto stored = [&] {
            return ZantoMessageDataMng::shareMessageDataMng()
                ->getAllChatMessageByChatId(row->chatId, QDateTime(), -1, 0, 0)
                .value_or(ZantoMessageDataList())
                .size();
        };
        ASSERT_EQ(stored(), 1);

        // A list under the conversation: back goes there.
        auto *list = ViewController::make<ZantoChatListViewController>().release();
        push(list);
        // 2 + 3 = 5 when unmuted; when muted, only the other chat's 2 count. After q1's quit its
        // row is gone, so q2 starts from the same 2.
        EXPECT_EQ(session()->newMsgNum, c.muted ? 2 : 5);
        ZantoChatSettingViewController *screen = openGroup(gid, rightsOf(gid));
        ASSERT_TRUE(ZantoConfigUtil::getGroupAuth(gid).size() > 0);
        // Cleared so that only the quit's own posts are checked.
        listChanged.clear();
        sessionPosts.clear();

        screen->buttonClick(Tag::ExitButton);
        ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
        ZantoPlatform::AlertController *alert = ZantoPlatform::AlertController::visibleAlerts().first();
        EXPECT_EQ(alert->message(), u"退出后将不会再接收此群聊消息"_s);
        EXPECT_EQ(alert->buttonTitles(), (QStringList{u"退出"_s, u"取消"_s}));
        alert->tapButton(u"退出"_s);
        ASSERT_TRUE(waitUntil([&] { return top() == list; }, 10000));

        const QJsonObject body = lastBody(u"/msg/quitQevGroup.htm"_s);
        EXPECT_EQ(body.value(u"groupId"_s).toString(), gid);
        EXPECT_EQ(body.value(u"userId"_s).toString(), kMe);
        EXPECT_TRUE(body.contains(u"userName"_s));
        EXPECT_FALSE(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, row->chatId));
        EXPECT_EQ(stored(), 0);
        EXPECT_TRUE(ZantoConfigUtil::getGroupInfo(gid).isEmpty());
        EXPECT_TRUE(ZantoConfigUtil::getGroupAuth(gid).isEmpty());
        EXPECT_TRUE(ZantoConfigUtil::getGroupMember(gid).isEmpty());
        EXPECT_FALSE(server->isChatSilent(row->chatId));
        EXPECT_FALSE(server->isChatTop(row->chatId));
        EXPECT_EQ(session()->newMsgNum, c.expectedSession);
        // A session post is made only when the group's unread were counted, meaning the group was
        // unmuted.
        EXPECT_EQ(sessionPosts.isEmpty(), c.muted);
        EXPECT_TRUE(listChanged.contains(QVariantMap{{u"noticeType"_s, 2}}));
        // The platform no longer counts the user in.
        EXPECT_FALSE(rightsOf(gid).isGroupMember);

        hostNav->popToRootViewController(false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

TEST_F(ZantoChatSettingTest, OwnerDismissesAndWithoutAListGoesBelowTheConversation)
{
    ZantoChatListDataPtr row = addRow(u"d1"_s, u"解散群"_s, 0, QDateTime::currentDateTimeUtc(), 1, true);
    // Opened from the host's own navigation: host, conversation, settings.
    auto *chat = ViewController::make<ZantoChatViewController>().release();
    chat->setTagCode(u"groupChat"_s);
    chat->setGroupId(u"d1"_s);
    chat->setCustomBackType(1);
    push(chat);
    ZantoChatSettingViewController *screen = openGroup(u"d1"_s, rightsOf(u"d1"_s));
    ASSERT_TRUE(screen->itemView(Tag::DestroyButton));

    screen->buttonClick(Tag::DestroyButton);
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    ZantoPlatform::AlertController *alert = ZantoPlatform::AlertController::visibleAlerts().first();
    EXPECT_EQ(alert->title(), u"解散群聊"_s);
    // "取消" leaves everything.
    alert->tapButton(u"取消"_s);
    // Always waits the full 100 ms before checking that no dismiss request was sent.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(requests(u"/msg/dismissQevGroup.htm"_s).isEmpty()); // only this case dismisses

    screen->buttonClick(Tag::DestroyButton);
    ZantoPlatform::AlertController::visibleAlerts().first()->tapButton(u"解散"_s);
    // With no list in the stack, dismissing pops to the host's screen, below the conversation.
    ASSERT_TRUE(waitUntil([&] { return top() == host; }, 10000));
    EXPECT_EQ(lastBody(u"/msg/dismissQevGroup.htm"_s),
              (QJsonObject{{u"userId"_s, kMe}, {u"groupId"_s, u"d1"_s}}));
    EXPECT_FALSE(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, row->chatId));
    EXPECT_TRUE(listChanged.contains(QVariantMap{{u"noticeType"_s, 2}}));
}

TEST_F(ZantoChatSettingTest, OwnerIsAskedToTransferBeforeQuitting)
{
    ZantoGroupAuthConfig auth = rightsOf(u"s1"_s);
    // With exit enabled, the owner gets the transfer prompt instead of the quit alert.
    auth.enableGroupExit = true; // as a platform that lets owners leave would answer
    ZantoChatSettingViewController *screen = openGroup(u"s1"_s, auth);
    ASSERT_TRUE(screen->isSelfAdmin());
    const qsizetype quits = requests(u"/msg/quitQevGroup.htm"_s).size();
    screen->buttonClick(Tag::ExitButton);
    ASSERT_EQ(ZantoPlatform::AlertController::visibleAlerts().size(), 1);
    ZantoPlatform::AlertController *alert = ZantoPlatform::AlertController::visibleAlerts().first();
    EXPECT_EQ(alert->message(), u"请先转让群主后再退出"_s);
    alert->tapButton(u"转让群主"_s);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatMemberViewController *>(top()); }));
    auto *picker = qobject_cast<ZantoChatMemberViewController *>(top());
    // Transfer uses fromType 3 without select mode, and no quit request is made.
    EXPECT_EQ(picker->fromType(), 3);
    EXPECT_FALSE(picker->isSelectUser());
    EXPECT_EQ(requests(u"/msg/quitQevGroup.htm"_s).size(), quits);
}

TEST_F(ZantoChatSettingTest, EditorResultsAreStoredAndAnnounced)
{
    ZantoChatListDataPtr row = addRow(u"s1"_s, u"研发群"_s, 0, QDateTime::currentDateTimeUtc(), 1, true);
    ZantoChatSettingViewController *screen = openGroup(u"s1"_s, rightsOf(u"s1"_s), false);
    chatChanged.clear();
    listChanged.clear();

    // Calls the editor's result directly. The name reaches the group store, the chat title and the
    // header, and the notification carries noticeType 4 with needNotice true.
    screen->groupNameChanged(u"新名字"_s, {{u"msgId"_s, u"m1"_s}, {u"sendTime"_s, 1700000000000LL}});
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"s1"_s)->name, u"新名字"_s);
    EXPECT_EQ(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, row->chatId)->chatTitle, u"新名字"_s);
    EXPECT_EQ(screen->headNameLabel()->text(), u"新名字"_s);
    ASSERT_EQ(chatChanged.size(), 1);
    EXPECT_EQ(chatChanged.first(), (QVariantMap{{u"noticeType"_s, 4},
                                                {u"groupId"_s, u"s1"_s},
                                                {u"groupName"_s, u"新名字"_s},
                                                {u"msgId"_s, u"m1"_s},
                                                {u"sendTime"_s, 1700000000000LL},
                                                {u"needNotice"_s, true}}));
    EXPECT_TRUE(listChanged.contains(QVariant()));

    // A notice change is announced with noticeType 8 and the text in announce.
    screen->groupNoticeChanged(u"新公告"_s, {{u"msgId"_s, u"m2"_s}, {u"sendTime"_s, 1700000000001LL}});
    EXPECT_EQ(screen->valueLabel(Tag::NoticeRow)->text(), u"新公告"_s);
    ASSERT_EQ(chatChanged.size(), 2);
    EXPECT_EQ(chatChanged.last().value(u"noticeType"_s).toInt(), 8);
    EXPECT_EQ(chatChanged.last().value(u"announce"_s).toString(), u"新公告"_s);

    // An emptied notice is stored and announced to nobody.
    screen->groupNoticeChanged(QString(), {});
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"s1"_s)->brief, QString());
    EXPECT_EQ(screen->valueLabel(Tag::NoticeRow)->text(), u"未设置"_s);
    EXPECT_EQ(chatChanged.size(), 2);
}

TEST_F(ZantoChatSettingTest, NameAndNoticeEditedThroughThePlatform)
{
    ZantoChatListDataPtr row = addRow(u"r1"_s, u"改名群"_s, 0, QDateTime::currentDateTimeUtc(), 1, true);
    ZantoChatSettingViewController *screen = openGroup(u"r1"_s, rightsOf(u"r1"_s), false);
    chatChanged.clear();

    // The full path through the editor and the platform. The msgId in the notification comes from
    // the platform's answer.
    screen->contentViewClick(Tag::NameRow);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatNameChangeViewController *>(top()); }));
    auto *editor = qobject_cast<ZantoChatNameChangeViewController *>(top());
    editor->nameTextField()->setText(u"新的群名"_s);
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([this, screen] { return top() == screen; }, 10000));
    EXPECT_EQ(screen->valueLabel(Tag::NameRow)->text(), u"新的群名"_s);
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"r1"_s)->name, u"新的群名"_s);
    EXPECT_EQ(ZantoChatListDataMng::sharedChatListDataMng()->getChatList(kMe, row->chatId)->chatTitle,
              u"新的群名"_s);
    ASSERT_EQ(chatChanged.size(), 1);
    EXPECT_EQ(chatChanged.first().value(u"noticeType"_s).toInt(), 4);
    EXPECT_FALSE(chatChanged.first().value(u"msgId"_s).toString().isEmpty());

    screen->contentViewClick(Tag::NoticeRow);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatNameChangeViewController *>(top()); }));
    editor = qobject_cast<ZantoChatNameChangeViewController *>(top());
    EXPECT_EQ(editor->type(), 1);
    editor->briefTextView()->setText(u"周五开会"_s);
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([this, screen] { return top() == screen; }, 10000));
    EXPECT_EQ(screen->valueLabel(Tag::NoticeRow)->text(), u"周五开会"_s);
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, u"r1"_s)->brief, u"周五开会"_s);
    ASSERT_EQ(chatChanged.size(), 2);
    EXPECT_EQ(chatChanged.last().value(u"noticeType"_s).toInt(), 8);
    EXPECT_EQ(chatChanged.last().value(u"announce"_s).toString(), u"周五开会"_s);
}

TEST_F(ZantoChatSettingTest, GroupNoticesOfOtherGroupsAreIgnored)
{
    ZantoChatSettingViewController *screen = openGroup(u"s1"_s, rightsOf(u"s1"_s), false);
    const int builds = screen->buildCount();
    ZantoGroupAuthConfig none;
    // Rights for another group change nothing, and the build count is unchanged.
    ZantoCommonUtil::postNotificationName(ZantoGroupAuthChangedNotification,
                                          QVariantMap{{u"groupId"_s, u"s2"_s}, {u"groupAuth"_s, QVariant::fromValue(none)}});
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_TRUE(screen->itemView(Tag::DestroyButton));

    // The screen's own group rebuilds it once, and the empty rights remove the destroy and manager
    // rows.
    ZantoCommonUtil::postNotificationName(ZantoGroupAuthChangedNotification,
                                          QVariantMap{{u"groupId"_s, u"s1"_s}, {u"groupAuth"_s, QVariant::fromValue(none)}});
    EXPECT_EQ(screen->buildCount(), builds + 1);
    EXPECT_FALSE(screen->itemView(Tag::DestroyButton));
    EXPECT_FALSE(screen->itemView(Tag::ManagerRow));
}

TEST_F(ZantoChatSettingTest, ConversationButtonOpensItsSettings)
{
    auto *chat = ViewController::make<ZantoChatViewController>().release();
    chat->setTagCode(u"qevSingleChat"_s);
    chat->setToQevUserId(u"qev1002"_s);
    chat->setToNickName(u"李四"_s);
    chat->setLogoUrl(u"http://127.0.0.1:9/a.png"_s);
    push(chat);
    // The settings screen receives the conversation's chat id, peer, nickname and logo.
    chat->setButtonClick(nullptr);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatSettingViewController *>(top()); }));
    auto *settings = qobject_cast<ZantoChatSettingViewController *>(top());
    EXPECT_FALSE(settings->isGroup());
    EXPECT_EQ(settings->chatId(), chat->chatId());
    EXPECT_EQ(settings->toQevUserId(), u"qev1002"_s);
    EXPECT_EQ(settings->toQevUserNickname(), u"李四"_s);
    EXPECT_EQ(settings->toQevUserLogo(), u"http://127.0.0.1:9/a.png"_s);
}

TEST_F(ZantoChatSettingTest, BackFromAConversationWithoutAListShowsTheList)
{
    addSession(0);
    ZantoChatListDataPtr row = addRow(u"qev1002"_s, u"李四"_s, 0, QDateTime::currentDateTimeUtc());
    auto *chat = ViewController::make<ZantoChatViewController>().release();
    chat->setTagCode(u"qevSingleChat"_s);
    chat->setToQevUserId(u"qev1002"_s);
    chat->setToNickName(u"李四"_s);
    push(chat);
    ASSERT_EQ(chat->chatId(), row->chatId);
    // Without a list below it, going back from the conversation pushes a list with sessionType 5
    // that is not presented.
    chat->baseBackButtonClick(nullptr);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatListViewController *>(top()); }));
    auto *list = qobject_cast<ZantoChatListViewController *>(top());
    EXPECT_EQ(list->sessionTitle(), u"消息"_s);
    EXPECT_EQ(list->sessionType(), 5);
    EXPECT_FALSE(list->isPresent());
}

TEST_F(ZantoChatSettingTest, LongValuesAreElidedAtTheEndWithinTheirRows)
{
    ZantoChatSettingViewController *screen = openGroup(u"l1"_s, rightsOf(u"l1"_s));
    struct Case
    {
        ZantoPlatform::Label *label;
        QString full;
    };
    const Case cases[] = {{screen->valueLabel(Tag::NameRow), kLongName},
                          {screen->valueLabel(Tag::NoticeRow), kLongNotice},
                          {screen->headNameLabel(), kLongName}};
    for (const Case &c : cases) {
        ASSERT_TRUE(c.label);
        const QString shown = c.label->text();
        // Each long text ends with the ellipsis, and the rest is a prefix of the full text.
        EXPECT_TRUE(shown.endsWith(u"\u2026"_s)) << shown.toStdString();
        EXPECT_TRUE(c.full.startsWith(shown.chopped(1))) << shown.toStdString();
        // Drawn whole: nothing is cut at the left of a right-aligned row.
        EXPECT_LE(QFontMetricsF(c.label->font()).horizontalAdvance(shown), c.label->width());
    }
    EXPECT_TRUE(screen->valueLabel(Tag::NameRow)->alignment() & Qt::AlignRight);
}

TEST_F(ZantoChatSettingTest, RemovingMembersThroughTheMinusPickerShowsTheNewCount)
{
    // Logging in first makes the member operations carry the own nickname.
    loginWithoutSocket();
    ZantoChatSettingViewController *screen = openGroup(u"m1"_s, rightsOf(u"m1"_s));
    EXPECT_EQ(screen->valueLabel(Tag::MemberRow)->text(), u"3人"_s);
    const ZantoMemberViewCellDataList items = screen->memberView()->shownItems();
    ASSERT_EQ(items.last()->kind, ZantoMemberViewCellData::Kind::MinusMember);
    screen->memberViewSelectItemItem(items.last());
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatMemberViewController *>(top()); }));
    auto *picker = qobject_cast<ZantoChatMemberViewController *>(top());
    ASSERT_TRUE(waitUntil([picker] { return !picker->indexTitles().isEmpty(); }, 10000));
    ASSERT_TRUE(tapMember(picker, u"qev1003"_s));
    // The count drops from 3 to 2 only after the platform answers and the picker closes.
    picker->completeButtonClick();

    // The picker closes on the platform's answer; the settings count again.
    ASSERT_TRUE(waitUntil([this, screen] { return top() == screen && !hostNav->isTransitioning(); }, 10000));
    EXPECT_TRUE(waitUntil([screen] { return screen->valueLabel(Tag::MemberRow)->text() == u"2人"_s; }, 10000))
        << screen->valueLabel(Tag::MemberRow)->text().toStdString();
    QStringList shown;
    for (const ZantoMemberViewCellDataPtr &item : screen->memberView()->shownItems())
        shown << item->code;
    EXPECT_FALSE(shown.contains(u"qev1003"_s));
    EXPECT_TRUE(shown.contains(u"qev1002"_s));
}

TEST_F(ZantoChatSettingTest, TransferFromTheQuitAlertDropsTheOwnerFlag)
{
    loginWithoutSocket();
    ZantoGroupAuthConfig auth = rightsOf(u"t1"_s);
    auth.enableGroupExit = true;
    ZantoChatSettingViewController *screen = openGroup(u"t1"_s, auth);
    ASSERT_TRUE(screen->isSelfAdmin());
    screen->buttonClick(Tag::ExitButton);
    ZantoPlatform::AlertController *alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), u"请先转让群主后再退出"_s);
    alert->tapButton(u"转让群主"_s);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatMemberViewController *>(top()); }));
    auto *picker = qobject_cast<ZantoChatMemberViewController *>(top());
    ASSERT_TRUE(waitUntil([picker] { return !picker->indexTitles().isEmpty(); }, 10000));
    // Tapping a member in transfer mode shows a confirmation alert instead of selecting.
    ASSERT_TRUE(tapMember(picker, u"qev1002"_s));
    alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), u"确定将群主转让给:"_s);
    alert->tapButton(u"确定"_s);

    // Back on the settings the user is no longer the owner: quitting asks
    // only whether to quit.
    ASSERT_TRUE(waitUntil([this, screen] { return top() == screen && !hostNav->isTransitioning(); }, 10000));
    // The owner flag is cleared asynchronously, so the case waits before quitting again.
    ASSERT_TRUE(waitUntil([screen] { return !screen->isSelfAdmin(); }, 10000));
    screen->buttonClick(Tag::ExitButton);
    alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), u"退出后将不会再接收此群聊消息"_s);
    // Cancelling leaves t1 with the user still in it.
    alert->tapButton(u"取消"_s);
}

// Over the host's own screen, a double click on the settings' back arrow
// goes back to the conversation, not on to the host's screen.
TEST_F(ZantoChatSettingTest, ADoubleClickOnTheBackArrowStopsAtTheConversation)
{
    window->resize(375, 667);
    auto *chat = ViewController::make<ZantoChatViewController>().release();
    chat->setTagCode(u"qevSingleChat"_s);
    chat->setToQevUserId(u"qev1002"_s);
    chat->setToNickName(u"李四"_s);
    push(chat);
    chat->setButtonClick(nullptr);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ZantoChatSettingViewController *>(top()) && !hostNav->isTransitioning(); }));
    ZantoPlatform::BarButtonItem *back = top()->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(back && back->customView());
    QWidget *button = back->customView();
    ASSERT_TRUE(waitUntil([button] { return button->isVisible(); }));

    // The second click must not pop past the conversation. The stack ends as host and
    // conversation, two screens.
    UiTest::doubleTap(button);
    ASSERT_TRUE(waitUntil([this] { return !hostNav->isTransitioning(); }));
    EXPECT_EQ(top(), chat);
    EXPECT_EQ(hostNav->viewControllers().size(), 2);
}
