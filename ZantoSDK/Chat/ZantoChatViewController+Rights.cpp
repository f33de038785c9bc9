// Rights and input gating: the rights dictionary (the platform's for a
// group, a fixed one for one-to-one chats) becomes the group rights record
// and the input features, and decides between the input panel, the mute bar
// and nothing.
#include "Chat/ZantoChatViewController.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Engine/ZantoEngineNotifications.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kMutedText = u"已被群主禁言"_s;
const QString kNoSocketText = u"本机消息接收已关闭"_s;

} // namespace

void ZantoChatViewController::loadGroupAuthConfig(bool refresh)
{
    const QPointer<ZantoChatViewController> self(this);
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupAuthConfig(
        m_groupId, [self, refresh](const std::optional<QVariantMap> &rights) {
            if (!self)
                return;
            const QString groupId = self->m_groupId;
            const ZantoGroupAuthConfig before = self->m_groupAuthConfig;
            self->configGroupAuth(rights, refresh);
            if (!refresh)
                return;
            // After a failed reload the unchanged record is announced.
            const ZantoGroupAuthConfig now = self ? self->m_groupAuthConfig : before;
            ZantoCommonUtil::postNotificationName(
                ZantoGroupAuthChangedNotification,
                QVariantMap{{u"groupId"_s, groupId}, {u"groupAuth"_s, QVariant::fromValue(now)}});
        });
}

void ZantoChatViewController::configSigleChatAuth()
{
    const QPointer<ZantoChatViewController> self(this);
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupAuthConfig(
        QString(), [self](const std::optional<QVariantMap> &rights) {
            if (self)
                self->configGroupAuth(rights, false);
        });
}

void ZantoChatViewController::configGroupAuth(const std::optional<QVariantMap> &rights, bool refresh)
{
    if (!rights)
        return;
    m_groupAuthConfig = ZantoGroupAuthConfig::fromRights(*rights);
    dealEnableGroupChat(ZantoEnableConfig::fromRights(*rights));
    if (refresh && !m_groupAuthConfig.isGroupMember) {
        ZLOG_DEBUG(u"已不在群%1中，关闭会话"_s.arg(m_groupId));
        goBackToChatBefore();
    }
}

void ZantoChatViewController::dealEnableGroupChat(const std::optional<ZantoEnableConfig> &enableConfig)
{
    m_rightsLoaded = true;
    const bool socket = socketServer()->enableSocket();
    if (m_groupAuthConfig.isGroupMember) {
        // The table is fitted above the panel once; later reloads keep its
        // height (and a raised keyboard's layout).
        const bool settled = m_isQEVGroup && m_tableSetForMember && m_settingsButtonShown;
        if (!settled && m_chatTableView) {
            ZantoStyleUtil::setTableViewStyle(m_chatTableView, ZantoPlatform::EdgeInsets{0, 0, 0, 0});
            m_tableSetForMember = true;
        }
        setSettingsButtonShown(true);
        if (socket && m_groupAuthConfig.canGroupChat) {
            if (m_markWordView)
                m_markWordView->hide();
            if (m_inputBoxView) {
                m_inputBoxView->show();
                if (enableConfig)
                    m_inputBoxView->setEnableConfig(*enableConfig);
                focusInputWhenShown();
            }
        } else {
            if (m_markWordLabel)
                m_markWordLabel->setText(socket ? kMutedText : kNoSocketText);
            if (m_markWordView) {
                m_markWordView->show();
                m_markWordView->raise();
            }
            if (m_inputBoxView) {
                m_inputBoxView->resignActiveResponder();
                m_inputBoxView->hide();
            }
            hideQuoteView();
        }
        layoutViews();
        // Rows offer "reply" only while the panel shows.
        reloadData(false);
        if (!settled)
            scrollToOpeningPlace();
        return;
    }
    if (m_markWordView)
        m_markWordView->hide();
    if (m_inputBoxView) {
        m_inputBoxView->resignActiveResponder();
        m_inputBoxView->hide();
    }
    hideQuoteView();
    setSettingsButtonShown(false);
    if (m_chatTableView)
        ZantoStyleUtil::setTableViewStyle(m_chatTableView);
    layoutViews();
    reloadData(false);
}

QString ZantoChatViewController::markWordText() const
{
    return m_markWordLabel && m_markWordView && !m_markWordView->isHidden() ? m_markWordLabel->text() : QString();
}

void ZantoChatViewController::setSettingsButtonShown(bool shown)
{
    m_settingsButtonShown = shown;
    if (!m_rightBarButton)
        return;
    // The navigation bar shows its items' views whenever it lays them out;
    // a hidden settings button is hidden again then (eventFilter).
    m_rightBarButton->removeEventFilter(this);
    m_rightBarButton->installEventFilter(this);
    m_rightBarButton->setVisible(shown);
}
