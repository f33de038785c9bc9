/*
 * Builds a member row's subviews once, at fixed heights, and lays them out again on each
 * setCellContent. That layout walks left to right, with `left` as the next x and `room` as the
 * width still free. It stores its inputs so resizeEvent can repeat the layout at a new width, and
 * prepareForReuse forgets them. Taps on the action button go through deleteButtonClick to the
 * block the screen sets. The member the button acts on is kept as JSON in a dynamic property that
 * actionValue reads back.
 */
#include "ChatList/Members/ZantoGroupMemberTableViewCell.h"

#include "Core/ZantoDisplayText.h"
#include "Core/ZantoStringUtil.h"
#include "Core/ZantoValidators.h"
#include "Platform/UIKit/Accessibility.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoImageBundle.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;
using ZantoPlatform::Label;

namespace {

// Colours are given as "#rrggbb" text and parsed by zanto_colorWithString.
QColor color(const char *hex)
{
    return zanto_colorWithString(QString::fromLatin1(hex));
}

// The member's tag in a thin rounded frame.
class TagLabel final : public Label
{
public:
    using Label::Label;

protected:
    // The text is painted first, then the frame over it. A 0.5 pen inset by 0.25 keeps the whole
    // stroke inside the widget.
    void paintEvent(QPaintEvent *event) override
    {
        Label::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color("#20abfe"), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 3, 3);
    }
};

// Name of the dynamic property on the action button that holds the row's {"memberId", "nickName"}
// JSON.
constexpr const char *kActionValueProperty = "zantoAccessibilityValue";

// Negative sizes become 0, and the float rect is rounded outward to whole pixels.
QRect frame(double x, double y, double w, double h)
{
    return QRectF(x, y, std::max(0.0, w), std::max(0.0, h)).toAlignedRect();
}

} // namespace

ZantoGroupMemberTableViewCell::ZantoGroupMemberTableViewCell(QWidget *parent)
    : TableViewCell(Style::Default, reuseIdentifier, parent)
{
    initSubviews();
}

ZantoGroupMemberTableViewCell::~ZantoGroupMemberTableViewCell() = default;

double ZantoGroupMemberTableViewCell::rowWidth() const
{
    // The row is as wide as its table; before it is placed, the screen.
    if (width() > 0)
        return width();
    return ZantoPlatform::Application::shared()->mainScreenSize().width();
}

void ZantoGroupMemberTableViewCell::initSubviews()
{
    ZantoStyleUtil::setTableViewCellStyle(this);
    const double w = rowWidth();
    QWidget *content = contentView();

    m_selectButton = new Button(content);
    // The radio mark takes no mouse events, so a tap on it reaches the row underneath.
    m_selectButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selectButton->setGeometry(frame(15, 16.5, m_selectBtnWidth, m_selectBtnWidth));
    m_selectButton->setImage(zanto_imageNamedBundle(u"icon_radio"_s), Button::Normal);
    m_selectButton->hide();

    m_avatarView = new ZantoAvatarView(content);
    // The x of 0 is a placeholder; setCellContent moves the avatar after the radio mark, or to the
    // margin.
    m_avatarView->setGeometry(frame(0, 9.5, m_avatarWidth, m_avatarWidth));
    m_avatarView->setCornerRadius(2);

    m_nameLabel = new Label(content);
    // Zero width until setCellContent measures the name.
    m_nameLabel->setGeometry(frame(0, 17.5, 0, 20));
    m_nameLabel->setTextColor(color("#000000"));
    m_nameLabel->setFont(ZantoPlatform::systemFont(15));
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameLabel->setBackgroundColor(QColor());

    m_userTagLabel = new TagLabel(content);
    m_userTagLabel->setGeometry(frame(0, 19.5, 0, 16));
    m_userTagLabel->setTextColor(color("#20abfe"));
    m_userTagLabel->setFont(ZantoPlatform::systemFont(11));
    m_userTagLabel->setAlignment(Qt::AlignCenter);
    m_userTagLabel->setBackgroundColor(QColor());
    m_userTagLabel->hide();

    m_deleteButton = new Button(content);
    // Placed 71 points from the right edge: the 56-point button plus a 15-point margin.
    m_deleteButton->setGeometry(frame(w - 71, 13.5, m_deleteBtnWidth, 28));
    m_deleteButton->setCornerRadius(12);
    m_deleteButton->setClipsToBounds(true);
    m_deleteButton->setBorder(0.5, color("#20abfe"));
    m_deleteButton->setTitle(u"移除"_s, Button::Normal);
    m_deleteButton->setTitleColor(color("#20abfe"), Button::Normal);
    m_deleteButton->setFont(ZantoPlatform::systemFont(13));
    // The lambda always passes this row's own button, so the block can read that row's action
    // value from it.
    connect(m_deleteButton, &Button::touchUpInside, this, [this] { deleteButtonClick(m_deleteButton); });
    m_deleteButton->hide();

    // Built at the width known now; setCellContent sets its geometry again for each filling.
    m_lineLayer = ZantoStyleUtil::addSeparatorLine(content, QRectF(0, 54.5, w - 61, 0.5), color("#eeeeee"));
}

