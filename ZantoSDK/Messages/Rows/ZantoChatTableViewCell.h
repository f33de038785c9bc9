#pragma once

#include "Messages/Rows/ZantoChatCellData.h"
#include "Platform/UIKit/TableViewCell.h"

#include <QtCore/QPointer>

#include <functional>

class ZantoAvatarView;
class ZantoChatBubbleView;
class ZantoChatImageView;
class QLabel;
class ZantoLabel;

namespace ZantoPlatform {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
class LongPressGestureRecognizer;
} // namespace ZantoPlatform

// The one row of the conversation and history tables. It shows any message
// kind from its layout model (ZantoChatCellData): it assigns the model's
// frames and prepared text layouts and never measures. Rows are reused:
// every setCellContent() first resets all kind-specific views and the
// sending state, so nothing of the previous message shows through.
//
// The screens set the row's tag (the row index), the conversation flags and
// the report blocks on every dequeued row before filling it.
class ZantoChatTableViewCell : public ZantoPlatform::TableViewCell
{
    Q_OBJECT
public:
    static QString kReuseIdentifier() { return QStringLiteral("ChatTableViewCell"); }

    explicit ZantoChatTableViewCell(QWidget *parent = nullptr);
    ~ZantoChatTableViewCell() override;

    // isPlaying / remainingTime matter for voice rows only: YES and the
    // player's remaining whole seconds for the message playing, else NO, -1.
    void setCellContent(const ZantoChatCellDataPtr &cellData, bool isPlaying, int remainingTime);
    // The voice button of the shown record's side.
    ZantoPlatform::Button *getVoiceButton();
    // The playing or stopped look of the voice button.
    void playSound(bool playing);
    // The voice was played: the unread dot goes.
    void markAsReaded();
    // Stops the spinner; a non-null id becomes what avatar taps report.
    void markAsSuccess(const QString &newMsgId);
    // Stops the spinner and shows the resend button.
    void markAsFailure();
    // The upload of an own picture, voice or file `done` (0 to 1) over its
    // bubble; below 0 hides it.
    void showUploadProgress(double done);
    // The upload share shown ("42%"), hidden when none.
    QLabel *uploadProgressLabel() const { return m_progressLabel; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    ZantoChatCellDataPtr cellData() const { return m_cellData; }
    // The record shown last (the screens change it in place).
    ZantoChatMsgDataPtr shownRecord() const { return m_record; }

    // --- conversation flags and reports (set by the screens) ---
    QPointer<QWidget> msgTextView; // the conversation's input text view
    bool isQEVGroup = false;
    bool canGroupChat = false;
    bool isHistory = false;
    std::function<void(const QString &msgId)> atUserBlock;
    std::function<void(const QString &msgId)> viewUserInfoBlock;
    std::function<void(ZantoPlatform::ImageView *view, bool isQuote)> viewImageBlock;
    std::function<void(ZantoPlatform::Button *button)> soundPlayBlcok;
    std::function<void(const QString &msgId)> resendMsgBlcok;
    std::function<void(bool isQuote)> docViewTapBlock;
    std::function<void(qint64 code, const QString &msgId)> menuDidSelectBlock;
    // A tap on the quoted text: the id of the quoted message.
    std::function<void(const QString &quotedMsgId)> quoteTapBlock;
    // Menu flags, recomputed at each long press.
    bool copyMsgEnable = false;
    bool recallMsgEnable = false;
    bool deleteMsgEnable = false;
    bool quoteMsgEnable = false;

    // --- the views (each built on first use) ---
    ZantoLabel *tipLabel();
    QWidget *cellView();
    ZantoAvatarView *headView();
    ZantoPlatform::Label *nameLabel();
    ZantoChatBubbleView *bubbleView();
    QWidget *quoteView();
    QWidget *quoteVlineView();
    QWidget *quoteHlineView();
    ZantoPlatform::Label *quoteNameLabel();
    ZantoLabel *quoteWordLabel();
    ZantoChatImageView *quotePicView();
    QWidget *quoteDocView();
    ZantoPlatform::Label *quoteDocNameLabel();
    ZantoPlatform::Label *quoteDocSizeLabel();
    ZantoPlatform::ImageView *quoteDocTypeImage();
    ZantoLabel *wordLabel();
    ZantoChatImageView *picView();
    ZantoPlatform::Button *fromSoundButton();
    ZantoPlatform::Button *toSoundButton();
    QWidget *docView();
    ZantoPlatform::Label *docNameLabel();
    ZantoPlatform::Label *docSizeLabel();
    ZantoPlatform::ImageView *docTypeImage();
    QWidget *maskedView();
    ZantoPlatform::ActivityIndicator *loadingView();
    ZantoPlatform::Button *resendButton();
    QWidget *unreadView();
    ZantoPlatform::LongPressGestureRecognizer *longPressGestureRecognizer() const { return m_longPress; }

    // Menu codes passed to menuDidSelectBlock.
    enum MenuCode : qint64 { CopyCode = 100, DeleteCode = 101, RecallCode = 102, QuoteCode = 103 };
    // Sets the four menu flags from the shown record and the conversation
    // flags (what a long press offers).
    void updateMenuFlags();
    // The codes a long press offers now, in menu order (copy, reply, recall,
    // delete).
    QList<qint64> offeredMenuCodes() const;
    // As a long press on the bubble: flags, then the menu.
    void pressBubble() { longPressGestureRecognized(); }
    // The menu actions.
    void copyMsg();
    void deleteMsg();
    void recallMsg();
    void quoteMsg();
    bool canPerformMenuCode(qint64 code) const;

    // Return on the row opens what it shows: the picture, the voice, the
    // file, the link (a sheet offers each of several); a failed own message
    // is sent again.
    bool activate() override;
    // The Menu key on the row: what a held press on the bubble opens, with
    // the focus in the menu.
    bool openMenu() override;
    // A row let go of forgets its message: texts, pictures, names, ids.
    void prepareForReuse() override;

    // What the avatar reports (the record's id, or the id given to
    // markAsSuccess()), the seconds a voice button shows, the id the resend
    // button reports.
    QString headValue() const { return m_headValue; }
    static QString accessibilityValue(const QObject *view);
    static int viewTag(const QObject *view);

    // Names of the two icons setChatPlayButtonStyle() puts on a voice button.
    static QString voiceRestIconName() { return QStringLiteral("voiceImage01"); }
    static QString voiceShownIconName() { return QStringLiteral("voiceImage02"); }

protected:
    // Touch reports (the long-press menu is added on top of these hooks).
    virtual void cellViewClick();
    virtual void viewUserInfo();
    virtual void atUserInfo();
    virtual void viewImage();
    virtual void quoteViewImage();
    virtual void soundButtonClick(ZantoPlatform::Button *button);
    virtual void resendButtonClick();
    virtual void docViewTap();
    virtual void quoteDocViewTap();
    virtual void quoteTextTap();
    virtual void longPressGestureRecognized();
    // Hides the row's menu when it shows one.
    virtual void updateUIMenuController();

    bool eventFilter(QObject *watched, QEvent *event) override;
    // A row the table takes away (its message recalled or deleted, a reload,
    // scrolled out) takes its menu along: the menu acts on what it showed.
    void hideEvent(QHideEvent *event) override;

private:
    void initSubviews();
    bool openLinks();
    void showMenu();
    void menuChosen(qint64 code);
    void showQuote(const ZantoChatCellData &cell, const ZantoChatMsgData &record);
    void showPicture(const ZantoChatMsgData &record, const QRectF &frame);
    void showVoice(const ZantoChatCellData &cell, const ZantoChatMsgData &record, bool isPlaying,
                   int remainingTime);
    void showDoc(const ZantoChatCellData &cell, const ZantoChatMsgData &record);
    ZantoPlatform::Button *makeSoundButton(bool own);
    void updateAccessibleText();

    ZantoChatCellDataPtr m_cellData;
    ZantoChatMsgDataPtr m_record;
    QString m_headValue;
    int m_tag = 0;

    ZantoLabel *m_tipLabel = nullptr;
    QLabel *m_progressLabel = nullptr;
    QWidget *m_cellView = nullptr;
    ZantoAvatarView *m_headView = nullptr;
    ZantoPlatform::Label *m_nameLabel = nullptr;
    ZantoChatBubbleView *m_bubbleView = nullptr;
    QWidget *m_quoteView = nullptr;
    QWidget *m_quoteVlineView = nullptr;
    QWidget *m_quoteHlineView = nullptr;
    ZantoPlatform::Label *m_quoteNameLabel = nullptr;
    ZantoLabel *m_quoteWordLabel = nullptr;
    ZantoChatImageView *m_quotePicView = nullptr;
    QWidget *m_quoteDocView = nullptr;
    ZantoPlatform::Label *m_quoteDocNameLabel = nullptr;
    ZantoPlatform::Label *m_quoteDocSizeLabel = nullptr;
    ZantoPlatform::ImageView *m_quoteDocTypeImage = nullptr;
    ZantoLabel *m_wordLabel = nullptr;
    bool m_playing = false;
    ZantoChatImageView *m_picView = nullptr;
    ZantoPlatform::Button *m_fromSoundButton = nullptr;
    ZantoPlatform::Button *m_toSoundButton = nullptr;
    QWidget *m_docView = nullptr;
    ZantoPlatform::Label *m_docNameLabel = nullptr;
    ZantoPlatform::Label *m_docSizeLabel = nullptr;
    ZantoPlatform::ImageView *m_docTypeImage = nullptr;
    QWidget *m_maskedView = nullptr;
    ZantoPlatform::ActivityIndicator *m_loadingView = nullptr;
    ZantoPlatform::Button *m_resendButton = nullptr;
    QWidget *m_unreadView = nullptr;
    ZantoPlatform::LongPressGestureRecognizer *m_longPress = nullptr;
    // This row's menu is the one on screen.
    bool m_menuShown = false;
};
