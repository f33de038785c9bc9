/*
 * Shows one conversation's history read from the server, a page at a time. viewDidLoad builds the
 * table and the empty prompt, then loadLocalData asks loadQEVserverData for the newest page.
 * showChatData merges each answer into m_msgDataList, dropping repeated ids; group chats first
 * look up sender names and quoted messages. reloadChatData then rebuilds m_resultList, oldest row
 * first, with time rows between messages. Pulling down asks for the page before the oldest loaded
 * message, and m_generation makes any answer to a superseded read do nothing. Row taps open the
 * image browser or document preview, play a voice through the shared AmrPlayer state, or copy
 * text.
 */
#include "Pages/ZantoChatHistoryViewController.h"

#include "Messages/Names/ZantoSenderNames.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Messages/Voice/AmrButtonAdapter.h"
#include "Messages/Voice/AmrPlayer.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Engine/ZantoFaceUtil.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpUtil.h"
#include "Network/ZantoImageUtil.h"
#include "Pages/ZantoHistoryMessage.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h" // QxPhotoBrowser.h uses it complete
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoPreviewDocument.h"
#include "Widgets/ZantoPromptView.h"
#include "Widgets/ZantoRefreshHeader.h"
#include "Widgets/ZantoRefreshUtil.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;
using ZantoPlatform::TableViewCell;

namespace {

// One colour fills both the root view and the table, so no seam shows between them.
QColor background()
{
    return zanto_colorWithString(u"#f3f5f8"_s);
}

} // namespace

ZantoChatHistoryViewController::ZantoChatHistoryViewController() = default;

ZantoChatHistoryViewController::~ZantoChatHistoryViewController() = default;

// The delegate is cleared before playback stops, so the player keeps no pointer back to this
// controller while it is torn down.
void ZantoChatHistoryViewController::dealloc()
{
    if (m_player) {
        m_player->setAmrPlayerDelegate(nullptr);
        m_player->stopPlay();
    }
    ZantoBaseViewController::dealloc();
}

// Only two of the tag codes set a flag. "singleChat" sets m_isNotQEV (pages of 200), and
// "groupChat" sets m_isQEVGroup (the group request). "qevSingleChat" sets neither, so it uses the
// single-chat request with pages of 20.
void ZantoChatHistoryViewController::setTagCode(const QString &tagCode)
{
    m_tagCode = tagCode;
    m_isNotQEV = m_tagCode == u"singleChat"_s;
    m_isQEVGroup = m_tagCode == u"groupChat"_s;
}

ZantoSocketServer *ZantoChatHistoryViewController::socketServer() const
{
    return ZantoSocketServer::sharedSocketServer();
}

// Forced, so the player is told to stop even if a finish notice is still pending.
void ZantoChatHistoryViewController::viewWillDisappear(bool animated)
{
    ZantoBaseViewController::viewWillDisappear(animated);
    stopPlay(true);
}

void ZantoChatHistoryViewController::viewWillAppear(bool animated)
{
    ZantoBaseViewController::viewWillAppear(animated);
}

// The flags are derived again from m_tagCode here. The player is parented to this controller. The
// subviews are built before the first read so that its answer finds the table and prompt in place.
void ZantoChatHistoryViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    QWidget *root = view();
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, background());
    root->setPalette(pal);
    setTitle(u"历史聊天消息"_s);
    m_msgDataList.clear();
    m_resultList.clear();
    m_player = new AmrPlayer(this);
    m_player->setAmrPlayerDelegate(this);
    m_isNotQEV = m_tagCode == u"singleChat"_s;
    m_isQEVGroup = m_tagCode == u"groupChat"_s;
    initSubviews();
    loadLocalData(true, true, QString());
}

