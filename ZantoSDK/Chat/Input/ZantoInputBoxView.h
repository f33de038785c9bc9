#pragma once

#include "Core/ZantoEnableConfig.h"
#include "Platform/UIKit/TextEditRange.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <memory>

namespace ZantoPlatform {
class Button;
class ViewController;
} // namespace ZantoPlatform

class AmrRecorder;
class ChatSelectionView;
class EmotionPageView;
class ZantoInputBoxViewDelegate;
class ZantoTextView;

// The composing bar at the bottom of a conversation: type/talk toggle, text
// view, hold-to-talk button, emoji keyboard, attachment panel and send button.
// It hangs from the bottom of its super view, follows the keyboard and its
// panels, and tells its delegate what the user composes and when its height
// changes (the owner then resizes its message table).
class ZantoInputBoxView : public QWidget
{
    Q_OBJECT
public:
    // inputContentType
    enum ContentType {
        ContentIdle = 0,
        ContentTyping = 1,
        ContentTalking = 2,
        ContentEmoji = 3,
        ContentPanel = 4,
    };

    static constexpr double Space = 10;
    static constexpr double PanelHeight = 160;
    static constexpr double HomeIndicator = 34;
    static constexpr int MaxTextLength = 1000;
    static constexpr int MaxVoiceSeconds = 90;

    // A new box on every call, already added to superView (which owns it).
    static ZantoInputBoxView *sharedInputBoxView(ZantoPlatform::ViewController *owner, QWidget *superView,
                                                 int showType);

    ZantoInputBoxView(ZantoPlatform::ViewController *owner, QWidget *superView, int showType);
    ~ZantoInputBoxView() override;

    // Not owned; the owner outlives the box or calls destroyView() first.
    ZantoInputBoxViewDelegate *delegate() const;
    void setDelegate(ZantoInputBoxViewDelegate *delegate);

    QString uniqueId() const;
    void setUniqueId(const QString &uniqueId);

    void setEnableConfig(const ZantoEnableConfig &config);
    int inputContentType() const;

    void adjustInputContentText();
    void resignActiveResponder();
    void resetInputBarViewStyle();
    void destroyView();

    void sendTextMsg();
    void typeButtonClick();
    void emotionButtonClick();
    void insertButtonClick();
    void setInputBarViewStyle();
    void calcLayout(bool update);
    double getMsgTextViewHeight(double width) const;
    // An attachment-panel choice (album 101, camera 100, file 102).
    void selectionViewBlock(int tag);
    // A document the picker returned: copied into the user's "chat" folder
    // under the MD5 of its address, then handed to the delegate.
    void didPickDocumentAtURL(const QUrl &url);

    // The typing filter: false refuses the edit (it may then make its own).
    bool shouldChangeText(const ZantoPlatform::TextEditRange &edit);

    // The keyboard (end frame in the super view's coordinates).
    void keyboardWillShow(const QRectF &endFrame, double duration);
    void keyboardWillHide(double duration);
    void keyboardDidChangeFrame(const QRectF &endFrame, double duration);

    ZantoPlatform::Button *typeButton() const;
    QWidget *inputBarView() const;
    ZantoPlatform::Button *voiceButton() const;
    ZantoPlatform::Button *emotionButton() const;
    ZantoPlatform::Button *insertButton() const;
    ZantoPlatform::Button *sendButton() const;
    EmotionPageView *emotionPageView() const;
    ChatSelectionView *chatSelectionView() const;
    ZantoTextView *msgTextView() const;
    AmrRecorder *amrRecorder() const;

    // The status bar's height decides the home-indicator allowance (a
    // status bar taller than 40 points).
    void setStatusBarHeight(double height);
    // Frame changes animate for 0.15 s unless turned off (tests, screens).
    static void setAnimationsEnabled(bool enabled);

Q_SIGNALS:
    // The box's frame in its super view changed.
    void boxFrameChanged(const QRect &frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;

    void buildSubviews();
    bool voiceAllowed() const;
    bool plusAllowed() const;
    bool isTextBlank() const;
    void showSendOrPlus();
    void ensureEmotionPageView();
    void ensureChatSelectionView();
    void animateFrame();
    double boxWidth() const;
    double superHeight() const;
    void later(std::function<void()> step);
};
