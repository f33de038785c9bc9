#pragma once

#include "ChatList/Settings/ZantoMemberViewCellData.h"
#include "Platform/UIKit/CollectionViewCell.h"

class ZantoAvatarView;

// One item of the member strip: a 50 x 50 avatar with rounded corners.
class OnlyIMGCollectionViewCell : public ZantoPlatform::CollectionViewCell
{
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("OnlyIMGCollectionViewCell");

    explicit OnlyIMGCollectionViewCell(QWidget *parent = nullptr);

    // Action items show their bundle image, members their web avatar (or
    // their name, by the host's avatar choice). Every call decides anew, so
    // a reused cell never keeps the previous item's kind.
    void setCellContent(const ZantoMemberViewCellDataPtr &item);
    ZantoAvatarView *avatarView() const { return m_avatarView; }
    // A cell let go of forgets the member it showed.
    void prepareForReuse() override;

private:
    ZantoAvatarView *m_avatarView = nullptr;
};
