#include "ChatList/ZantoChatListTableViewCell.h"

#include "ChatList/ZantoChatListIcons.h"
#include "ChatList/ZantoChatListMessageView.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Engine/ZantoFaceUtil.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BadgeView.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/LongPressGestureRecognizer.h"
#include "Platform/UIKit/PopupMenu.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ImageView;
using ZantoPlatform::Label;

namespace {

constexpr double kAvatarLeft = 15;
constexpr double kAvatarSide = 50;
constexpr double kAvatarTop = (ZantoChatListTableViewCell::rowHeight - kAvatarSide) / 2;
constexpr double kMutedReserve = 28;

QColor color(const char *hex)
{
    return zanto_colorWithString(QString::fromLatin1(hex));
}

// The white card; clear while the row is pressed, so the grey row shows.
class CardView final : public QWidget
{
public:
    using QWidget::QWidget;
    bool pressed = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (pressed)
            return;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

const QString kTop = u"置顶聊天"_s;
const QString kUntop = u"取消置顶"_s;
const QString kDelete = u"移除聊天"_s;
const QString kSilent = u"开启免打扰"_s;
const QString kUnsilent = u"关闭免打扰"_s;

} // namespace

ZantoChatListTableViewCell::ZantoChatListTableViewCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(Style::Default, reuseIdentifier, parent)
{
    initSubviews();
}

ZantoChatListTableViewCell::~ZantoChatListTableViewCell() = default;

void ZantoChatListTableViewCell::initSubviews()
{
    setBackgroundColor(color("#f3f5f8"));
    setSelectionStyle(SelectionStyle::None);

    m_cardView = new CardView(contentView());

    m_avatarView = new ZantoAvatarView(m_cardView);
    m_avatarView->setCornerRadius(6);

    m_timeLabel = new Label(m_cardView);
    m_timeLabel->setFont(ZantoPlatform::systemFont(12));
    m_timeLabel->setTextColor(color("#bbbbbb"));
    m_timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_timeLabel->setBackgroundColor(QColor());

    m_topImageView = new ImageView(m_cardView);
    m_topImageView->setImage(ZantoChatListIcons::named(u"icon_chatlist_top"_s));
    m_topImageView->setAccessibleName(u"已置顶"_s);

    m_titleLabel = new Label(m_cardView);
    m_titleLabel->setFont(ZantoPlatform::systemFont(17));
    m_titleLabel->setTextColor(color("#000000"));
    m_titleLabel->setBackgroundColor(QColor());

    m_atLabel = new Label(m_cardView);
    m_atLabel->setFont(ZantoPlatform::systemFont(14));
    m_atLabel->setTextColor(QColor(0xff, 0x3b, 0x30));
    m_atLabel->setBackgroundColor(QColor());
    m_atLabel->hide();

    m_statusImageView = new ImageView(m_cardView);
    m_statusImageView->hide();

    m_messageView = new ZantoChatListMessageView(m_cardView);

    m_badgeView = new ZantoPlatform::BadgeView(m_cardView);

    m_redBallView = new ImageView(m_cardView);
    m_redBallView->setImage(ZantoChatListIcons::named(u"icon_redball"_s));
    m_redBallView->setCornerRadius(4.5);
    m_redBallView->hide();

    m_silentImageView = new ImageView(m_cardView);
    m_silentImageView->setImage(ZantoChatListIcons::named(u"icon_silent"_s));
    m_silentImageView->setAccessibleName(u"消息免打扰"_s);
    m_silentImageView->hide();

    m_lineView = new QWidget(m_cardView);
    m_lineView->setAutoFillBackground(true);
    QPalette pal = m_lineView->palette();
    pal.setColor(QPalette::Window, color("#eeeeee"));
    m_lineView->setPalette(pal);
    // A host page's style sheet cascades into an embedded list and would
    // repaint a plain widget in its own background; the line's own sheet wins.
    m_lineView->setStyleSheet(u"background: #eeeeee;"_s);

    m_longPressGestureRecognizer = new ZantoPlatform::LongPressGestureRecognizer(m_cardView);
    connect(m_longPressGestureRecognizer, &ZantoPlatform::LongPressGestureRecognizer::began, this,
            [this](const QPointF &location) { longPressGestureRecognized(location); });
}

void ZantoChatListTableViewCell::setCellContent(const ZantoChatListCellDataPtr &cellData, bool hasLine)
{
    m_cellData = cellData;
    m_hasLine = hasLine;
    const ZantoChatListData empty;
    const ZantoChatListData &d = cellData && cellData->data ? *cellData->data : empty;
    const bool silent = cellData && cellData->silent;

    m_avatarView->setImageUrl(d.logoUrl);
    m_avatarView->setNameText(d.chatTitle);
    m_avatarView->setAlwaysShowImage(cellData && cellData->isQEVGroup);
    m_avatarView->showAvatar();

    m_titleLabel->setText(ZantoDisplayText::name(d.chatTitle));
    m_topImageView->setVisible(cellData && cellData->top);

    // A draft shows in place of the last message until it is sent or cleared.
    const bool hasDraft = cellData && !cellData->draft.isEmpty();
    m_atWidth = 0;
    QString mark;
    if (!d.atMessageId.isEmpty())
        mark = u"[有人@你]"_s;
    if (hasDraft)
        mark += u"[草稿]"_s;
    if (!mark.isEmpty()) {
        m_atLabel->setText(mark);
        m_atWidth = ZantoStyleUtil::getTextSize(m_atLabel->text(), m_atLabel->font(), QSizeF(200, 21)).width() + 4;
    }
    m_atLabel->setVisible(m_atWidth > 0);

    // The dissolved-group mark (10) is not a sending state.
    const qint64 status = d.lastMsgStatus > 10 ? d.lastMsgStatus - 10 : d.lastMsgStatus;
    double w = m_atWidth;
    m_statusImageName.clear();
    m_statusWidth = 0;
    if (status == 1 || hasDraft) {
        m_statusGap = 0;
    } else {
        m_statusGap = 3;
        if (m_atWidth <= 0) {
            m_statusImageName = status == 2 ? u"icon_list_failure"_s : u"icon_list_ing"_s;
            m_statusImageView->setImage(ZantoChatListIcons::named(m_statusImageName));
            m_statusWidth = 12;
            w = 12;
        }
    }
    m_statusImageView->setVisible(m_statusWidth > 0);

    const double screenWidth = width() > 0 ? width() : ZantoPlatform::Application::defaultScreenSize().width();
    m_messageReserve = 80 + 10 + w + (silent ? kMutedReserve : 0);
    m_messageLaidOutFor = screenWidth;
    m_messageView->setText(hasDraft ? cellData->draft : d.lastMsg.isNull() ? u"暂无消息"_s : d.lastMsg,
                           screenWidth - m_messageReserve);

    const bool hasTime = d.lastMsgTime.isValid() && d.lastMsgTime.toMSecsSinceEpoch() / 1000 != 0;
    m_timeLabel->setText(hasTime ? ZantoDateUtil::getCommonFriendlyTime(d.lastMsgTime) : QString());

    const qint64 n = d.newMsgNum;
    // The badge shows exactly when it has a value.
    if (silent) {
        m_badgeView->setBadgeValue(QString());
        m_redBallView->setVisible(n >= 1);
    } else {
        m_redBallView->hide();
        m_badgeView->setCount(n); // "1" to "99", then "99+"
    }
    m_silentImageView->setVisible(silent);
    m_lineView->setVisible(hasLine);
    layoutSubviews();

    // A screen reader says the row as a whole: name, marks and last
    // message, time, unread count.
    QStringList spoken{ZantoDisplayText::name(d.chatTitle)};
    spoken.append(mark + ZantoFaceUtil::sharedFaceUtil()->spokenText(m_messageView->text()));
    if (!m_timeLabel->text().isEmpty())
        spoken.append(m_timeLabel->text());
    if (n > 0)
        spoken.append(u"%1条未读"_s.arg(n));
    if (silent)
        spoken.append(u"消息免打扰"_s);
    if (cellData && cellData->top)
        spoken.append(u"已置顶"_s);
    setAccessibleName(spoken.join(u"，"_s));
    // Its parts, for a reader's review: the whole name, and the marks said.
    m_titleLabel->setAccessibleName(ZantoDisplayText::name(d.chatTitle));
}

void ZantoChatListTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    if (!m_cardView)
        return;
    const double W = contentView()->width();
    m_cardView->setGeometry(contentView()->rect());
    m_avatarView->setGeometry(QRectF(kAvatarLeft, kAvatarTop, kAvatarSide, kAvatarSide).toRect());

