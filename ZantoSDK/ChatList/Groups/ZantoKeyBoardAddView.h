#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <functional>

class QVariantAnimation;
namespace ZantoPlatform {
class Button;
struct Notification;
}

// A 35-pt bar with a "完成" button that rides on top of the keyboard inside
// a host view and ends editing in that host when tapped. It sits just below
// the host's visible area while the keyboard is hidden; each move ends with
// frameChangeBlock.
class ZantoKeyBoardAddView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kHeight = 35;

    // The bar inside `host` (its child), below the host's visible area.
    static ZantoKeyBoardAddView *initSuperView(QWidget *host);
    // The bar at `frame` without a host: its button ends nothing.
    explicit ZantoKeyBoardAddView(const QRectF &frame, QWidget *parent = nullptr);
    ~ZantoKeyBoardAddView() override;

    std::function<void()> frameChangeBlock() const { return m_frameChangeBlock; }
    void setFrameChangeBlock(std::function<void()> block) { m_frameChangeBlock = std::move(block); }

    ZantoPlatform::Button *finishBtn() const { return m_finishBtn; }
    QWidget *lineView() const { return m_lineView; }
    QRectF keyboardRect() const { return m_keyboardRect; }
    double animationDuration() const { return m_animationDuration; }
    // 1 above the keyboard, 2 hidden.
    int animationState() const { return m_state; }
    bool isAnimating() const;
    // The top the bar takes in a state (in the host's coordinates).
    double targetTop(int state) const;

    void finishBtnClick();
    void keyboardChange(const ZantoPlatform::Notification &notification);
    void keyboardWillHide(const ZantoPlatform::Notification &notification);
    void addViewAnimation(double duration, int animationState);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZantoKeyBoardAddView(QWidget *host, bool);
    void setupViews(double width);
    // The height of the host's visible area (the host's height).
    double visibleHeight() const;

    std::function<void()> m_frameChangeBlock;
    QPointer<QWidget> m_superView;
    QWidget *m_lineView = nullptr;
    ZantoPlatform::Button *m_finishBtn = nullptr;
    double m_space = 15;
    QRectF m_keyboardRect;
    double m_animationDuration = 0.2;
    int m_state = 2;
    QPointer<QVariantAnimation> m_animation;
};