// The first geometry is the screen less the status bar and 44 units. viewDidLayoutSubviews later
// sets it to the view's real rectangle.
void ZantoChatHistoryViewController::initSubviews()
{
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const QSizeF screen = app->mainScreenSize();
    auto *table = new TableView(view());
    table->setAccessibleName(u"聊天记录"_s);
    table->setGeometry(QRectF(0, 0, screen.width(), screen.height() - app->statusBarHeight() - 44).toRect());
    ZantoStyleUtil::setTableViewStyle(table);
    table->setBackgroundColor(background());
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    table->setDelegate(this);
    table->setDataSource(this);
    m_tableView = table;
    // The refresh action holds only a guarded pointer, so a pull that fires after this controller
    // is gone does nothing.
    const QPointer<ZantoChatHistoryViewController> self(this);
    ZantoRefreshUtil::addRefreshHeader(table, ZantoRefreshUtil::initHeaderTargetController(this, [self] {
                                           if (self)
                                               self->refreshNewData();
                                       }));
    table->show();
    // Over an empty history; the table below still takes the pull.
    m_emptyView = new ZantoPromptView(table->height(), view());
    m_emptyView->setPrompt(u"暂无聊天记录"_s);
    m_emptyView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyView->hide();
}

// Before the table has been laid out its width is 0, so rows are measured against the screen width
// instead.
double ZantoChatHistoryViewController::rowWidth() const
{
    if (m_tableView && m_tableView->width() > 0)
        return m_tableView->width();
    return ZantoPlatform::Application::shared()->mainScreenSize().width();
}

// Nothing happens until a loaded view has a real size. Row heights depend only on width, so a
// height-only change just resizes the table and prompt. A width change re-measures every row and
// reloads.
void ZantoChatHistoryViewController::viewDidLayoutSubviews()
{
    ZantoBaseViewController::viewDidLayoutSubviews();
    QWidget *root = viewIfLoaded();
    if (!root || !m_tableView || root->width() <= 0 || root->height() <= 0)
        return;
    const bool widthChanged = m_tableView->width() != root->width();
    m_tableView->setGeometry(root->rect());
    if (m_emptyView)
        m_emptyView->setGeometry(root->rect());
    if (!widthChanged)
        return;
    for (const ZantoChatCellDataPtr &row : std::as_const(m_resultList)) {
        if (row)
            row->calcHeight(rowWidth());
    }
    m_tableView->reloadData();
}

ZantoPromptView *ZantoChatHistoryViewController::emptyView() const
{
    return m_emptyView;
}

// Reports true when there is no table or no header, meaning there is nothing left to pull.
bool ZantoChatHistoryViewController::headerHidden() const
{
    if (!m_tableView)
        return true;
    ZantoRefreshHeader *header = ZantoRefreshUtil::header(m_tableView);
    return !header || header->isRefreshHidden();
}

// Not a fresh read, so m_lastMsgTime stays at the oldest loaded time and the request asks for
// messages before it. The oldest message's id is passed on so the view lands on it again once
// older rows appear above it.
void ZantoChatHistoryViewController::refreshNewData()
{
    const QString oldest = m_msgDataList.isEmpty() ? QString() : m_msgDataList.last()->msgId;
    loadLocalData(false, false, oldest);
}

// A fresh read shows the header again and forgets the loaded messages and time. An invalid
// m_lastMsgTime makes the request start from now. The shown rows stay until the answer replaces
// them. Each call bumps m_generation. For example, a pull (generation 1) followed by a fresh read
// (generation 2) drops the pull's answer when it arrives.
void ZantoChatHistoryViewController::loadLocalData(bool fresh, bool scrollToBottom, const QString &scrollToMsgId)
{
    if (fresh) {
        if (m_tableView)
            ZantoRefreshUtil::setHeaderHidden(false, m_tableView);
        m_lastMsgTime = QDateTime();
        m_msgDataList.clear();
        m_msgIds.clear();
    }
    const int size = pageSize();
    const quint64 generation = ++m_generation;
    const QPointer<ZantoChatHistoryViewController> self(this);
    loadQEVserverData(size, [self, generation, fresh, scrollToBottom, size,
                             scrollToMsgId](const std::optional<ZantoChatMsgDataList> &page) {
        if (!self || generation != self->m_generation)
            return;
        self->showChatData(page, fresh, scrollToBottom, size, scrollToMsgId);
    });
}

