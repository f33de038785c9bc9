#pragma once

#include "Core/ZantoMessageRecords.h"
#include "Databases/ZantoMessageSearchDataMng.h"
#include "Messages/Names/ZantoSenderNames.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Platform/UIKit/TextField.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include <memory>
#include <optional>

class ZantoTextLayout;

// "查找聊天记录": finds the messages of one conversation that this device
// keeps, by any part of their text, as the user types. Newest first, each
// with its sender, its time and the matching parts coloured; older matches
// are read as the reader scrolls down. A tap opens the conversation at that
// message. The store is read off the GUI thread.
class ZantoChatSearchViewController : public ZantoBaseViewController,
                                      public ZantoPlatform::TableViewDataSource,
                                      public ZantoPlatform::TableViewDelegate
{
    Q_OBJECT
public:
    ZantoChatSearchViewController();
    ~ZantoChatSearchViewController() override;

    // ---- inputs, set before the view loads
    QString chatId() const { return m_chatId; }
    void setChatId(const QString &chatId) { m_chatId = chatId; }
    bool isGroup() const { return m_isGroup; }
    void setIsGroup(bool isGroup) { m_isGroup = isGroup; }
    // The peer's name for its messages that carry none (one-to-one chats).
    QString peerName() const { return m_peerName; }
    void setPeerName(const QString &name) { m_peerName = name; }
    qint64 userType() const { return m_userType; }
    void setUserType(qint64 userType) { m_userType = userType; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Searches for `text` now (typing waits for a short pause first).
    void search(const QString &text);

    // ---- inspection
    ZantoPlatform::TextField *searchField() const { return m_searchField; }
    ZantoPlatform::TableView *resultTableView() const { return m_tableView; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    const ZantoChatMsgDataList &results() const { return m_results; }
    QString shownQuery() const { return m_query; }
    // A read of the store is under way.
    bool isSearching() const { return m_searching; }
    // The sender shown for a message.
    QString senderName(const ZantoChatMsgData &message) const;

    // TableViewDataSource / TableViewDelegate
    int numberOfRows(ZantoPlatform::TableView *tableView, int section) override;
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *tableView,
                                             const ZantoPlatform::IndexPath &indexPath) override;
    double heightForRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didSelectRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didScroll(ZantoPlatform::TableView *tableView) override;

    // Wait after the last key before the store is read.
    static constexpr int kTypingPauseMs = 200;
    static constexpr int kPageSize = 50;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutViews();
    // Reads a page off the GUI thread; `more`: the next page of the shown query.
    void startRead(const QString &text, bool more);
    void showPage(quint64 generation, const QString &text, bool more,
                  const std::optional<ZantoMessageSearchPage> &page);
    std::shared_ptr<const ZantoTextLayout> layoutOf(qsizetype row);
    void updateEmptyState();
    // The names of a group's senders, asked once per sender.
    void nameSenders(const ZantoChatMsgDataList &messages);

    QString m_chatId;
    bool m_isGroup = false;
    QString m_peerName;
    qint64 m_userType = 0;

    QPointer<QWidget> m_bar;
    QPointer<ZantoPlatform::TextField> m_searchField;
    QPointer<ZantoPlatform::TableView> m_tableView;
    QPointer<QLabel> m_emptyLabel;
    QPointer<QLabel> m_indexingLabel;
    QPointer<QTimer> m_typingTimer;

    // The platform's records of a group's senders, and who was asked.
    ZantoSenderNames::Users m_users;
    QSet<QString> m_askedSenders;
    QString m_query;
    ZantoChatMsgDataList m_results;
    QHash<const ZantoChatMsgData *, std::shared_ptr<const ZantoTextLayout>> m_layouts;
    double m_layoutWidth = 0;
    std::optional<ZantoMessageSearchDataMng::Continuation> m_next;
    bool m_more = false;
    bool m_searching = false;
    bool m_indexing = false;
    quint64 m_generation = 0;
    // Lets a read that finishes after the screen went drop its answer.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
