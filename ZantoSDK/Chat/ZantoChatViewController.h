#pragma once

#include "Chat/Input/ZantoInputBoxView.h"
#include "Chat/Input/ZantoInputBoxViewDelegate.h"
#include "Messages/Rows/ZantoChatCellData.h"
#include "Messages/Rows/ZantoChatMsgCodec.h"
#include "Messages/Rows/ZantoChatRowCache.h"
#include "Chat/ZantoChatNewMsgBadge.h"
#include "Messages/Voice/AmrPlayer.h"
#include "Messages/Voice/AmrPlayerDelegate.h"
#include "Core/ZantoEnableConfig.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Core/ZantoChannelRecords.h"
#include "Core/ZantoConversationRecords.h"
#include "Core/ZantoMessageRecords.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Widgets/ZantoBaseViewController.h"
#include "Widgets/ZantoChatScreenIdentity.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QLabel>

#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace ZantoPlatform {
class ActivityIndicatorView;
class Button;
class ImageView;
class TableView;
class TableViewCell;
} // namespace ZantoPlatform
class QWidget;
class AmrPlayer;
class ZantoBaseJsonPDU;
class ZantoChatTableViewCell;
class ZantoLabel;
class ZantoFileUpload;
class ZantoSocketServer;
class QTimer;


using ZantoChatCellDataList = QList<ZantoChatCellDataPtr>;
using ZantoQEVUserMap = QMap<QString, ZantoQEVUserData>; // as ZantoQEVUserDict