// Group chats post groupId and lastTime. Every other tag posts fromUserId and sendTime, both with
// the same "before" time. m_requests counts each request when it is sent, before any answer
// arrives. On failure the server's message is toasted and the caller gets nullopt. Items that
// fromServer turns down are left out, so a page can hold fewer than num messages.
void ZantoChatHistoryViewController::loadQEVserverData(int pageSize, PageComplete complete)
{
    if (!m_lastMsgTime.isValid())
        m_lastMsgTime = ZantoDateUtil::now();
    const QString me = socketServer()->qevUserId();
    const QString before = ZantoDateUtil::toMillisWithDate(m_lastMsgTime);
    QVariantMap params{{u"num"_s, pageSize}, {u"userId"_s, me}};
    QString path;
    if (m_isQEVGroup) {
        path = u"/msg/getGroupMsgList.htm"_s;
        params.insert(u"groupId"_s, m_groupId);
        params.insert(u"lastTime"_s, before);
    } else {
        path = u"/msg/getMpMessage.htm"_s;
        params.insert(u"fromUserId"_s, m_toQevUserId);
        params.insert(u"sendTime"_s, before);
    }
    ++m_requests;
    const bool group = m_isQEVGroup;
    ZantoHttpUtil::sharedHttpUtil()->postRequestQevOpen(
        path, params, [complete, group, me](bool success, const QVariantMap &result) {
            if (!success) {
                ZantoToast::makeText(result.value(u"message"_s).toString());
                if (complete)
                    complete(std::nullopt);
                return;
            }
            ZantoChatMsgDataList page;
            const QVariant list = result.value(u"msgList"_s);
            if (list.isValid() && !list.isNull() && list.typeId() != QMetaType::QVariantList)
                ZLOG_WARN(u"history reply: msgList is no list, read as empty"_s);
            for (const QVariant &item : list.toList()) {
                if (ZantoChatMsgDataPtr message = ZantoHistoryMessage::fromServer(item, group, me))
                    page.append(message);
            }
            if (complete)
                complete(page);
        });
}

// The header stops spinning whatever the outcome.
void ZantoChatHistoryViewController::showChatData(const std::optional<ZantoChatMsgDataList> &page, bool reload,
                                                  bool scrollToBottom, int pageSize, const QString &scrollToMsgId)
{
    if (m_tableView)
        ZantoRefreshUtil::setHeaderEndRefreshing(m_tableView);
    // An empty or failed answer to a fresh read clears the rows. Only an answer that arrived, even
    // if empty, hides the pull. That happens for single chats or for an older-page pull; a fresh
    // non-"singleChat" read that came back empty keeps its header.
    if (!page || page->isEmpty()) {
        if (reload) {
            m_resultList.clear();
            reloadData(false);
            // The server answered: there is nothing to show. A failed read
            // said so in its toast.
            if (page && m_emptyView) {
                m_emptyView->show();
                m_emptyView->raise();
            }
        }
        // A failed read says nothing about older messages: the pull stays.
        if (page && (m_isNotQEV || !reload) && m_tableView)
            ZantoRefreshUtil::setHeaderHidden(true, m_tableView);
        return;
    }
    // The code takes the page's last message as its oldest, so that message's time becomes the
    // "before" of the next pull.
    m_lastMsgTime = page->last()->msgTime;
    for (const ZantoChatMsgDataPtr &message : *page) {
        // Two pages may both hold a message of the boundary's time.
        if (m_msgIds.contains(message->msgId))
            continue;
        m_msgIds.insert(message->msgId);
        m_msgDataList.append(message);
    }
    // pageCount counts the page as received, including messages just skipped as already loaded.
    m_lastShowTime = QDateTime();
    const int pageCount = int(page->size());
    if (!m_isQEVGroup) {
        reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, std::optional<ZantoQEVUserDict>(),
                       std::optional<QMap<QString, QString>>());
        return;
    }
    // Collects quoted ids only for quotes not yet resolved. Sorting gives the same set of ids the
    // same request order each time.
    QSet<QString> quoted;
    for (const ZantoChatMsgDataPtr &m : std::as_const(m_msgDataList)) {
        if (m->isQuoteMessage && !m->extChatMsgData && !m->extActionMsgId.isEmpty())
            quoted.insert(m->extActionMsgId);
    }
    QStringList extIds(quoted.cbegin(), quoted.cend());
    extIds.sort();
    ZantoSenderNames::lookUp(m_msgDataList, this, &m_generation,
                             [this, reload, scrollToBottom, pageSize, pageCount, scrollToMsgId,
                              extIds](const ZantoQEVUserDict &users) {
                                 reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, users,
                                                extIds);
                             });
}

