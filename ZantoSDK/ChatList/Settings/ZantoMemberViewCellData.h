#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// One item of the member strip: a member's avatar, or one of the two action
// items (add, remove). What an item is travels in `kind`: a member whose id
// happens to read "addMember" stays a member.
struct ZantoMemberViewCellData
{
    enum class Kind { Member, AddMember, MinusMember };

    Kind kind = Kind::Member;
    // The member's platform user id, or "addMember" / "minusMember".
    QString code;
    // A member's avatar address; for an action item the name of a bundle image.
    QString url;
    // The member's name (shown when the avatar shows text).
    QString placeholderStr;

    static std::shared_ptr<ZantoMemberViewCellData> addMemberItem();
    static std::shared_ptr<ZantoMemberViewCellData> minusMemberItem();
    bool isAction() const { return kind != Kind::Member; }
};

using ZantoMemberViewCellDataPtr = std::shared_ptr<ZantoMemberViewCellData>;
using ZantoMemberViewCellDataList = QList<ZantoMemberViewCellDataPtr>;