void ZantoGroupMemberTableViewCell::setCellContent(const ZantoGroupMemberCellDataPtr &row, bool isSelectUser,
                                                   const QStringList &selectList, bool action,
                                                   const QString &actionButtonText)
{
    // These inputs are kept so resizeEvent can call setCellContent again with the same content.
    m_cellData = row;
    m_filled = true;
    m_isSelectUser = isSelectUser;
    m_selectList = selectList;
    m_action = action;
    const double w = rowWidth();
    m_laidOutWidth = w;
    const QString memberId = row ? row->memberId() : QString();
    const QString nickName = row ? row->nickName() : QString();

    // Start at the 15-point left margin, with both margins taken from the free width. Example, w =
    // 375, picking, with the action button: left 15→52 and room 345→308. The avatar then takes 46
    // (room 262) and the button takes 71 (room 191), and the name starts at 98.
    double left = 15;
    double room = w - 30;
    m_selectButton->hide();
    if (isSelectUser) {
        m_selectButton->show();
        left = 15 + m_selectBtnWidth + 15;
        room -= m_selectBtnWidth + 15;
        // A row with no member id never shows as chosen.
        const bool chosen = !memberId.isNull() && selectList.contains(memberId);
        m_selectButton->setImage(zanto_imageNamedBundle(chosen ? u"icon_radio_sel"_s : u"icon_radio"_s),
                                 Button::Normal);
        m_selectButton->setSelected(chosen);
    }

    m_avatarView->move(frame(left, 9.5, m_avatarWidth, m_avatarWidth).topLeft());
    m_avatarView->setImageUrl(row ? row->headIcon() : QString());
    m_avatarView->setNameText(nickName);
    // The everyone row is set to local, and its head icon is replaced by the bundle image name.
    m_avatarView->setLocal(row && row->isAtAll);
    if (row && row->isAtAll)
        m_avatarView->setImageUrl(u"img_class_default"_s);
    m_avatarView->showAvatar();

    room -= m_avatarWidth + 10;
    if (action)
        room -= m_deleteBtnWidth + 15;
    left += m_avatarWidth + 10;
    // On a narrow row, room stops at 0 so later widths never go negative.
    room = std::max(0.0, room);

    m_userTagLabel->hide();
    double tagWidth = 0;
    bool hasTag = false;
    const QString userTag = row && row->memberData ? row->memberData->userTag : QString();
    if (ZantoValidators::isNotEmpty(userTag)) {
        m_userTagLabel->setText(userTag);
        // Tag width is the measured text rounded up, plus 10 for padding inside the frame, capped
        // at room. The tag's width and a 5-point gap then come off what the name may use.
        tagWidth = std::ceil(
                       ZantoStyleUtil::getTextSize(userTag, m_userTagLabel->font(), QSizeF(room, 12)).width())
                   + 10;
        tagWidth = std::min(tagWidth, room);
        m_userTagLabel->setGeometry(frame(left, 19.5, tagWidth, 16));
        m_userTagLabel->show();
        hasTag = true;
        room = std::max(0.0, room - (tagWidth + 5));
    }

    // A long name is cut with an ellipsis to the room left.
    double nameWidth = 0;
    if (!nickName.isEmpty()) {
        const QFontMetricsF metrics(m_nameLabel->font());
        const QString shown = ZantoDisplayText::name(nickName);
        // The label is as wide as the displayed name, up to room, so the tag can sit right after
        // it.
        nameWidth = std::min(room, std::ceil(metrics.horizontalAdvance(shown)));
        m_nameLabel->setText(metrics.elidedText(shown, Qt::ElideRight, nameWidth));
    } else {
        m_nameLabel->setText(QString());
    }
    m_nameLabel->setGeometry(frame(left, 17.5, nameWidth, 20));
    // The tag was first placed at `left`; now it moves past the name, 5 points after it.
    if (hasTag)
        m_userTagLabel->move(frame(left + nameWidth + 5, 19.5, tagWidth, 16).topLeft());

    // The separator starts under the name, not under the avatar, and runs to the right edge.
    m_lineLayer->setGeometry(frame(left, 54.5, w - left, 1));

    // The button is placed again for each filling, because the width may have changed since the
    // constructor.
    m_deleteButton->setGeometry(frame(w - 71, 13.5, m_deleteBtnWidth, 28));
    m_deleteButton->setVisible(action);
    // Only a null text keeps the current title; an empty but non-null text clears it.
    if (!actionButtonText.isNull())
        m_deleteButton->setTitle(actionButtonText, Button::Normal);
    // The member the button acts on travels with it, unspoken; a screen
    // reader hears whom it removes.
    m_deleteButton->setProperty(kActionValueProperty, ZantoStringUtil::toJSONString(
        QVariantMap{{u"memberId"_s, memberId}, {u"nickName"_s, nickName.isNull() ? u""_s : nickName}}));
    // The spoken name falls back to the member id when there is no nickname.
    const QString spokenName = nickName.isEmpty() ? memberId : nickName;
    m_deleteButton->setAccessibleDescription(spokenName);
    // The radio of a picker says whether the member is chosen.
    m_selectButton->setAccessibleName(u"选择"_s);
    m_selectButton->setAccessibleDescription(spokenName);
    m_selectButton->setCheckable(isSelectUser);
    // Checked only when picking, and then it matches the chosen state worked out above.
    m_selectButton->setChecked(isSelectUser && m_selectButton->isSelected());
    // The row the keys act on says it too.
    ZantoPlatform::Accessibility::setChecked(
        this, isSelectUser ? std::optional<bool>(m_selectButton->isSelected()) : std::nullopt);
    // The row says the whole name (the label may cut it) with its tag; a
    // member the platform does not know is called by its id.
    setAccessibleName(hasTag ? spokenName + u"，"_s + userTag : spokenName);
}