// With no quoted ids the lookup is skipped and the rows are built at once, with no quote data.
// Otherwise the quoted messages are fetched by id. The answer is dropped if the controller is gone
// or a newer read has started since.
void ZantoChatHistoryViewController::reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount,
                                                    const QString &scrollToMsgId, const ZantoQEVUserDict &qevUserDict,
                                                    const QStringList &extMsgIdList)
{
    if (extMsgIdList.isEmpty()) {
        reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, qevUserDict,
                       std::optional<QMap<QString, QString>>());
        return;
    }
    const QPointer<ZantoChatHistoryViewController> self(this);
    const quint64 generation = m_generation;
    ZantoHttpRequestUtil::sharedHttpRequestUtil()->getGroupMsgById(
        m_groupId, 0, extMsgIdList, socketServer()->qevUserId(), false,
        [self, generation, reload, scrollToBottom, pageSize, pageCount, scrollToMsgId,
         qevUserDict](const std::optional<QMap<QString, QString>> &dict) {
            if (!self || generation != self->m_generation)
                return;
            self->reloadChatData(reload, scrollToBottom, pageSize, pageCount, scrollToMsgId, qevUserDict, dict);
        });
}

// Walks m_msgDataList from its end, so rows run oldest first and the newest message sits at the
// bottom. The reserve allows a time row for each message.
void ZantoChatHistoryViewController::reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount,
                                                    const QString &scrollToMsgId,
                                                    const std::optional<ZantoQEVUserDict> &qevUserDict,
                                                    const std::optional<QMap<QString, QString>> &extMsgIdDict)
{
    QList<ZantoChatCellDataPtr> rows;
    rows.reserve(m_msgDataList.size() * 2);
    m_lastShowTime = QDateTime();
    for (qsizetype i = m_msgDataList.size() - 1; i >= 0; --i)
        addChatMsgItem(m_msgDataList.at(i), qevUserDict, extMsgIdDict, rows);
    // Forget the models of messages no longer read.
    m_rowCache.keepOnly(rows);

    // A page shorter than pageSize means nothing older is left, so the pull is hidden for single
    // chats and older-page pulls. For example, with pageSize 20 and 12 messages received, the
    // header hides. A fresh group read keeps it.
    if (pageCount < pageSize && (m_isNotQEV || !reload) && m_tableView)
        ZantoRefreshUtil::setHeaderHidden(true, m_tableView);
    m_resultList = std::move(rows);
    if (m_emptyView)
        m_emptyView->setVisible(m_resultList.isEmpty());
    reloadData(scrollToBottom);
    // The index is a row in m_resultList, time rows included. A message no longer present is
    // skipped.
    if (!scrollToMsgId.isEmpty()) {
        const qint64 index = getMsgDataIndexByMsgId(scrollToMsgId);
        if (index >= 0)
            scrollTableViewToIndex(index);
    }
}

// The cache hands back the same model for a message across rebuilds. The name flag and height are
// set again each time, since both can change.
ZantoChatCellDataPtr ZantoChatHistoryViewController::cellFor(const ZantoChatMsgDataPtr &message, bool isShowName)
{
    ZantoChatCellDataPtr cell = m_rowCache.messageRow(message);
    cell->isShowName = isShowName;
    cell->calcHeight(rowWidth());
    return cell;
}

ZantoChatCellDataPtr ZantoChatHistoryViewController::timeCellFor(const QDateTime &time, bool isFirst)
{
    ZantoChatCellDataPtr cell = m_rowCache.timeRow(time, isFirst);
    cell->calcHeight(rowWidth());
    return cell;
}

