// The log viewer (the file list, its edit mode with a selection, one file's
// text with a found match), a notice channel's assistant list with text,
// clickable and payment notices, and its tag filter menu, a platform user's
// profile and the server-side history of a single and a group conversation
// (both from the local platform's seed).
#include "ScreenCatalog.h"
#include "support/LocalPlatform.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/ZantoMessageDataMng.h"
#include "Databases/ZantoMessageTagDataMng.h"
#include "Databases/ZantoTagChannelDataMng.h"
#include "Databases/ZantoTagDataMng.h"
#include "Routes/ZantoPageRouter.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Pages/ZantoChatHistoryViewController.h"
#include "Pages/ZantoMsgDetailViewController.h"
#include "Pages/ZantoQEVUserInfoViewController.h"
#include "Platform/Reachability.h"
#include "Pages/ZantoLogDetailViewController.h"
#include "Pages/ZantoLogsViewController.h"
#include "Core/ZantoParamConfig.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/ZantoBaseNavigationController.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the path by hand from logDirectory() plus the name, so the directory must already exist.
// A file that fails to open is skipped without any error, and the scene then simply has one file
// fewer.
void writeLog(const QString &name, const QString &text)
{
    QFile file(ZantoLogsViewController::logDirectory() + u'/' + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

// Builds 12 entries whose minutes run from 48 to 59, padded to two digits. The five lines are used
// in turn (i % 5), so i = 0 gives minute 48 with the first line, and i = 5 gives minute 53 with
// the first line again.
QString sampleLog()
{
    QString text;
    const QStringList lines{
        u"ZantoSocketServer::loginToSocketServer[212]\r[DEBUG] login qevUserId=qev1001"_s,
        u"ZantoHttpUtil::post[88]\r[DEBUG] /msg/getMpMessage.htm answered success=1"_s,
        u"ZantoChatViewController::sendMessage[431]\r[DEBUG] send singleChat to qev1002"_s,
        u"ZantoSocketClient::onDisconnected[97]\r[WARN] Socket closed, retry in 2 s"_s,
        u"ZantoChatListViewController::loadLocalData[301]\r[DEBUG] 20 rows"_s,
    };
    // Appended as the sink does, oldest first; the screen shows it newest first.
    for (int i = 0; i < 12; ++i)
        text += u"【10时%1分05秒】\r"_s.arg(48 + i, 2, 10, QChar(u'0')) + lines.at(i % lines.size()) + u"\r\r"_s;
    // Each entry is the time stamp, a lone \r, the line and then \r\r. That empty field is what
    // separates one entry from the next.
    return text;
}

// The caller's unique_ptr is what keeps the window alive, so the window lasts only as long as that
// variable's scope. The root controller is wrapped in a ZantoBaseNavigationController so the
// screen gets a navigation bar.
std::unique_ptr<ZantoPlatform::Window> showInNavigation(ZantoPlatform::ViewController *root)
{
    auto window = std::make_unique<ZantoPlatform::Window>();
    window->setRootViewController(new ZantoBaseNavigationController(root));
    window->makeKeyAndVisible();
    return window;
}

void logScenes(ScreenShooter &shooter)
{
    // The data root is set before writeLog runs, so the log files land in an empty directory of
    // this scene's own. No earlier run's files can show up in the list.
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoLogTesting::clearBuffer();
    writeLog(u"exception.txt"_s, u"【09时00分00秒】\rno crash recorded\r\r"_s);
    // Counts down from 14 to 8. With exception.txt this gives eight files in all.
    for (int day = 14; day >= 8; --day)
        writeLog(u"2026年12月%1日.txt"_s.arg(day, 2, 10, QChar(u'0')), sampleLog());

    // release() gives up the unique_ptr; from here the controller is reached only through the
    // navigation stack built in showInNavigation.
    auto *list = ZantoPlatform::ViewController::make<ZantoLogsViewController>().release();
    list->setIsCheckAll(true);
    list->setIsPresent(true);
    auto window = showInNavigation(list);
    shooter.settle(100);
    shooter.capture(u"logs"_s, window.get());

    // Edit mode comes first so the selection marks have somewhere to show. The reload is needed so
    // the table redraws rows 1 and 3 as selected.
    list->editLogs();
    list->selectRow(1, true);
    list->selectRow(3, true);
    list->tableView()->reloadData();
    shooter.settle(50);
    shooter.capture(u"logs-edit"_s, window.get());

    auto *detail = ZantoPlatform::ViewController::make<ZantoLogDetailViewController>().release();
    // value(1) is the second entry of the list as the controller sorted it. If the list held fewer
    // than two entries, this would be an empty path rather than a crash.
    detail->setLogPath(list->resultList().value(1));
    list->navigationController()->pushViewController(detail, false);
    shooter.settle(100);
    // The search is pressed twice, with a settle between the presses. The capture shows the state
    // after the second press.
    detail->searchField()->setText(u"socket"_s);
    detail->searchButtonClick();
    shooter.settle(50);
    detail->searchButtonClick();
    shooter.settle(50);
    shooter.capture(u"log-search"_s, window.get());
}

const QString kMe = u"qev1001"_s;
constexpr qint64 kChannel = 30;

// Each notice is stored twice over: once as a message row carrying its tags as a compact JSON
// array, and once as one message-tag row per tag. So n5, with two tags, is found under both. For
// example, ageSecs = 3 * 86400 dates n1 three days back.
void addNotice(const QString &id, qint64 ageSecs, const QStringList &tags, const QJsonObject &body)
{
    auto m = std::make_shared<ZantoMessageData>();
    m->userId = kMe;
    m->userType = 1;
    m->msgId = id;
    m->externalMsgId = id;
    m->sendTime = QDateTime::currentDateTime().addSecs(-ageSecs);
    m->extJson = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    m->tagList = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
    m->status = 1;
    ZantoMessageDataMng::shareMessageDataMng()->updateMessageTable(m);
    for (const QString &tag : tags)
        ZantoMessageTagDataMng::shareMessageTagDataMng()->updateMessageTagTable({kMe, tag, id});
}

void assistantScenes(ScreenShooter &shooter)
{
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    // Connections are reset before the user is set and before shareDatabaseUtil runs. This makes
    // the database open under the fresh root for kMe, not on a file left from the log scenes.
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(kMe);
    ZantoDatabaseUtil::shareDatabaseUtil();
    // Four tags are bound to channel 30, but the tag table below names only three of them; scyjf
    // has no display name there.
    for (const QString &tag : {u"xytz"_s, u"hfcz"_s, u"msgNotice"_s, u"scyjf"_s})
        ZantoTagChannelDataMng::shareTagChannelDataMng()->updateTagChannelTable({kMe, tag, kChannel});
    ZantoTagDataMng::shareTagDataMng()->updateTagTableList(
        {{u"xytz"_s, u"校园通知"_s, 1}, {u"hfcz"_s, u"话费充值"_s, 2}, {u"msgNotice"_s, u"消息提醒"_s, 3}});

    // extra is taken by value, so each call starts from its own copy. The title, detail and click
    // keys are written last, so they overwrite any keys of the same name in extra.
    const auto text = [](const QString &title, const QString &detail, bool click, QJsonObject extra = {}) {
        extra.insert(u"title"_s, title);
        extra.insert(u"detail"_s, detail);
        extra.insert(u"click"_s, click);
        return extra;
    };
    // The ages run from three days (n1) down to two minutes (n5). This gives the list a clear
    // order by sendTime.
    addNotice(u"n1"_s, 3 * 86400, { u"xytz"_s },
        text(u"期末考试安排"_s, u"请各位同学于下周一上午八点到教学楼参加考试。"_s, false));
    addNotice(u"n2"_s, 2 * 86400, {u"hfcz"_s},
              text(u"话费充值"_s, u"充值成功"_s, true, {{u"cash"_s, 50}, {u"tradeNo"_s, u"T100"_s}}));
    addNotice(u"n3"_s, 86400, {u"scyjf"_s}, text(u"食堂消费"_s, u"午餐"_s, true, {{u"cash"_s, -12.5}}));
    addNotice(u"n4"_s, 3600, { u"msgNotice"_s },
        text(u"<b>系统提醒</b>"_s,
            u"这是一条很长的提醒内容，用来看两行截断是否正确：明天下午两点全体教职工在三楼会议室开会，请准时参加，不得缺席。"_s,
            true, { { u"linkUrl"_s, u"https://example.org/notice"_s } }));
    addNotice(u"n5"_s, 120, { u"xytz"_s, u"msgNotice"_s },
        text(u"校园通知：运动会"_s, u"本周五举行秋季运动会，请同学们做好准备。"_s, true,
            { { u"linkUrl"_s, u"https://example.org/sports"_s } }));

    // The channel id must match kChannel so the controller finds the tag rows set up above.
    auto *list = ZantoPlatform::ViewController::make<ZantoMsgDetailViewController>().release();
    list->setMsgTypeTitle(u"校园通知"_s);
    list->setChannelId(kChannel);
    list->setSessionType(3);
    list->setIsPresent(true);
    auto window = showInNavigation(list);
    shooter.settle(150);
    shooter.capture(u"assistant"_s, window.get());

    // The quick menu is hidden again and left to settle before the next scene. Otherwise it could
    // still be open under the empty channel's window.
    list->showQuickMenu();
    shooter.settle(50);
    shooter.capture(u"assistant-filter"_s, window.get());
    list->hideQuickMenu();
    shooter.settle(20);

    // A channel without notices: the start-up defaults' empty picture and text.
    zantoWidgetSetParamConfigForTesting(ZantoParamConfig::startupConfig(
        QString(), ZantoPlatform::BundleImage::named(ZantoParamConfig::defaultEmptyImageName())));
    // Channel 99 has no tags bound to it, so its list is empty and the start-up config's picture
    // and text are shown.
    auto *empty = ZantoPlatform::ViewController::make<ZantoMsgDetailViewController>().release();
    empty->setMsgTypeTitle(u"空频道"_s);
    empty->setChannelId(99);
    empty->setSessionType(6);
    empty->setIsPresent(true);
    auto emptyWindow = showInNavigation(empty);
    shooter.settle(100);
    shooter.capture(u"assistant-empty"_s, emptyWindow.get());
    // Clearing the override keeps the empty-state config out of every later scene in the run.
    zantoWidgetSetParamConfigForTesting(std::nullopt);
}

void platformScenes(ScreenShooter &shooter)
{
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoDatabaseUtil::resetConnections();
    ZantoRuntimeState::setQevUserId(kMe);
    // Networking is enabled and reachability forced on. Together with the config below, this sends
    // the controllers' requests to the local platform's httpBase instead of being cut off as
    // offline.
    ZantoRuntimeState::setNetworkEnabled(true);
    ZantoPlatform::Reachability::setForcedReachable(true);
    ZantoDatabaseUtil::shareDatabaseUtil();
    ZantoPageRouter::install();
    // The config is static because the provider lambda captures nothing and returns its address.
    // The address must stay valid until the provider is cleared at the end of this function.
    static ZantoParamConfig config;
    config.qevOpenAPIDomain = shooter.platform().httpBase();
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([] { return &config; });

    {
        auto *profile = ZantoPlatform::ViewController::make<ZantoQEVUserInfoViewController>().release();
        profile->setQevUserId(u"qev1002"_s);
        profile->setName(u"李四"_s);
        profile->setIsPresent(true);
        auto window = showInNavigation(profile);
        // The chat button exists only once the profile's data has come in. Waiting for it keeps
        // the capture from showing a half-loaded page.
        shooter.waitUntil([profile] { return profile->chatButton() != nullptr; });
        shooter.settle(100);
        shooter.capture(u"profile"_s, window.get());
    }
    {
        // In a group, without a role table: no button.
        auto *profile = ZantoPlatform::ViewController::make<ZantoQEVUserInfoViewController>().release();
        profile->setGroupId(u"g2001"_s);
        profile->setQevUserId(u"qev1003"_s);
        profile->setName(u"王五"_s);
        profile->setIsPresent(true);
        auto window = showInNavigation(profile);
        // The wait ends as soon as the answer is known, whether it allows single chat or not. The
        // group profile is expected to show no button.
        shooter.waitUntil([profile] { return profile->singleChatAllowed().has_value(); });
        shooter.settle(100);
        shooter.capture(u"profile-group"_s, window.get());
    }
    {
        auto *history = ZantoPlatform::ViewController::make<ZantoChatHistoryViewController>().release();
        history->setTagCode(u"qevSingleChat"_s);
        history->setToQevUserId(u"qev1002"_s);
        history->setToQevUserNickname(u"李四"_s);
        history->setIsPresent(true);
        auto window = showInNavigation(history);
        shooter.waitUntil([history] { return !history->resultList().isEmpty(); });
        shooter.settle(600);
        shooter.capture(u"history"_s, window.get());
        // After the refresh, the wait needs more than 20 entries in msgDataList. The second
        // capture is therefore taken only once the list has grown past that size.
        history->refreshNewData();
        shooter.waitUntil([history] { return history->msgDataList().size() > 20; });
        shooter.settle(400);
        shooter.capture(u"history-older"_s, window.get());
    }
    {
        auto *history = ZantoPlatform::ViewController::make<ZantoChatHistoryViewController>().release();
        history->setTagCode(u"groupChat"_s);
        history->setGroupId(u"g2001"_s);
        history->setIsPresent(true);
        auto window = showInNavigation(history);
        // The loop returns true at the first row with isShowName set, so the capture waits for at
        // least one row that shows its sender's name.
        shooter.waitUntil([history] {
            for (const ZantoChatCellDataPtr &row : history->resultList()) {
                if (row->isShowName)
                    return true;
            }
            return false;
        });
        shooter.settle(600);
        shooter.capture(u"history-group"_s, window.get());
    }
    // Clearing the provider stops later scenes from reaching this function's static config.
    ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider({});
}

} // namespace

ZANTO_SCREEN_SCENES(pages)
{
    // Each scene sets its own fresh data root, so the order matters only for runtime state that is
    // not reset, such as the user id.
    logScenes(shooter);
    assistantScenes(shooter);
    platformScenes(shooter);
}
