/*
 * Builds the member strip's items and the cell that shows one. Two factories make the add and
 * remove action items, each with its own kind, code and image name. Member items are made
 * elsewhere. The cell owns a 50 x 50 avatar view. setCellContent fills it from an item and sets
 * what a screen reader says, and prepareForReuse clears the avatar before the cell shows another
 * item.
 */
#include "ChatList/Settings/OnlyIMGCollectionViewCell.h"

#include "Widgets/ZantoAvatarView.h"

using namespace Qt::Literals::StringLiterals;

std::shared_ptr<ZantoMemberViewCellData> ZantoMemberViewCellData::addMemberItem()
{
    auto item = std::make_shared<ZantoMemberViewCellData>();
    item->kind = Kind::AddMember;
    // The code tells the two action items apart from members, whose code is their member id.
    item->code = u"addMember"_s;
    item->url = u"icon_plus"_s;
    return item;
}

std::shared_ptr<ZantoMemberViewCellData> ZantoMemberViewCellData::minusMemberItem()
{
    auto item = std::make_shared<ZantoMemberViewCellData>();
    item->kind = Kind::MinusMember;
    item->code = u"minusMember"_s;
    item->url = u"icon_minus"_s;
    return item;
}

OnlyIMGCollectionViewCell::OnlyIMGCollectionViewCell(QWidget *parent) : ZantoPlatform::CollectionViewCell(parent)
{
    setBackgroundColor(Qt::transparent);
    // The avatar fills a 50 x 50 square at the content view's origin and belongs to the content
    // view.
    m_avatarView = new ZantoAvatarView(QRect(0, 0, 50, 50), contentView());
    m_avatarView->setCornerRadius(6);
}

void OnlyIMGCollectionViewCell::prepareForReuse()
{
    CollectionViewCell::prepareForReuse();
    m_avatarView->clear();
}

void OnlyIMGCollectionViewCell::setCellContent(const ZantoMemberViewCellDataPtr &item)
{
    // A null item changes nothing, so the cell keeps whatever it showed before.
    if (!item)
        return;
    m_avatarView->setImageUrl(item->url);
    // Action items use a local image and no name text. Members get a remote image, with their name
    // text shown in its place.
    if (item->isAction()) {
        m_avatarView->setLocal(true);
        m_avatarView->setNameText(QString());
    } else {
        m_avatarView->setLocal(false);
        m_avatarView->setNameText(item->placeholderStr);
    }
    m_avatarView->showAvatar();
    // What a screen reader says of the item: the member, or the action.
    switch (item->kind) {
    case ZantoMemberViewCellData::Kind::AddMember:
        setAccessibleName(u"添加成员"_s);
        break;
    case ZantoMemberViewCellData::Kind::MinusMember:
        setAccessibleName(u"删除成员"_s);
        break;
    case ZantoMemberViewCellData::Kind::Member:
        // A member with no name is announced by their code, which is the member id.
        setAccessibleName(item->placeholderStr.isEmpty() ? item->code : item->placeholderStr);
        break;
    }
}