// Null messages add no row.
void ZantoChatHistoryViewController::addChatMsgItem(const ZantoChatMsgDataPtr &message,
                                                    const std::optional<ZantoQEVUserDict> &qevUserDict,
                                                    const std::optional<QMap<QString, QString>> &extMsgIdDict,
                                                    QList<ZantoChatCellDataPtr> &to)
{
    if (!message)
        return;
    // A time row starts each rebuild and follows any gap over kTimeRowGapMs. For example, after a
    // message at 10:00:00, one at 10:03:00 (exactly 180000 ms later) gets no time row, while
    // 10:03:01 does. isFirst is true only for the first time row, because reloadChatData resets
    // m_lastShowTime.
    if (!m_lastShowTime.isValid() || m_lastShowTime.msecsTo(message->msgTime) > kTimeRowGapMs) {
        to.append(timeCellFor(message->msgTime, !m_lastShowTime.isValid()));
        m_lastShowTime = message->msgTime;
    }
    bool isShowName = false;
    // Tip messages never show a sender name.
    if (message->msgType != ZantoMsgType::Tip) {
        const QString ownName = socketServer()->nickName();
        isShowName = ZantoSenderNames::nameSender(*message, ownName, qevUserDict, m_toQevUserNickname);
        // A quote is filled once, from the fetched JSON. Its picture and file address are checked
        // with remoteOnly. Because the result is stored on the message, later rebuilds and
        // showChatData skip it. Your own quote with no sender name takes your nickname.
        if (message->isQuoteMessage && !message->extChatMsgData && extMsgIdDict) {
            const QString json = extMsgIdDict->value(message->extActionMsgId);
            if (std::shared_ptr<ZantoExtChatMsgData> quote = ZantoExtChatMsgData::parseContentJsonStr(json)) {
                quote->pic = ZantoHistoryMessage::remoteOnly(quote->pic, message->msgId, "quoted pic");
                quote->docUrl = ZantoHistoryMessage::remoteOnly(quote->docUrl, message->msgId, "quoted fileUrl");
                if (message->isSender && quote->senderNickName.isEmpty())
                    quote->senderNickName = ownName;
                message->extChatMsgData = quote;
            }
        }
    }
    to.append(cellFor(message, isShowName));
}

// Returns a row index or a negative value. getMsgDataByMsgId turns a negative index into null.
qint64 ZantoChatHistoryViewController::getMsgDataIndexByMsgId(const QString &msgId) const
{
    return ZantoChatRowCache::indexOfMessage(m_resultList, msgId);
}

ZantoChatMsgDataPtr ZantoChatHistoryViewController::getMsgDataByMsgId(const QString &msgId) const
{
    const qint64 index = getMsgDataIndexByMsgId(msgId);
    return index < 0 ? nullptr : m_resultList.at(index)->data;
}

void ZantoChatHistoryViewController::reloadData(bool scrollToBottom)
{
    if (!m_tableView)
        return;
    m_tableView->reloadData();
    if (scrollToBottom)
        scrollTableViewToBottom();
}

// Fewer than two rows means nothing is shown, because the first message always brings a time row
// with it.
void ZantoChatHistoryViewController::scrollTableViewToBottom()
{
    if (m_tableView && m_resultList.size() >= 2)
        m_tableView->scrollToRow(IndexPath{0, int(m_resultList.size()) - 1}, TableView::ScrollPosition::Bottom, true);
}

// Out-of-range indexes are ignored and not clamped.
void ZantoChatHistoryViewController::scrollTableViewToIndex(qint64 index)
{
    if (m_tableView && index >= 0 && index < m_resultList.size())
        m_tableView->scrollToRow(IndexPath{0, int(index)}, TableView::ScrollPosition::Top, false);
}

// ---------------------------------------------------------------- row actions

void ZantoChatHistoryViewController::viewImageBlock(ZantoPlatform::ImageView *srcImageView, bool isQuote,
                                                    const ZantoChatMsgDataPtr &message)
{
    if (!isQuote) {
        viewImageBlock(srcImageView);
        return;
    }
    if (message && message->extChatMsgData && message->extChatMsgData->msgType == ZantoMsgType::Picture)
        viewImageBlock(*message->extChatMsgData);
}

// The gallery holds every picture message that is neither withdrawn nor empty, oldest first, like
// the rows. The tapped image is matched by its local-or-server path before it is made absolute.
// For example, tapping the second of three pictures opens at index 1. With no match the gallery
// opens at 0.
void ZantoChatHistoryViewController::viewImageBlock(ZantoPlatform::ImageView *srcImageView)
{
    const QString tapped = ZantoChatTableViewCell::accessibilityValue(srcImageView);
    QxPhotoList photos;
    qsizetype current = 0;
    for (qsizetype i = m_msgDataList.size() - 1; i >= 0; --i) {
        const ZantoChatMsgDataPtr &m = m_msgDataList.at(i);
        if (m->msgType != ZantoMsgType::Picture || m->isCancelMessage || m->pic.isEmpty())
            continue;
        const QString path = m->getLocalOrServerPath(m->pic);
        const QString absolute = ZantoFileUtil::getAbsolutePath(path);
        auto photo = std::make_shared<QxPhoto>();
        photo->url = QUrl(ZantoImageUtil::getLargeImage(absolute));
        photo->info = {{u"smallPicUrl"_s, absolute}, {u"picsTip"_s, m->picsTip}};
        photo->chatSrcImageView = srcImageView;
        if (!tapped.isEmpty() && path == tapped)
            current = photos.size();
        photos.append(photo);
    }
    if (photos.isEmpty())
        return;
    auto browser = ViewController::make<QxPhotoBrowser>();
    browser->setPhotos(photos);
    browser->setCurrentPhotoIndex(current);
    browser.release()->show(); // owns itself from here
}

