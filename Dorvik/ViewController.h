#pragma once

#include "SessionData.h"

#include <ZantoSDK/ViewController.h>

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

class DemoHostDelegate;
class DemoTextLabel;
#include "MessageViewController.h"
class QLabel;
class QLineEdit;
class QScrollArea;

// The demonstration's main screen: a form with which a tester drives the
// component step by step, and the component's host delegate (through
// DemoHostDelegate, which forwards every callback here).
class ViewController : public ZantoPlatform::ViewController
{
    Q_OBJECT
public:
    ViewController();
    ~ViewController() override;

    // ---- steps (tags of the step rows)
    enum Tag {
        TagInitSDK = 100,
        TagLogin = 101,
        TagMessageCenter = 102,
        TagSingleChat = 103,
        TagGroupChat = 104,
        TagLogout = 105,
        TagMessageNum = 106,
        TagQevUserId = 108,
        TagMessageCenter2 = 109,
        TagConnected = 110,
        TagDisconnected = 111,
        TagLogFile = 120,
        TagEnvField = 300,
        TagAppUserField = 301,
    };

    void labelClick(int tag);
    void changeStatus(int tag);
    void resetStatus(int tag);
    bool isTicked(int tag) const;
    void changeLabelTip(int tag, const QString &message);
    QString labelText(int tag) const;

    // Environment and user pickers (row = index in the picker).
    void selectEnv();
    void chooseEnv(qint64 row);
    void selectAppUserId();
    void selectAppUserId(qint64 index);
    // The preset user the form signs in as (0, "自定义", when none).
    qint64 currentUserRow() const;
    qint64 seletedEnvRow() const { return m_seletedEnvRow; }
    const QStringList &envNameArray() const { return m_envNameArray; }
    const QList<QVariantMap> &appUserArray() const { return m_appUserArray; }

    // The form's fields by name ("mapType", "appUserId", "qevUserId",
    // "nickName", "toAppUserId", "toQevUserId", "toNickName", "appGroupId",
    // "appGroupType", "qevGroupId", "groupName", "openAPI", "env", ...).
    QLineEdit *field(const QString &name) const;
    QString fieldText(const QString &name) const;
    void setFieldText(const QString &name, const QString &text);

    SessionListPtr sessionList() const { return m_sessionList; }
    MessageViewController *controller() const { return m_controller; }
    QString openAPI() const { return m_openAPI; }
    // The platform user id of the current login (empty when logged out).
    QString loggedInQevUserId() const { return m_loggedInQevUserId; }
    // The latest callback lines (up to 1000), oldest first, as logged.
    QStringList callbackLog() const { return m_callbackLog; }
    qint64 callbackCount() const { return m_callbackCount; }
    // Whether a callback of this kind (its line up to the first ':') came.
    bool sawCallback(const QString &kind) const { return m_callbackKinds.contains(kind); }
    QScrollArea *scrollView() const { return m_scrollView; }
    DemoTextLabel *callbackPanel() const { return m_callbackPanel; }

    static bool isEmpty(const QString &text) { return text.isEmpty(); }
    // The tick's 1 s fade (off in the offscreen tour).
    static void setAnimationsEnabled(bool enabled);

    // ---- host callbacks (DemoHostDelegate forwards them)
    void initSDKSuccess();
    void initSDKError(const QString &message);
    void exitSDKSuccess();
    void socketServerConnected(bool success, const QString &message);
    void socketServerDisconnected(bool isKickout, const QString &message);
    void pushServerBind(bool success, const QString &message);
    void pushServerUnbind(bool success, const QString &message);
    void messageNumChangeCallback(const QString &channelId, qint64 newMsgNum, const QString &lastMsg,
                                  const QDateTime &lastMsgTime);
    void messageContentChangeCallback(const QString &channelCode);
    void messageContentClickCallback(const QString &outPrama);
    void innerActionClick(qint64 actionType, const QVariantMap &actionPrama);

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initData();
    void initSubviews();
    void initEnvData();
    QLineEdit *addTextFieldItem(const QString &label, const QString &placeHolder, int tag, const QString &name);
    DemoTextLabel *addTipLabel(const QString &text, int tag = 0, int kind = 0);
    void addGap(double gap);
    void layoutForm();
    void layoutCallbackPanel();
    void logCallback(const QString &line);
    void showCallbacks();

    void initSDK();
    void getChanelListToServer();
    void getQevUserId();
    void loginToSocket();
    void messageNumChange();
    void gotoMessageCenter();
    void gotoMessageCenter2();
    void jumpToMessageCenter(qint64 pageStyle, int tag);
    void gotoSingleChat();
    void gotoGroupChat();
    void logoutFromSocket();
    void gotoLogFile();
    void updateBadge();

    std::unique_ptr<DemoHostDelegate> m_delegate;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_content = nullptr;
    DemoTextLabel *m_callbackPanel = nullptr;
    // The form from the top, placed again whenever its width or a note's
    // text changes: a gap, a named field, or a note with its tick.
    struct FormRow
    {
        double gap = 0;
        QWidget *title = nullptr;
        QWidget *field = nullptr;
        DemoTextLabel *note = nullptr;
        int kind = 0;
        QWidget *checkBox = nullptr;
    };
    QList<FormRow> m_formRows;
    double m_formHeight = 0;
    QPointer<MessageViewController> m_controller;
    SessionListPtr m_sessionList;
    QStringList m_envNameArray;
    qint64 m_seletedEnvRow = -1;
    QString m_openAPI;
    QString m_line;
    QList<QVariantMap> m_appUserArray;
    QMap<QString, QLineEdit *> m_fields;
    QMap<int, DemoTextLabel *> m_labels;
    QMap<int, QLabel *> m_checkBoxes; // by row tag (view tag = row tag + 100)
    QMap<int, bool> m_ticked;
    QStringList m_callbackLog;
    qint64 m_callbackCount = 0;
    QSet<QString> m_callbackKinds;
    QString m_pendingQevUserId;
    QString m_loggedInQevUserId;
};
