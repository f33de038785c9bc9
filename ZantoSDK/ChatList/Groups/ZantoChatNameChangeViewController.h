#pragma once

#include "ChatList/Groups/ZantoTextFieldDelegate.h"
#include "Core/ZantoGroupAuthConfig.h"
#include "Core/ZantoGroupRecords.h"
#include "Platform/UIKit/TextEditRange.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

class QWidget;
class ZantoKeyBoardAddView;
class ZantoSocketServer;
class ZantoTextField;
class ZantoTextView;
namespace ZantoPlatform {
class BarButtonItem;
struct Notification;
}

// Renames a group (type 0) or edits its notice (type 1). Checks the text
// (names of 30 and notices of 150 UTF-16 units, never splitting a surrogate
// pair), sends the change to the platform and, once the platform accepted
// it, hands the sent text and the platform's answer to `block` and closes.
// Storing the change and telling the other screens is the opener's part.
class ZantoChatNameChangeViewController : public ZantoBaseViewController, public ZantoTextFieldDelegate
{
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 30;
    static constexpr int kMaxBriefLength = 150;

    // (new name or null, new notice or null, the platform's result)
    using ResultBlock = std::function<void(const QString &name, const QString &brief, const QVariantMap &result)>;

    ZantoChatNameChangeViewController();
    ~ZantoChatNameChangeViewController() override;

    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    ResultBlock block() const { return m_block; }
    void setBlock(ResultBlock block) { m_block = std::move(block); }
    ZantoGroupDataPtr groupItem() const { return m_groupItem; }
    void setGroupItem(ZantoGroupDataPtr groupItem) { m_groupItem = std::move(groupItem); }
    const ZantoGroupAuthConfig &groupAuthConfig() const { return m_groupAuthConfig; }
    void setGroupAuthConfig(const ZantoGroupAuthConfig &config) { m_groupAuthConfig = config; }
    // The group id to use when the opener has no group record.
    QString groupId() const;
    void setGroupId(const QString &groupId) { m_groupId = groupId; }

    ZantoTextField *nameTextField();
    QWidget *contentView();
    ZantoTextView *briefTextView();
    ZantoKeyBoardAddView *finshView() const { return m_finshView; }
    ZantoPlatform::BarButtonItem *rightBar() const { return m_rightBar; }
    // Whether the save button takes touches.
    bool isSaveEnabled() const;
    // A change is on its way to the platform.
    bool isSaving() const { return m_saving; }
    bool canModifyGroupName() const { return m_canModifyGroupName; }
    bool canModifyGroupNotice() const { return m_canModifyGroupNotice; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void initData();
    void initNavBar();
    void initRightBarButtonItem();
    void initSubViews();
    void initChangeNameViews();
    void initBriefViews();
    void registerNotification();
    void unRegisterNotification();
    void saveAction(QObject *sender);
    void saveName(QObject *sender);
    void saveBrief(QObject *sender);
    void saveNameChange(ZantoTextField *textField);
    void modifyGroupInfoToServer(const QString &path, const QVariantMap &params);
    void adjustBriefTextView();
    void onReceiveGroupAuthChangedNotification(const ZantoPlatform::Notification &notification);
    void backToPreviousPage(bool animated);

    // ZantoTextFieldDelegate
    std::optional<bool> textField(ZantoTextField *textField, int location, int length,
                                  const QString &string) override;
    std::optional<bool> textFieldShouldReturn(ZantoTextField *textField) override;
    bool textView(ZantoTextView *textView, const ZantoPlatform::TextEditRange &edit);

protected:
    void dealloc() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSaveButtonLive(bool live);

    qint64 m_type = 0;
    ResultBlock m_block;
    ZantoGroupDataPtr m_groupItem;
    ZantoGroupAuthConfig m_groupAuthConfig;
    QString m_groupId;
    ZantoTextField *m_nameTextField = nullptr;
    QWidget *m_contentView = nullptr;
    ZantoTextView *m_briefTextView = nullptr;
    ZantoKeyBoardAddView *m_finshView = nullptr;
    ZantoSocketServer *m_socketServer = nullptr;
    bool m_canModifyGroupName = false;
    bool m_canModifyGroupNotice = false;
    ZantoPlatform::BarButtonItem *m_rightBar = nullptr;
    bool m_saveLive = false;
    double m_offset = 0;
    bool m_saving = false;
};