// A quoted picture without an http(s) address is not opened.
void ZantoChatHistoryViewController::viewImageBlock(const ZantoExtChatMsgData &quote)
{
    if (!ZantoHistoryMessage::isRemote(quote.pic))
        return;
    auto photo = std::make_shared<QxPhoto>();
    photo->url = QUrl(ZantoImageUtil::getLargeImage(quote.pic));
    photo->info = {{u"smallPicUrl"_s, quote.pic}, {u"picsTip"_s, quote.picsTip}};
    auto browser = ViewController::make<QxPhotoBrowser>();
    browser->setPhotos({photo});
    browser->setCurrentPhotoIndex(0);
    browser.release()->show();
}

// The button's tag is read as a row of m_resultList. value() gives null for a row out of range, so
// such taps end here.
void ZantoChatHistoryViewController::soundPlayBlcok(ZantoPlatform::Button *button)
{
    const qint64 index = ZantoChatTableViewCell::viewTag(button);
    const ZantoChatCellDataPtr row = m_resultList.value(index);
    const ZantoChatMsgDataPtr message = row ? row->data : nullptr;
    if (!message || message->msgType != ZantoMsgType::Voice || message->sound.trimmed().isEmpty() || !m_player)
        return;
    // Tapping the message that is playing stops it. Tapping another message stops the current one
    // and starts the new one.
    if (m_isPlaying) {
        const bool same = m_soundMsgId == message->msgId;
        stopPlay(true);
        if (same)
            return;
    }
    // The visible cell is remembered for the playing animation. cellForRow may later move or clear
    // it as cells are reused.
    ZantoChatTableViewCell *cell = m_tableView ? qobject_cast<ZantoChatTableViewCell *>(
                                                     m_tableView->cellForRow(IndexPath{0, int(index)}))
                                               : nullptr;
    m_soundCell = cell;
    m_soundMsgId = message->msgId;
    m_soundPlayIndex = index;
    const QPointer<ZantoChatHistoryViewController> self(this);
    m_player->startPlayByFileName(message->getLocalOrServerPath(message->sound), AmrButtonAdapter::forButton(button),
                                  [self](bool playing) {
                                      if (!self)
                                          return;
                                      self->m_isPlaying = playing;
                                      if (playing && self->m_soundCell)
                                          self->m_soundCell->playSound(true);
                                  });
}

// A non-forced stop runs only while playing and only resets the row's icon. A forced stop also
// stops the player, if playing. If the remembered cell is gone, the cell now at m_soundPlayIndex
// is used.
void ZantoChatHistoryViewController::stopPlay(bool force)
{
    if (!force && !m_isPlaying)
        return;
    ZantoChatTableViewCell *cell = m_soundCell;
    if (!cell && m_tableView && m_soundPlayIndex >= 0)
        cell = qobject_cast<ZantoChatTableViewCell *>(m_tableView->cellForRow(IndexPath{0, int(m_soundPlayIndex)}));
    if (cell)
        cell->playSound(false);
    if (force && m_isPlaying && m_player)
        m_player->stopPlay();
    m_isPlaying = false;
}

// Not forced, because the player has already finished.
void ZantoChatHistoryViewController::AmrPlayerPlayFinish(const QString &)
{
    stopPlay(false);
}