// No button, or a button with no property set, gives an empty string.
QString ZantoGroupMemberTableViewCell::actionValue(const QObject *button)
{
    return button ? button->property(kActionValueProperty).toString() : QString();
}

void ZantoGroupMemberTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // Clearing m_filled stops resizeEvent from laying out a member the row no longer shows.
    m_cellData.reset();
    m_filled = false;
    m_selectList.clear();
    m_avatarView->clear();
    m_nameLabel->clear();
    m_userTagLabel->clear();
    // The stale member JSON is removed, so a reused row cannot act on its previous member.
    m_deleteButton->setProperty(kActionValueProperty, QVariant());
    m_deleteButton->setAccessibleDescription(QString());
    m_selectButton->setAccessibleDescription(QString());
}

void ZantoGroupMemberTableViewCell::resizeEvent(QResizeEvent *event)
{
    ZantoPlatform::TableViewCell::resizeEvent(event);
    // The action title stays as it is (a null text keeps it).
    if (m_filled && width() > 0 && width() != m_laidOutWidth)
        setCellContent(m_cellData, m_isSelectUser, m_selectList, m_action, QString());
}

void ZantoGroupMemberTableViewCell::deleteButtonClick(Button *button)
{
    // With no block set, a tap does nothing.
    if (m_deleteButtonBlcok)
        m_deleteButtonBlcok(button);
}
