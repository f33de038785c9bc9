#pragma once

#include "Messages/Rows/ZantoChatCellData.h"
#include "Messages/Rows/ZantoChatRowCache.h"
#include "Messages/Voice/AmrPlayerDelegate.h"
#include "Core/ZantoExtChatMsgData.h"
#include "Core/ZantoMessageRecords.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

class AmrPlayer;
class ZantoChatTableViewCell;
class ZantoPromptView;
class ZantoSocketServer;

namespace ZantoPlatform {
class Button;
class ImageView;
}

// One conversation as the platform's servers keep it (not the local store):
// read page by page over the open API, newest at the bottom, older pages by
// pulling down. Rows are the conversation's rows in history mode; pictures
// open in the image viewer, files in the document preview, voices play, and
// text can be copied. Nothing is sent or changed, locally or on the server.
class ZantoChatHistoryViewController : public ZantoBaseViewController,
                                       public AmrPlayerDelegate,
                                       public ZantoPlatform::TableViewDataSource,
                                       public ZantoPlatform::TableViewDelegate
{
    Q_OBJECT
public:
    using PageComplete = std::function<void(const std::optional<ZantoChatMsgDataList> &page)>;
    // A time row goes before a message sent more than this after the last one.
    static constexpr qint64 kTimeRowGapMs = 180 * 1000;

    ZantoChatHistoryViewController();
    ~ZantoChatHistoryViewController() override;

    // "singleChat", "qevSingleChat" or "groupChat".
    QString tagCode() const { return m_tagCode; }
    void setTagCode(const QString &tagCode);
    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &groupId) { m_groupId = groupId; }
    QString toQevUserId() const { return m_toQevUserId; }
    void setToQevUserId(const QString &toQevUserId) { m_toQevUserId = toQevUserId; }
    QString toQevUserNickname() const { return m_toQevUserNickname; }
    void setToQevUserNickname(const QString &nickname) { m_toQevUserNickname = nickname; }

    void viewWillDisappear(bool animated) override;
    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;
    // The list follows the view's size; rows are laid out for its width.
    void viewDidLayoutSubviews() override;
    void initSubviews();
    void refreshNewData();
    void loadLocalData(bool fresh, bool scrollToBottom, const QString &scrollToMsgId);
    // One page from the server before lastMsgTime; nullopt when the request
    // failed (its message was shown).
    void loadQEVserverData(int pageSize, PageComplete complete);
    void showChatData(const std::optional<ZantoChatMsgDataList> &page, bool reload, bool scrollToBottom,
                      int pageSize, const QString &scrollToMsgId);
    // pageCount: messages of the page just read.
    void reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount, const QString &scrollToMsgId,
                        const ZantoQEVUserDict &qevUserDict, const QStringList &extMsgIdList);
    void reloadChatData(bool reload, bool scrollToBottom, int pageSize, int pageCount, const QString &scrollToMsgId,
                        const std::optional<ZantoQEVUserDict> &qevUserDict,
                        const std::optional<QMap<QString, QString>> &extMsgIdDict);
    void addChatMsgItem(const ZantoChatMsgDataPtr &message, const std::optional<ZantoQEVUserDict> &qevUserDict,
                        const std::optional<QMap<QString, QString>> &extMsgIdDict,
                        QList<ZantoChatCellDataPtr> &to);
    qint64 getMsgDataIndexByMsgId(const QString &msgId) const;
    ZantoChatMsgDataPtr getMsgDataByMsgId(const QString &msgId) const;
    void reloadData(bool scrollToBottom);
    void scrollTableViewToBottom();
    void scrollTableViewToIndex(qint64 index);

    void viewImageBlock(ZantoPlatform::ImageView *srcImageView, bool isQuote, const ZantoChatMsgDataPtr &message);
    void viewImageBlock(ZantoPlatform::ImageView *srcImageView);
    void viewImageBlock(const ZantoExtChatMsgData &quote);
    void soundPlayBlcok(ZantoPlatform::Button *button);
    void docViewTap(const ZantoChatMsgDataPtr &message, bool isQuote);
    void menuDidSelectBlock(qint64 code, const QString &msgId);
    void copyMsgText(const ZantoChatMsgDataPtr &message);
    void AmrPlayerPlayFinish(const QString &amrPath) override;
    void stopPlay(bool force);

    // TableViewDataSource / TableViewDelegate
    int numberOfRows(ZantoPlatform::TableView *tableView, int section) override;
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *tableView,
                                             const ZantoPlatform::IndexPath &indexPath) override;
    double heightForRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didSelectRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;

    // Inspection.
    const ZantoChatMsgDataList &msgDataList() const { return m_msgDataList; }
    const QList<ZantoChatCellDataPtr> &resultList() const { return m_resultList; }
    QDateTime lastMsgTime() const { return m_lastMsgTime; }
    ZantoPlatform::TableView *tableView() const { return m_tableView; }
    // The text shown over an empty history.
    ZantoPromptView *emptyView() const;
    bool headerHidden() const;
    AmrPlayer *amrPlayer() const { return m_player; }
    bool isPlaying() const { return m_isPlaying; }
    QString soundMsgId() const { return m_soundMsgId; }
    int pageSize() const { return m_isNotQEV ? 200 : 20; }
    // Pages read or asked for (every answer counted, also stale ones).
    int requestCount() const { return m_requests; }

protected:
    void dealloc() override;

private:
    ZantoSocketServer *socketServer() const;
    ZantoChatCellDataPtr cellFor(const ZantoChatMsgDataPtr &message, bool isShowName);
    ZantoChatCellDataPtr timeCellFor(const QDateTime &time, bool isFirst);
    double rowWidth() const;

    QString m_tagCode;
    QString m_groupId;
    QString m_toQevUserId;
    QString m_toQevUserNickname;

    bool m_isNotQEV = false;
    bool m_isQEVGroup = false;
    ZantoChatMsgDataList m_msgDataList;
    QSet<QString> m_msgIds; // of m_msgDataList: a page boundary may repeat one
    QList<ZantoChatCellDataPtr> m_resultList;
    // Row models kept across rebuilds: a rebuild lays out only new messages.
    ZantoChatRowCache m_rowCache;
    QDateTime m_lastMsgTime;
    QDateTime m_lastShowTime;
    quint64 m_generation = 0; // answers to an older read are dropped
    int m_requests = 0;

    QPointer<ZantoPlatform::TableView> m_tableView;
    QPointer<ZantoPromptView> m_emptyView;
    AmrPlayer *m_player = nullptr; // child of the screen
    bool m_isPlaying = false;
    QString m_soundMsgId;
    QPointer<ZantoChatTableViewCell> m_soundCell;
    qint64 m_soundPlayIndex = -1;
};