// A quoted file uses its address as stored, since it was already checked when the quote was
// filled. The message's own file uses its local-or-server path. Only an http(s) address is
// previewed.
void ZantoChatHistoryViewController::docViewTap(const ZantoChatMsgDataPtr &message, bool isQuote)
{
    if (!message)
        return;
    QString docName;
    QString url;
    if (isQuote) {
        if (!message->extChatMsgData || message->extChatMsgData->msgType != ZantoMsgType::File)
            return;
        docName = message->extChatMsgData->docName;
        url = message->extChatMsgData->docUrl;
    } else {
        if (message->msgType != ZantoMsgType::File)
            return;
        docName = message->docName;
        url = message->getLocalOrServerPath(message->docUrl);
    }
    if (!ZantoHistoryMessage::isRemote(url)) {
        ZLOG_WARN(u"history file of %1 has no http(s) address: not opened"_s.arg(message->msgId));
        return;
    }
    std::make_shared<ZantoPreviewDocument>()->preview(QString(), docName, url, this);
}

// Only code 100 is handled, and it copies the message's text.
void ZantoChatHistoryViewController::menuDidSelectBlock(qint64 code, const QString &msgId)
{
    if (code != 100)
        return;
    copyMsgText(getMsgDataByMsgId(msgId));
}

// Only text messages are copied. Face codes are replaced first, so the clipboard gets the text as
// shown.
void ZantoChatHistoryViewController::copyMsgText(const ZantoChatMsgDataPtr &message)
{
    if (!message || message->msgType != ZantoMsgType::Text)
        return;
    QGuiApplication::clipboard()->setText(ZantoFaceUtil::sharedFaceUtil()->replaceFaceMsg(message->msgText));
}

// ---------------------------------------------------------------- table

int ZantoChatHistoryViewController::numberOfRows(TableView *, int)
{
    return int(m_resultList.size());
}

// A row out of range gets height 0.
double ZantoChatHistoryViewController::heightForRow(TableView *, const IndexPath &indexPath)
{
    const ZantoChatCellDataPtr row = m_resultList.value(indexPath.row);
    return row ? row->cellHeight : 0;
}

// A reused cell gets its blocks assigned again on each call. The image and file blocks read
// row->shownRecord() at tap time, so they act on what the cell shows now.
TableViewCell *ZantoChatHistoryViewController::cellForRow(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<ZantoChatTableViewCell *>(
        tableView->dequeueReusableCell(ZantoChatTableViewCell::kReuseIdentifier()));
    if (!cell)
        cell = new ZantoChatTableViewCell();
    cell->setTag(indexPath.row);
    cell->isQEVGroup = m_isQEVGroup;
    cell->isHistory = true;
    const QPointer<ZantoChatHistoryViewController> self(this);
    const QPointer<ZantoChatTableViewCell> row(cell);
    cell->viewImageBlock = [self, row](ZantoPlatform::ImageView *view, bool isQuote) {
        if (self && row)
            self->viewImageBlock(view, isQuote, row->shownRecord());
    };
    cell->soundPlayBlcok = [self](ZantoPlatform::Button *button) {
        if (self)
            self->soundPlayBlcok(button);
    };
    cell->docViewTapBlock = [self, row](bool isQuote) {
        if (self && row)
            self->docViewTap(row->shownRecord(), isQuote);
    };
    cell->menuDidSelectBlock = [self](qint64 code, const QString &msgId) {
        if (self)
            self->menuDidSelectBlock(code, msgId);
    };
    const ZantoChatCellDataPtr data = m_resultList.value(indexPath.row);
    if (!data)
        return cell;
    data->calcHeight(rowWidth());
    const bool playing = m_isPlaying && data->data && data->data->msgId == m_soundMsgId;
    // The cell showing the playing message gets the player's button and remaining time, and
    // becomes m_soundCell. A reused cell that was m_soundCell but now shows another message is
    // released, so stopPlay never resets the wrong row.
    if (playing) {
        if (m_player)
            m_player->refreshPlayButton(AmrButtonAdapter::forButton(cell->getVoiceButton()));
        cell->setCellContent(data, true, m_player ? m_player->getRemainingTime() : -1);
        m_soundCell = cell;
        m_soundPlayIndex = indexPath.row;
    } else {
        if (m_soundCell == cell)
            m_soundCell = nullptr;
        cell->setCellContent(data, false, -1);
    }
    return cell;
}

// Selecting a row does nothing beyond deselecting it; row actions come only through the cell's
// blocks.
void ZantoChatHistoryViewController::didSelectRow(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRow(indexPath, true);
}