    const double timeRight = W - 10;
    const double timeWidth = QFontMetricsF(m_timeLabel->font()).horizontalAdvance(m_timeLabel->text()) + 1;
    m_timeLabel->setGeometry(QRectF(timeRight - timeWidth, kAvatarTop + 3, timeWidth, 15).toAlignedRect());
    m_topImageView->setGeometry(QRectF(W - 4 - 8, 4, 8, 8).toRect());

    const double titleLeft = kAvatarLeft + kAvatarSide + 15;
    const double titleRight = timeRight - timeWidth - 15;
    m_titleLabel->setGeometry(QRectF(titleLeft, kAvatarTop, qMax(0.0, titleRight - titleLeft), 24).toRect());
    m_titleLabel->setText(QFontMetricsF(m_titleLabel->font())
                              .elidedText(ZantoDisplayText::name(m_cellData && m_cellData->data ? m_cellData->data->chatTitle
                                                                                                  : QString()),
                                          Qt::ElideRight, qMax(0.0, titleRight - titleLeft)));

    const double messageBottom = kAvatarTop + kAvatarSide - 1;
    const double messageTop = messageBottom - 21;
    m_atLabel->setGeometry(QRectF(titleLeft, messageTop, m_atWidth, 21).toRect());
    const double statusLeft = titleLeft + m_atWidth;
    m_statusImageView->setGeometry(QRectF(statusLeft, messageTop + 21.0 / 2 - 6, m_statusWidth, 12).toRect());
    const double messageLeft = statusLeft + m_statusWidth + m_statusGap;
    const bool silent = m_cellData && m_cellData->silent;
    const double messageRight = timeRight - (silent ? kMutedReserve : 0);
    m_messageView->setGeometry(QRectF(messageLeft, messageTop, qMax(0.0, messageRight - messageLeft), 21).toRect());
    // A row resized in place (a host's page narrowed) cuts its text again.
    if (m_cellData && width() > 0 && width() != m_messageLaidOutFor) {
        m_messageLaidOutFor = width();
        m_messageView->setText(m_messageView->text(), width() - m_messageReserve);
    }

