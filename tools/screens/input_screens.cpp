// The composing bar of a conversation in each of its states, the emoji
// keyboard, the attachment panel and the recording overlay.
#include "ScreenCatalog.h"

#include "Chat/Input/ZantoInputBoxView.h"
#include "Messages/Text/ZantoTextView.h"
#include "Messages/Voice/AmrRecorder.h"
#include "Messages/Voice/ZantoVoiceHud.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/AudioFixtureCapture.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Window.h"

#include <QtWidgets/QLabel>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A 375 by 667 window with a 64-pixel title label on top and a 603-pixel content area below, to
// which the input box is attached.
struct Scene
{
    std::unique_ptr<ZantoPlatform::Window> window;
    QWidget *content = nullptr;
    ZantoInputBoxView *box = nullptr;

    explicit Scene(bool allowed = true)
    {
        window = std::make_unique<ZantoPlatform::Window>();
        window->resize(375, 667);
        window->setStyleSheet(QString());
        auto *top = new QLabel(u"  张三"_s, window.get());
        top->setGeometry(0, 0, 375, 64);
        top->setAlignment(Qt::AlignCenter);
        top->setAutoFillBackground(true);
        QPalette bar = top->palette();
        bar.setColor(QPalette::Window, QColor(0xf8, 0xf8, 0xf8));
        top->setPalette(bar);
        content = new QWidget(window.get());
        content->setGeometry(0, 64, 375, 603);
        content->setAutoFillBackground(true);
        QPalette pal = content->palette();
        pal.setColor(QPalette::Window, QColor(0xf5, 0xf5, 0xf5));
        content->setPalette(pal);
        window->makeKeyAndVisible();
        box = ZantoInputBoxView::sharedInputBoxView(nullptr, content, 1);
        // With `allowed` false no enable config is set, so bar-no-rights shows the box with
        // whatever it starts with.
        if (allowed) {
            ZantoEnableConfig config;
            // The chained assignment turns on voice, picture choosing and picture shooting in one
            // statement.
            config.enableChatVoice = config.enableChatPicChoose = config.enableChatPicShot = true;
            config.enableChatFileChoose = true;
            box->setEnableConfig(config);
        }
    }
};

// 8000 × 100 = 800000 samples, which is 100 seconds at 8000 Hz of a 300 Hz sine. The amplitude of
// 9000 stays inside qint16's range of -32768 to 32767.
QVector<qint16> tone()
{
    QVector<qint16> pcm(8000 * 100);
    for (qsizetype i = 0; i < pcm.size(); ++i)
        pcm[i] = qint16(9000 * std::sin(2 * M_PI * 300 * double(i) / 8000.0));
    return pcm;
}

} // namespace

ZANTO_SCREEN_SCENES(input)
{
    // Each run of this group writes to a new temporary data root.
    ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
    ZantoRuntimeState::setQevUserId(u"qev3001"_s);
    // With animations off, each capture shows the end state without waiting for a transition.
    ZantoInputBoxView::setAnimationsEnabled(false);

    {
        Scene s(false);
        shooter.capture(u"bar-no-rights"_s, s.window.get());
    }
    {
        Scene s;
        shooter.capture(u"bar-idle"_s, s.window.get());
        s.box->msgTextView()->setTextWithEmoji(u"今天下午三点开会[微笑]"_s);
        shooter.capture(u"bar-text"_s, s.window.get());
        s.box->msgTextView()->setTextWithEmoji(
            u"这是一段比较长的文字，用来看输入框如何随着内容变高，最多三行之后开始滚动[呲牙][呲牙]"_s);
        shooter.capture(u"bar-text-tall"_s, s.window.get());
    }
    {
        Scene s;
        s.box->msgTextView()->setIsNeedAt(true);
        s.box->msgTextView()->addAtNames(QList<QVariantMap>{{{u"userId"_s, u"u1"_s}, {u"realName"_s, u"李四"_s}},
                                                            {{u"userId"_s, u"u2"_s}, {u"realName"_s, u"王五"_s}}});
        s.box->msgTextView()->insertText(u"请看一下"_s);
        shooter.capture(u"bar-mentions"_s, s.window.get());
    }
    {
        Scene s;
        s.box->typeButtonClick();
        shooter.capture(u"bar-voice"_s, s.window.get());
    }
    {
        Scene s;
        s.box->emotionButtonClick();
        shooter.capture(u"emoji-keyboard"_s, s.window.get());
        s.box->msgTextView()->insertEmoji(u"[调皮]"_s, u"bq1.png"_s);
        // Called after the insert so the bar is restyled for its new content before the capture.
        s.box->setInputBarViewStyle();
        shooter.capture(u"emoji-keyboard-with-text"_s, s.window.get());
    }
    {
        Scene s;
        s.box->insertButtonClick();
        shooter.capture(u"attachment-panel"_s, s.window.get());
    }

    // The recording overlay, fed from a tone.
    const QVector<qint16> pcm = tone();
    // The lambda holds its own copy of `pcm`, so every capture the factory makes is fed the same
    // tone.
    ZantoPlatform::AudioCapture::setFactory(
        [pcm] { return std::make_unique<ZantoPlatform::AudioFixtureCapture>(pcm); });
    {
        Scene s;
        s.box->typeButtonClick();
        AmrRecorder *recorder = s.box->amrRecorder();
        // With manual timing, recording time moves only through the advance and updateMeters pairs
        // below.
        recorder->setManualTiming(true);
        // The static_cast depends on the factory above having built this capture as an
        // AudioFixtureCapture.
        auto *capture = static_cast<ZantoPlatform::AudioFixtureCapture *>(recorder->capture());
        Q_EMIT s.box->voiceButton()->touchDown();
        // 20 steps of 50 ms give one second of recording before the first capture.
        for (int i = 0; i < 20; ++i) {
            capture->advance(50);
            recorder->updateMeters();
        }
        shooter.capture(u"recording"_s, s.window.get());
        Q_EMIT s.box->voiceButton()->touchDragExit();
        shooter.capture(u"recording-cancel"_s, s.window.get());
        Q_EMIT s.box->voiceButton()->touchDragEnter();
        // 20 × 83 = 1660 steps of 50 ms add 83 seconds, 84 in all, which is still inside the
        // 100-second tone.
        for (int i = 0; i < 20 * 83; ++i) {
            capture->advance(50);
            recorder->updateMeters();
        }
        shooter.capture(u"recording-countdown"_s, s.window.get());
        // Ends the press outside the button, so no recording is left open when the scene is
        // destroyed.
        Q_EMIT s.box->voiceButton()->touchUpOutside();
    }
    // Clears the factory so later groups do not get the fixture capture.
    ZantoPlatform::AudioCapture::setFactory({});
}
