#pragma once

#include "ChatList/Members/ZantoGroupMemberCellData.h"
#include "Platform/UIKit/TableViewCell.h"

#include <QtCore/QStringList>

#include <functional>

namespace ZantoPlatform {
class Button;
class Label;
}
class ZantoAvatarView;

// The 55-point row of the member screen: a radio mark when picking many,
// the avatar, the name with the member's tag after it, and an optional
// action button ("移除", "解禁") whose taps go to the screen.
class ZantoGroupMemberTableViewCell : public ZantoPlatform::TableViewCell
{
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("GroupMemberTableViewCell");
    // The tapped action button; its accessible description is the JSON text
    // {"memberId", "nickName"} of the row.
    using DeleteButtonBlock = std::function<void(ZantoPlatform::Button *button)>;

    explicit ZantoGroupMemberTableViewCell(QWidget *parent = nullptr);
    ~ZantoGroupMemberTableViewCell() override;

    // Fills and lays out the row for the table's current width.
    void setCellContent(const ZantoGroupMemberCellDataPtr &row, bool isSelectUser, const QStringList &selectList,
                        bool action, const QString &actionButtonText);

    void setDeleteButtonBlcok(DeleteButtonBlock block) { m_deleteButtonBlcok = std::move(block); }
    void deleteButtonClick(ZantoPlatform::Button *button);
    // The JSON text {"memberId", "nickName"} the row's action button carries.
    static QString actionValue(const QObject *button);
    // A row let go of forgets the member it showed.
    void prepareForReuse() override;

    ZantoPlatform::Button *selectButton() const { return m_selectButton; }
    ZantoAvatarView *avatarView() const { return m_avatarView; }
    ZantoPlatform::Label *nameLabel() const { return m_nameLabel; }
    ZantoPlatform::Label *userTagLabel() const { return m_userTagLabel; }
    ZantoPlatform::Button *deleteButton() const { return m_deleteButton; }
    QWidget *lineLayer() const { return m_lineLayer; }
    ZantoGroupMemberCellDataPtr cellData() const { return m_cellData; }

    double userRoleViewHeight() const { return m_userRoleViewHeight; }
    double selectBtnWidth() const { return m_selectBtnWidth; }
    double avatarWidth() const { return m_avatarWidth; }
    double deleteBtnWidth() const { return m_deleteBtnWidth; }

protected:
    // A row that changes width lays its content out again.
    void resizeEvent(QResizeEvent *event) override;

private:
    void initSubviews();
    double rowWidth() const;

    ZantoPlatform::Button *m_selectButton = nullptr;
    ZantoAvatarView *m_avatarView = nullptr;
    ZantoPlatform::Label *m_nameLabel = nullptr;
    ZantoPlatform::Button *m_deleteButton = nullptr;
    ZantoPlatform::Label *m_userTagLabel = nullptr;
    QWidget *m_lineLayer = nullptr;
    double m_userRoleViewHeight = 55;
    double m_selectBtnWidth = 22;
    double m_avatarWidth = 36;
    double m_deleteBtnWidth = 56;
    DeleteButtonBlock m_deleteButtonBlcok;
    ZantoGroupMemberCellDataPtr m_cellData;
    // The last filling, applied again at a new width.
    bool m_filled = false;
    bool m_isSelectUser = false;
    QStringList m_selectList;
    bool m_action = false;
    double m_laidOutWidth = 0;
};