    m_badgeView->setBadgeCenter(QPointF(kAvatarLeft + kAvatarSide, kAvatarTop));
    m_redBallView->setGeometry(QRectF(kAvatarLeft + kAvatarSide - 4.5, kAvatarTop - 4.5, 9, 9).toRect());
    m_silentImageView->setGeometry(
        QRectF(timeRight + 0.5 - 12, kAvatarTop + kAvatarSide - 6.5 - 12, 12, 12).toRect());
    m_lineView->setGeometry(QRectF(80, rowHeight - 1, W - 80, 1).toRect());
    m_badgeView->raise();
    m_redBallView->raise();
}

void ZantoChatListTableViewCell::longPressGestureRecognized(const QPointF &location)
{
    setCardPressed(false);
    setFocus();
    m_topChatEnable = m_cellData && m_cellData->top;
    m_deleteChatEnable = true;
    m_silentChatEnable = m_cellData && m_cellData->silent;
    showMenu(location);
}

bool ZantoChatListTableViewCell::openMenu()
{
    // The held press focuses the row; the menu gives the focus back to the
    // list it came from.
    const QPointer<QWidget> from = QApplication::focusWidget();
    longPressGestureRecognized(QRectF(m_cardView->rect()).center());
    if (!m_menu)
        return false;
    m_menu->takeFocus(from);
    return true;
}

