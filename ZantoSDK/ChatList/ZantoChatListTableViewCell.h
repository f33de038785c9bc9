#pragma once

#include "ChatList/ZantoChatListCellData.h"
#include "Platform/UIKit/TableViewCell.h"

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class ZantoAvatarView;
class ZantoChatListMessageView;
namespace ZantoPlatform {
class BadgeView;
class ImageView;
class Label;
class LongPressGestureRecognizer;
class PopupMenu;
} // namespace ZantoPlatform

// One conversation of the list, 80 points high: avatar, title, last message
// with emoji, friendly time, "[有人@你]", sending or failed icon, unread badge
// (a red dot when muted), mute icon and pin marker. A long press (or a
// right click) opens the row menu at the pointer; the choice goes back to
// the list as a menu code.
class ZantoChatListTableViewCell : public ZantoPlatform::TableViewCell
{
    Q_OBJECT
public:
    static constexpr double rowHeight = 80;
    using MenuBlock = std::function<void(qint64 code, const QString &chatId)>;

    explicit ZantoChatListTableViewCell(const QString &reuseIdentifier, QWidget *parent = nullptr);
    ~ZantoChatListTableViewCell() override;

    void setCellContent(const ZantoChatListCellDataPtr &cellData, bool hasLine);
    ZantoChatListCellDataPtr cellData() const { return m_cellData; }
    void setMenuDidSelectBlock(MenuBlock block) { m_menuDidSelectBlock = std::move(block); }

    bool topChatEnable() const { return m_topChatEnable; }
    bool deleteChatEnable() const { return m_deleteChatEnable; }
    bool silentChatEnable() const { return m_silentChatEnable; }

    // The long press at a point of the card.
    void longPressGestureRecognized(const QPointF &location);
    // The row menu's titles for the flags of the last long press.
    QStringList menuTitles() const;
    // Opens the row menu (or, for a dissolved group, answers code 105).
    void showMenu(const QPointF &location);
    // As if the user picked the menu item of that title.
    void selectMenuTitle(const QString &title);
    // The menu that is open, if any.
    ZantoPlatform::PopupMenu *menu() const;

    void topChat();
    void untopChat();
    void deleteChat();
    void silentChat();
    void unsilentChat();

    // Inspection (tests and screens).
    ZantoAvatarView *avatarView() const { return m_avatarView; }
    ZantoPlatform::Label *titleLabel() const { return m_titleLabel; }
    ZantoPlatform::Label *timeLabel() const { return m_timeLabel; }
    ZantoPlatform::Label *atLabel() const { return m_atLabel; }
    ZantoPlatform::ImageView *statusImageView() const { return m_statusImageView; }
    ZantoPlatform::ImageView *topImageView() const { return m_topImageView; }
    ZantoPlatform::ImageView *redBallView() const { return m_redBallView; }
    ZantoPlatform::ImageView *silentImageView() const { return m_silentImageView; }
    ZantoPlatform::BadgeView *badgeView() const { return m_badgeView; }
    ZantoChatListMessageView *messageView() const { return m_messageView; }
    QWidget *lineView() const { return m_lineView; }
    QWidget *cardView() const { return m_cardView; }
    // The status icon's bundle name ("icon_list_ing", "icon_list_failure"),
    // empty when none is shown.
    QString statusImageName() const { return m_statusImageName; }

    void prepareForReuse() override;
    // The Menu key on the row: the held press's menu at the card's middle,
    // with the focus in it.
    bool openMenu() override;

protected:
    void layoutSubviews() override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void initSubviews();
    void menuPicked(qint64 code);
    void setCardPressed(bool pressed);

    ZantoChatListCellDataPtr m_cellData;
    MenuBlock m_menuDidSelectBlock;
    bool m_topChatEnable = false;
    bool m_deleteChatEnable = false;
    bool m_silentChatEnable = false;
    bool m_hasLine = false;
    double m_atWidth = 0;
    double m_statusWidth = 0;
    double m_statusGap = 0;
    // The last message is laid out for a row width, less what stands
    // before and after it.
    double m_messageReserve = 0;
    double m_messageLaidOutFor = 0;
    QString m_statusImageName;

    QWidget *m_cardView = nullptr;
    ZantoAvatarView *m_avatarView = nullptr;
    ZantoPlatform::Label *m_timeLabel = nullptr;
    ZantoPlatform::ImageView *m_topImageView = nullptr;
    ZantoPlatform::Label *m_titleLabel = nullptr;
    ZantoPlatform::Label *m_atLabel = nullptr;
    ZantoPlatform::ImageView *m_statusImageView = nullptr;
    ZantoChatListMessageView *m_messageView = nullptr;
    ZantoPlatform::BadgeView *m_badgeView = nullptr;
    ZantoPlatform::ImageView *m_redBallView = nullptr;
    ZantoPlatform::ImageView *m_silentImageView = nullptr;
    QWidget *m_lineView = nullptr;
    ZantoPlatform::LongPressGestureRecognizer *m_longPressGestureRecognizer = nullptr;
    QPointer<ZantoPlatform::PopupMenu> m_menu;
};