// The conversation screen: one conversation ("singleChat" over the socket,
// "qevSingleChat" and "groupChat" over HTTP), shown page by page from the
// store, updated live from the engine's notices, and the sending pipeline
// (echo, store, list row, upload, send, status).
//
// Its behaviour is spread over ZantoChatViewController+<concern>.cpp: this
// file (opening, title, back, lifecycle, layout), Page (pages, rows, table,
// unread divider, badge, @ marker), Jump (a message found elsewhere and the
// newer pages after it), Live (notices, unread reset, dissolved group),
// Actions (taps on rows, the row menu, quote, recall, resend, voice),
// Rights (the group's rights and the input panel they allow), Sending
// (echo, store, list row, upload, send, status) and Draft (the kept draft).
class ZantoChatViewController : public ZantoBaseViewController,
                                public ZantoChatScreenIdentity,
                                public ZantoInputBoxViewDelegate,
                                public AmrPlayerDelegate,
                                public ZantoPlatform::TableViewDataSource,
                                public ZantoPlatform::TableViewDelegate
{
    Q_OBJECT
public:
    ZantoChatViewController();
    ~ZantoChatViewController() override;

    // The list layer registers how a back without a list in the stack
    // makes one (pushed above this screen); without it back only closes.
    static void setChatListCreator(std::function<ZantoPlatform::ViewController *(ZantoChatViewController *)> creator);

    // ---- opening properties, set by the openers before the screen shows
    QString tagCode() const { return m_tagCode; }
    void setTagCode(const QString &tagCode) { m_tagCode = tagCode; }
    QString toQevUserId() const override { return m_toQevUserId; }
    void setToQevUserId(const QString &toQevUserId) { m_toQevUserId = toQevUserId; }
    QString groupId() const override { return m_groupId; }
    void setGroupId(const QString &groupId) { m_groupId = groupId; }
    QString toNickName() const { return m_toNickName; }
    void setToNickName(const QString &toNickName) { m_toNickName = toNickName; }
    QString logoUrl() const { return m_logoUrl; }
    void setLogoUrl(const QString &logoUrl) { m_logoUrl = logoUrl; }
    qint64 customBackType() const { return m_customBackType; }
    void setCustomBackType(qint64 customBackType) { m_customBackType = customBackType; }
    qint64 fromUserType() const { return m_fromUserType; }
    void setFromUserType(qint64 value) { m_fromUserType = value; }
    qint64 fromUserPid() const { return m_fromUserPid; }
    void setFromUserPid(qint64 value) { m_fromUserPid = value; }
    qint64 fromChildPid() const { return m_fromChildPid; }
    void setFromChildPid(qint64 value) { m_fromChildPid = value; }
    qint64 toUserId() const { return m_toUserId; }
    void setToUserId(qint64 value) { m_toUserId = value; }
    qint64 toUserType() const { return m_toUserType; }
    void setToUserType(qint64 value) { m_toUserType = value; }
    qint64 toUserPid() const { return m_toUserPid; }
    void setToUserPid(qint64 value) { m_toUserPid = value; }
    qint64 toChildPid() const { return m_toChildPid; }
    void setToChildPid(qint64 value) { m_toChildPid = value; }
    qint64 clazzId() const { return m_clazzId; }
    void setClazzId(qint64 value) { m_clazzId = value; }

    // ---- derived state (fixed when the view loads)
    bool isNotQEV() const { return m_isNotQEV; }
    bool isQEVGroup() const { return m_isQEVGroup; }
    QString chatId() const { return m_chatId; }
    QString sendName() const { return m_sendName; }
    qint64 currentSocketState() const { return m_currentSocketState; }
    double bottomViewHeight() const { return m_bottomViewHeight; }

    // ---- lifecycle (this file)
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void baseBackButtonClick(QObject *sender) override;
    // Esc with the emoji or "+" panel open closes the panel first.
    bool backKeyPressed() override;
    Q_INVOKABLE void doBackButtonClickSel(QObject *sender);

    void setNavigationItemTitle();
    void setNavigationItemTitle(const QString &title);
    QWidget *createTitleView(const QString &title);
    void setSilentData();
    void setButtonClick(QObject *sender);
    void initSubviews();
    void registerNotification();
    void unRegisterNotification();
    void inputViewResignActive();
    // Leaves the conversation as its back action does; without
    // `mayOpenList` (the user is gone) no new list is made for it.
    void goBackToChatBefore(bool mayOpenList = true);
    void leaveChat(bool animated, bool mayOpenList);
    void backToChatListPage(bool animated);
    void onReceiveSocketStateChangeNotification(const ZantoPlatform::Notification &notification);
    void onReceiveNetworkChangedNotification(const ZantoPlatform::Notification &notification);
    void onReceiveUserQuitNotification(const ZantoPlatform::Notification &notification);
    // A dropped connection is no quit: the screen stays, its title shows the
    // connection's state until the session is logged in again.
    void onReceiveConnectionLostNotification(const ZantoPlatform::Notification &notification);
    // The title for a socket state: 1 the peer's name, 0 "连接中" turning.
    void showSocketState(qint64 state);
    void didEnterBackgroundNotification(const ZantoPlatform::Notification &notification);
    // ---- rights and input gating (+Rights)
    // Group chats: the platform's (or cached) rights; a reload (refresh)
    // announces them with ZantoGroupAuthChangedNotification.
    void loadGroupAuthConfig(bool refresh);
    // One-to-one chats: the fixed rights.
    void configSigleChatAuth();
    void configGroupAuth(const std::optional<QVariantMap> &rights, bool refresh);
    void dealEnableGroupChat(const std::optional<ZantoEnableConfig> &enableConfig);
    const ZantoGroupAuthConfig &groupAuthConfig() const { return m_groupAuthConfig; }
    // The bar shown instead of the input panel when the user may not send.
    QWidget *markWordView() const { return m_markWordView; }
    QString markWordText() const;
    QWidget *settingsButton() const { return m_rightBarButton; }
    // Whether the rights allow the settings button (it shows for members).
    bool settingsButtonShown() const { return m_settingsButtonShown; }
    void setSettingsButtonShown(bool shown);
    bool rightsLoaded() const { return m_rightsLoaded; }

    // ---- message actions (+Actions)
    // Sets the conversation flags and the report blocks on a dequeued row.
    void configureCell(ZantoChatTableViewCell *cell, const ZantoChatCellDataPtr &cellData);
    void atUserBlock(const QString &msgId);
    void viewUserInfoBlock(const QString &msgId);
    void gotoQEVUserInfo(const ZantoChatMsgDataPtr &message);
    void viewImageBlock(ZantoChatTableViewCell *cell, QWidget *srcImageView, bool isQuote);
    void viewImageBlock(QWidget *srcImageView);
    void viewImageBlock(QWidget *srcImageView, const ZantoExtChatMsgData &quoted);
    void soundPlayBlcok(ZantoPlatform::Button *button);
    void stopPlay(bool force);
    void AmrPlayerPlayFinish(const QString &amrPath) override;
    void docViewTap(ZantoChatTableViewCell *cell, bool isQuote);
    void docViewTap(const ZantoExtChatMsgData &document);
    // A tapped quote: scrolls to the quoted message, loading older pages
    // from the store until it shows when it is not loaded yet.
    void scrollToQuotedMsg(const QString &msgId);
    // The row's resend button: asks first, then resendChatMsg() when the
    // network is up.
    void showResendAlert(const QString &msgId);
    void menuDidSelectBlock(qint64 code, const QString &msgId);
    void copyMsgText(const QString &msgId);
    void deleteChatMsg(const QString &msgId);
    ZantoChatCellDataPtr getPrevCellData(qint64 index) const;
    ZantoChatCellDataPtr getNextCellData(qint64 index) const;
    void recallChatMsg(const QString &msgId);
    void recallChatMsgSuccess(const ZantoChatCellDataPtr &cellData, bool isLastMsg, const QVariantMap &result);
    void quoteChatMsg(const QString &msgId);
    void showQuoteView();
    void hideQuoteView();
    QSizeF getQuoteTextSize(ZantoLabel *label, const QString &text, double maxWidth);
    void showMaxNumAlert();
    // The @-mention picker's answer; nullopt (nothing picked) gives the "@" back.
    void dealSelectUsers(const std::optional<QVariantList> &users);
    QWidget *quoteView() const { return m_quoteView; }
    QString quoteMsgId() const { return m_quoteMsgId; }
    std::shared_ptr<ZantoExtChatMsgData> extChatMsgData() const { return m_extChatMsgData; }
    double quoteViewHeight() const { return m_quoteViewHeight; }
    AmrPlayer *amrPlayer() const { return m_amrPlayer; }
    bool isPlaying() const { return m_isPlaying; }
    QString soundMsgId() const { return m_soundMsgId; }
    // The image viewer opened last (null once it closed).
    ZantoPlatform::ViewController *photoBrowser() const { return m_photoBrowser; }

    // ---- message page (+Page)
    void loadLocalData(bool reload, bool scrollToBottom, const QString &scrollToMsgId);
    void showChatData(const ZantoChatMsgDataList &page, bool reload, bool scrollToBottom, int pageSize,
                      const QString &scrollToMsgId);
    void reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount, const QString &scrollToMsgId,
                        const std::optional<ZantoQEVUserMap> &qevUserDict, const QStringList &extMsgIdList);
    void reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount, const QString &scrollToMsgId,
                        const std::optional<ZantoQEVUserMap> &qevUserDict,
                        const std::optional<QMap<QString, QString>> &extMsgIdDict);
    void addChatMsgItem(const ZantoChatMsgDataPtr &message, const std::optional<ZantoQEVUserMap> &qevUserDict,
                        const std::optional<QMap<QString, QString>> &extMsgIdDict, ZantoChatCellDataList &to);
    void refreshNewData();
    ZantoChatMsgDataPtr getMsgDataByMsgId(const QString &msgId) const;
    // Whether the loaded messages hold `msgId` (each message is listed once).
    bool listsMessage(const QString &msgId) const;
    // Whether a row (of any kind but a time row) shows `msgId`.
    bool rowsHoldMessage(const QString &msgId) const;
    qint64 getMsgDataIndexByMsgId(const QString &msgId) const;
    void reloadData();
    void reloadData(bool scrollToBottom);
    void scrollTableViewToTop();
    void scrollTableViewToBottom();
    void scrollTableViewToIndex(qint64 index);
    void reloadAtIndex(qint64 index);
    void reloadAtIndexs(const QList<qint64> &indexes);
    void setNewMsgView();
    void dropReadFromBadge(ZantoPlatform::TableView *tableView);
    // The badge's tap: to the newest row, the badge cleared.
    void newMsgBadgeTap();
    bool isCellInScreen(ZantoPlatform::TableViewCell *cell) const;
    void setAtViewLocation();
    void setAtViewLocation(const QString &msgId);
    void setAtButton(bool show);
    void atButtonClick();
    void scrollAtMessage();
    void scrollAtMessageEnd();

    // TableViewDataSource / TableViewDelegate
    int numberOfRows(ZantoPlatform::TableView *tableView, int section) override;
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *tableView,
                                             const ZantoPlatform::IndexPath &indexPath) override;
    double heightForRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didSelectRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didScroll(ZantoPlatform::TableView *tableView) override;

    // ---- live updates (+Live)
    void onReceiveChatChangedNotification(const ZantoPlatform::Notification &notification);
    void onReceiveGroupInfoChangedNotification(const ZantoPlatform::Notification &notification);
    void receiveNewMsgData(const QString &chatId, const QString &msgId);
    // A message of this conversation sent from another of its screens (a
    // second window): shown here too, as sent, without a sound.
    void receiveSentElsewhere(const QString &chatId, const QString &msgId);
    // ZantoChatChangedNotification's "noticeType" for that.
    static constexpr qint64 kSentElsewhereNotice = 10;
    // Appends the rows of a live message; `appended` runs once they are in
    // the table (later in a group, after the sender's look-up).
    void addNewChatMsgItem(const ZantoChatMsgDataPtr &message, std::function<void()> appended = {});
    // A live message's row is in: follow it or count it on the badge.
    void followNewMessage(const ZantoChatMsgDataPtr &message, double distance);
    // A peer's new message said to a screen reader: the name of a status
    // object in the screen changes to it (the reader presents such changes;
    // this Qt has no announcement of its own).
    void announceNewMessage(const ZantoChatMsgData &message);
    void receiveRecallMsgData(const QString &chatId, const QString &extActionMsgId, const QString &changeLastMsg);
    void receiveGroupAnnounceData(const QString &msgId, const QString &announce, const QVariant &sendTime);
    void receiveGroupNoticeData(const QString &msgId, const QString &notice, const QVariant &sendTime);
    void updateChatNum(bool isNewMsg);
    void updateSessionNum(bool isNewMsg);
    // `row` is null when the conversation has no list row (opened from a
    // route that made none): the platform's answer alone decides.
    void adjustGroupDestory(const ZantoChatListDataPtr &row, bool isNewMsg);
    void groupDestoryToServer(const ZantoChatListDataPtr &row);
    void alertGroupDestory(const ZantoChatListDataPtr &row);
    void groupDestory(const ZantoChatListDataPtr &row);

    // ---- sending (+Sending)
    // ZantoInputBoxViewDelegate
    void inputBoxViewWithAtUser(const QString &uniqueId) override;
    void inputBoxViewWithText(const QString &uniqueId, const QString &text) override;
    void inputBoxViewWithImage(const QString &uniqueId, const QImage &image) override;
    void inputBoxViewWithImages(const QString &uniqueId, const QList<QImage> &images) override;
    void inputBoxViewStartRecordAudio(const QString &uniqueId) override;
    void inputBoxViewWithAudio(const QString &uniqueId, const QString &audioPath, qint32 duration) override;
    void inputBoxViewWithDoc(const QString &uniqueId, const QString &docName, const QString &docType,
                             const QString &docSize, const QString &docPath) override;
    void inputBoxViewHeightChanged(const QString &uniqueId, double boxHeight) override;

    ZantoChatMsgDataPtr getChatMsgData(int kind) const;
    void sendTextMsg(const QString &text);
    void sendImageMsg(const QImage &image);
    void sendAudioMsg(const QString &audioPath, qint32 duration);
    void sendDocMsg(const QString &docName, const QString &docType, const QString &docSize, const QString &docPath);
    void resendChatMsg(const QString &msgId);
    void resendTextMsg(const ZantoChatMsgDataPtr &message);
    void resendImageMsg(const ZantoChatMsgDataPtr &message);
    void resendAudioMsg(const ZantoChatMsgDataPtr &message);
    void resendDocMsg(const ZantoChatMsgDataPtr &message);
    // Stores and shows the message, enters it in the list, then calls `sent`
    // with the conversation as it was at saving time: also when the screen
    // closed meanwhile (then the screen is gone and only the context is left).
    void saveChatMsgData(const ZantoChatMsgDataPtr &message,
                         std::function<void(const ZantoChatMsgContext &)> sent);
    // The conversation's list row as this screen knows it, with no last
    // message yet.
    ZantoChatListDataPtr listRow() const;
    // Stores `row` in the list (a row there takes its last message), with
    // the list's session made first when it is missing.
    void enterInList(const ZantoChatListDataPtr &row, std::function<void()> complete);
    static void addSession(const ZantoChatMsgContext &context, const ZantoSessionDataPtr &session,
                           const ZantoChatListDataPtr &chatListData, std::function<void()> complete);
    static bool addChatList(const ZantoChatMsgContext &context, const ZantoChatListDataPtr &chatListData,
                            std::function<void()> complete);
    void sendChatMessageWithChange(const ZantoChatMsgDataPtr &message, const std::shared_ptr<ZantoBaseJsonPDU> &pdu,
                                   bool changed);
    // The send itself, which needs no screen: `screen`, while it lives,
    // shows a failure in its rows.
    static void sendSaved(const QPointer<ZantoChatViewController> &screen, const ZantoChatMsgContext &context,
                          const ZantoChatMsgDataPtr &message, const std::shared_ptr<ZantoBaseJsonPDU> &pdu,
                          bool changed);
    static void sendChatMessage(const QPointer<ZantoChatViewController> &screen, const ZantoChatMsgContext &context,
                                const ZantoChatMsgDataPtr &message, const std::shared_ptr<ZantoBaseJsonPDU> &pdu);
    qint64 refreshChatMsgStatus(const QString &msgId, qint64 status, bool reload, const QDateTime &sendTime,
                                const QString &newMsgId, const QString &tipMsg);
    void updateChatMsgDataStatus(const ZantoChatMsgDataPtr &message, qint64 msgStatus);
    // The upload of a message's picture, voice or file is `done` (0 to 1)
    // on its way: its row shows it while the message is sending.
    void showUploadProgress(const QString &msgId, double done);
    void updateImgValidityFailMsgDataStatus(const ZantoChatMsgDataPtr &message, const QDateTime &sendTimeDate);
    // What the codec needs of this conversation (own user, peer, kinds).
    ZantoChatMsgContext msgContext() const;

    // ---- drafts (+Draft)
    // Puts the conversation's kept draft in the box (when the view loads).
    void restoreDraft();
    // Keeps what the box holds as the conversation's draft (nothing when it
    // did not change); `announce`: the list hears of a change now.
    void saveDraft(bool announce);
    // The box was sent: the draft goes.
    void clearDraft();

    // ---- a message found elsewhere (+Jump)
    // Set before the view loads: the screen opens at that message.
    void setOpenAtMsgId(const QString &msgId) { m_openAtMsgId = msgId; }
    // Shows the message in the middle of the table, the page loaded around
    // it (older and newer messages) and its row marked for a moment; false
    // when the conversation has no such message.
    bool showMessage(const QString &msgId);
    // The row marked now (empty once the mark went).
    QString markedMsgId() const { return m_markedMsgId; }
    // The loaded messages stop short of the newest one (opened at a message).
    bool newerPending() const { return m_newerPending; }
    // How long a found row stays marked.
    static constexpr int kRowMarkMs = 2000;

    // ---- inspection
    const ZantoChatMsgDataList &msgDataList() const { return m_msgDataList; }
    const ZantoChatCellDataList &resultList() const { return m_resultList; }
    QStringList newMsgArray() const { return m_newMsgArray; }
    QStringList atMessageIds() const { return m_atMessageIds; }
    ZantoPlatform::TableView *chatTableView() const { return m_chatTableView; }
    ZantoInputBoxView *inputBoxView() const { return m_inputBoxView; }
    QWidget *titleView() const { return m_titleView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QString shownTitle() const { return m_shownTitle; }
    bool headerHidden() const;
    // How many row layouts were computed (cached ones are not counted).
    qint64 layoutCount() const { return m_layoutCount; }
    // Rows still shown with a guessed height, waiting to be measured.
    qsizetype pendingRowLayouts() const { return qsizetype(m_pendingLayouts.size()); }
    ZantoPlatform::Button *atButton() const { return m_atButton; }
    QWidget *newMsgView() const { return m_newMsgImageView; }
    // The divider row above the first unread message (null without one).
    ZantoChatCellDataPtr unreadDivider() const { return m_unreadDivider; }
    static QString unreadDividerText();

protected:
    void dealloc() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZantoSocketServer *socketServer() const;
    QString ownId() const;
    int pageSize() const;
    // A row model for a message (or a time row), laid out once for its
    // state and the screen width and reused by later rebuilds.
    ZantoChatCellDataPtr cellFor(const ZantoChatMsgDataPtr &message, bool isShowName, bool isFirst);
    ZantoChatCellDataPtr timeCellFor(const QDateTime &time, bool isFirst);
    void relayout(const ZantoChatCellDataPtr &cell);
    // Frames and height only (a row kept from before costs nothing): rows
    // are measured in full when shown.
    void sizeRow(const ZantoChatCellDataPtr &cell);
    // What a row build sets on the message itself; true when it changed how
    // the row looks (a stale send shown as failed).
    bool prepareChatMsg(const ZantoChatMsgDataPtr &message, const std::optional<ZantoQEVUserMap> &qevUserDict,
                        const std::optional<QMap<QString, QString>> &extMsgIdDict, bool &isShowName);
    void appendRows(const ZantoChatCellDataList &rows, bool scrollToBottom);
    void layoutViews();
    // The width rows are laid out for: the table's.
    double rowWidth() const;
    void resizeRows();
    void startUpload(const ZantoChatMsgDataPtr &message, const std::shared_ptr<ZantoBaseJsonPDU> &pdu);
    static void uploadImageAnswer(const QPointer<ZantoChatViewController> &screen, const ZantoChatMsgContext &context,
                                  const ZantoChatMsgDataPtr &message, const std::shared_ptr<ZantoBaseJsonPDU> &pdu,
                                  bool success, const QString &url, const QVariantMap &result);
    // Status 2 in the screen while it lives, else in the store and list row.
    static void failSend(const QPointer<ZantoChatViewController> &screen, const ZantoChatMsgContext &context,
                         const ZantoChatMsgDataPtr &message);
    void resendMessage(const ZantoChatMsgDataPtr &message);
    struct PendingPicture
    {
        QImage image;
        ZantoChatMsgDataPtr message;
        std::shared_ptr<ZantoBaseJsonPDU> pdu;
    };
    static void compressPictures(const QPointer<ZantoChatViewController> &screen, const ZantoChatMsgContext &context,
                                 QList<PendingPicture> pending);
    // A picture compressed after its screen closed: stored as a failed send.
    static void keepUnsentPicture(const ZantoChatMsgContext &context, const ZantoChatMsgDataPtr &message,
                                  const QVariantMap &compressed);
    void sendCompressedImage(const ZantoChatMsgDataPtr &message, const std::shared_ptr<ZantoBaseJsonPDU> &pdu,
                             const QVariantMap &compressed);
    // The row of an own message being sent, at the newest end (a picture
    // shows `preview` until its own file is written).
    void showSendingRow(const ZantoChatMsgDataPtr &message, const QImage &preview);
    void prependOlderPage(const ZantoChatMsgDataList &page, int pageSize, const QString &scrollToMsgId);
    // Past a bound of loaded messages, drops those at the far end from where
    // the reader went (the newest after an older page, the oldest after a
    // newer one); they are read again when they come back into view.
    void trimLoadedWindow(bool dropNewest);
    void presentGroupDestoryAlert(const ZantoChatListDataPtr &row);
    static bool isLocalLocation(const QString &location);

    // opening properties
    QString m_tagCode;
    QString m_toQevUserId;
    QString m_groupId;
    QString m_toNickName;
    QString m_logoUrl;
    qint64 m_customBackType = 0;
    qint64 m_fromUserType = 0;
    qint64 m_fromUserPid = 0;
    qint64 m_fromChildPid = 0;
    qint64 m_toUserId = 0;
    qint64 m_toUserType = 0;
    qint64 m_toUserPid = 0;
    qint64 m_toChildPid = 0;
    qint64 m_clazzId = 0;

    // derived and live state
    bool m_isNotQEV = false;
    bool m_isQEVGroup = false;
    QString m_chatId;
    QString m_sendName;
    qint64 m_currentSocketState = -1;
    double m_bottomViewHeight = 56;
    double m_quoteViewHeight = 0;
    double m_inputBoxHeight = 0;
    bool m_rightsLoaded = false;
    QPointer<ZantoFileUpload> m_fileUpload;
    QString m_shownTitle;

    // page state
    ZantoChatMsgDataList m_msgDataList;
    // Messages put in front of the list live since the last full read: a
    // later page from the store leaves them out.
    QSet<QString> m_liveMsgIds;
    ZantoChatCellDataList m_resultList;
    QDateTime m_lastMsgTime;
    QDateTime m_lastShowTime;
    QStringList m_newMsgArray;
    QStringList m_atMessageIds;
    bool m_willScrollAtMessage = false;
    // An animated scroll to the newest row is on its way.
    bool m_scrollingToBottom = false;
    double m_lastScrollOffsetY = 0;
    qint64 m_layoutCount = 0;
    // Row models by message record, reused while the record and the width
    // stay as they were laid out.
    ZantoChatRowCache m_rowCache;
    // Text layouts are the heavy part of a row model: only the most
    // recently used ones are kept; a row scrolled back into view is laid out
    // again (its height stays known).
    using LayoutEntry = std::pair<const ZantoChatCellData *, std::weak_ptr<ZantoChatCellData>>;
    std::list<LayoutEntry> m_layoutLru;
    QHash<const ZantoChatCellData *, std::list<LayoutEntry>::iterator> m_layoutLruIndex;
    void touchLayout(const ZantoChatCellDataPtr &cell);
    // A full rebuild measures the rows near the reader (the newest end, or
    // the row it scrolls to) before the first frame; rows further off get
    // a guessed height and are measured in the next turns of the event
    // loop, nearest first, the rows on screen staying where they are.
    // The unread messages the conversation had when it opened: a divider
    // row goes above the first of them, and the screen opens there when
    // they do not fit on it.
    qint64 m_openUnread = 0;
    bool m_unreadResolved = false;
    QString m_firstUnreadMsgId;
    ZantoChatCellDataPtr m_unreadDivider;
    bool m_holdAtDivider = false;
    void findFirstUnread();
    qint64 unreadDividerIndex() const;
    // Opened at the divider and not moved since: it goes back to the top
    // (after a resize); false when the screen is not held there.
    bool keepDividerAtTop();
    void scrollToOpeningPlace();
    bool m_deferSizing = false;
    QList<ZantoChatCellDataPtr> m_unsizedRows;
    std::list<std::weak_ptr<ZantoChatCellData>> m_pendingLayouts;
    bool m_pendingLayoutsScheduled = false;
    void sizeNearReader(const ZantoChatCellDataList &rows, qsizetype anchor);
    void layoutPendingRows();
    void fixShownHeights(const QList<const ZantoChatCellData *> &changed);

    // views
    QPointer<ZantoPlatform::TableView> m_chatTableView;
    QPointer<ZantoInputBoxView> m_inputBoxView;
    QPointer<QWidget> m_markWordView;
    QPointer<QLabel> m_markWordLabel;
    QPointer<ZantoChatNewMsgBadge> m_newMsgImageView;
    bool m_rowsResizePending = false;
    QPointer<ZantoPlatform::Button> m_atButton;
    QPointer<QWidget> m_titleView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QWidget> m_activityView;
    QPointer<QWidget> m_silentView;
    QPointer<QWidget> m_rightBarButton;

    QList<ZantoPlatform::NotificationCenter::Token> m_observers;

    // The dissolved-group alert: asked for, and the row it is for while it
    // waits for the screen to appear.
    bool m_groupDestoryAlerted = false;
    std::optional<ZantoChatListDataPtr> m_groupDestoryWaiting;
    // Opened, or back from the "@" picker: typing starts (goes on) in the box.
    bool m_focusInputOnAppear = true;

    // rights
    ZantoGroupAuthConfig m_groupAuthConfig;
    bool m_tableSetForMember = false;
    bool m_settingsButtonShown = false;

    // actions: voice playback and the pending quote
    QPointer<AmrPlayer> m_amrPlayer;
    bool m_isPlaying = false;
    QPointer<ZantoChatTableViewCell> m_soundCell;
    QString m_soundMsgId;
    qint64 m_soundPlayIndex = -1;
    QString m_quoteMsgId;
    std::shared_ptr<ZantoExtChatMsgData> m_extChatMsgData;
    QPointer<QWidget> m_quoteView;
    QPointer<QWidget> m_quoteCloseView;
    QPointer<ZantoPlatform::ViewController> m_photoBrowser;
    void placeQuoteView();
    void loadUntilQuoted(const QString &msgId, qsizetype before, int attempts);

    // drafts
    void announceDraft();
    void ensureListRow();
    QPointer<QTimer> m_draftTimer;
    QString m_savedDraft;
    bool m_draftAnnounced = true;

    // a message found elsewhere: the page around it, the newer pages read
    // as the reader scrolls down, the mark on its row
    bool loadAroundMessage(const QString &msgId);
    void loadNewerPage();
    void appendNewerPage(const ZantoChatMsgDataList &page, const std::optional<ZantoQEVUserMap> &qevUserDict);
    // Back to the newest page (a send, a tap on the badge).
    void leaveMessageWindow();
    void finishShowMessage(const QString &msgId);
    // Typing starts in the box once the screen shows with it (the rights may
    // show it later), unless the user moved on to another control.
    void focusInputWhenShown();
    void markRow(const QString &msgId);
    void applyRowMark(ZantoPlatform::TableViewCell *cell, const ZantoChatCellDataPtr &cellData);
    QString m_openAtMsgId;
    QString m_showingMsgId;
    bool m_newerPending = false;
    bool m_newerScheduled = false;
    quint64 m_windowGeneration = 0;
    QDateTime m_newestLoadedTime;
    QString m_markedMsgId;
    QPointer<QTimer> m_markTimer;

    // older pages read ahead of a reader going back (+ReadAhead): a wheel
    // turned without a pause never meets the top of the rows
    void watchReaderGoingBack(ZantoPlatform::TableView *tableView);
    void readOlderAhead();
    // An older page's rows are in (or there was none): the next one follows
    // while the reader is still near the top.
    void olderPageShown();
    // Where the row on top of the screen shows, to keep it there when all
    // rows are made again; restoreReaderPlace() puts it back.
    struct ReaderPlace
    {
        ZantoChatCellDataPtr row;
        double top = 0;
    };
    ReaderPlace readerPlace() const;
    void restoreReaderPlace(const ReaderPlace &place);
    std::weak_ptr<ZantoChatCellData> m_readerRow; // on top of the screen at the last scroll
    double m_readerRowTop = 0;                    // and where it showed
    bool m_olderScheduled = false;                // a page read ahead is on its way
    quint64 m_olderTicket = 0;
};