ZantoPlatform::PopupMenu *ZantoChatListTableViewCell::menu() const
{
    return m_menu;
}

QStringList ZantoChatListTableViewCell::menuTitles() const
{
    QStringList titles{m_topChatEnable ? kUntop : kTop};
    if (m_deleteChatEnable)
        titles.append(kDelete);
    titles.append(m_silentChatEnable ? kUnsilent : kSilent);
    return titles;
}

void ZantoChatListTableViewCell::showMenu(const QPointF &location)
{
    if (!m_cellData || !m_cellData->data)
        return;
    if (m_cellData->data->lastMsgStatus >= 11) {
        menuPicked(105);
        return;
    }
    if (m_menu)
        m_menu->dismiss();
    const QPointer<ZantoChatListTableViewCell> guard(this);
    m_menu = ZantoPlatform::PopupMenu::showAtPoint(m_cardView, location, menuTitles(),
                                                   [guard](int, const QString &title) {
                                                       if (guard)
                                                           guard->selectMenuTitle(title);
                                                   });
}

void ZantoChatListTableViewCell::selectMenuTitle(const QString &title)
{
    if (m_menu)
        m_menu->dismiss();
    if (title == kTop)
        topChat();
    else if (title == kUntop)
        untopChat();
    else if (title == kDelete)
        deleteChat();
    else if (title == kSilent)
        silentChat();
    else if (title == kUnsilent)
        unsilentChat();
}

void ZantoChatListTableViewCell::topChat() { menuPicked(100); }
void ZantoChatListTableViewCell::untopChat() { menuPicked(101); }
void ZantoChatListTableViewCell::deleteChat() { menuPicked(102); }
void ZantoChatListTableViewCell::silentChat() { menuPicked(103); }
void ZantoChatListTableViewCell::unsilentChat() { menuPicked(104); }

void ZantoChatListTableViewCell::menuPicked(qint64 code)
{
    if (!m_cellData || !m_cellData->data || !m_menuDidSelectBlock)
        return;
    // A copy: the list may reload (and reuse this row) inside the block.
    const MenuBlock block = m_menuDidSelectBlock;
    block(code, m_cellData->data->chatId);
}

void ZantoChatListTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    if (m_menu)
        m_menu->dismiss();
    setCardPressed(false);
    // Nothing of the conversation stays in a row let go of: a hidden row
    // of the pool outlives a logout.
    m_cellData.reset();
    m_avatarView->clear();
    m_titleLabel->clear();
    m_titleLabel->setAccessibleName(QString());
    m_atLabel->clear();
    m_atLabel->hide();
    m_timeLabel->clear();
    m_messageView->clear();
    m_badgeView->setBadgeValue(QString());
    m_statusImageName.clear();
    m_statusImageView->hide();
    m_redBallView->hide();
    m_silentImageView->hide();
    m_topImageView->hide();
}

void ZantoChatListTableViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    longPressGestureRecognized(m_cardView->mapFrom(this, event->pos()));
    event->accept();
}

void ZantoChatListTableViewCell::mousePressEvent(QMouseEvent *event)
{
    TableViewCell::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        setCardPressed(true);
}

void ZantoChatListTableViewCell::mouseMoveEvent(QMouseEvent *event)
{
    TableViewCell::mouseMoveEvent(event);
    if (!(event->buttons() & Qt::LeftButton))
        setCardPressed(false);
}

void ZantoChatListTableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    setCardPressed(false);
    TableViewCell::mouseReleaseEvent(event);
}

void ZantoChatListTableViewCell::setCardPressed(bool pressed)
{
    auto *card = static_cast<CardView *>(m_cardView);
    if (card && card->pressed != pressed) {
        card->pressed = pressed;
        card->update();
    }
}
