#pragma once

#include "Platform/UIKit/TableViewCell.h"

#include <QtCore/QPointer>

#include <functional>

class QVariantAnimation;

namespace ZantoPlatform {

class Button;

// A button revealed by swiping a row to the left.
struct SwipeCellButton
{
    QString title;
    QColor backgroundColor = QColor(0xff, 0x3b, 0x30);
    std::function<void()> action;
    double width = 74;
};

// A table row whose content slides left under a horizontal drag to reveal
// buttons on its right edge. Released past half their width it stays open;
// a tap on the row or anywhere else closes it (and selects nothing), a tap
// on a button closes it and runs the button's action. The canSwipe hook
// (the swipe delegate) can refuse every swipe.
class SwipeTableViewCell : public TableViewCell
{
    Q_OBJECT
public:
    using CanSwipe = std::function<bool(SwipeTableViewCell *cell)>;

    explicit SwipeTableViewCell(Style style = Style::Default, const QString &reuseIdentifier = QString(),
                                QWidget *parent = nullptr);
    ~SwipeTableViewCell() override;

    QList<SwipeCellButton> rightButtons() const;
    void setRightButtons(const QList<SwipeCellButton> &buttons);
    void setCanSwipe(CanSwipe hook);

    bool isSwipeOpen() const;
    void showSwipe(bool animated);
    void hideSwipe(bool animated);
    // How far the content is moved (0 or negative).
    double swipeOffset() const;
    // The revealed buttons (for tests and screenshots).
    QList<Button *> buttonViews() const;

    void prepareForReuse() override;

Q_SIGNALS:
    void swipeOpened();
    void swipeClosed();

protected:
    void layoutSubviews() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double buttonsWidth() const;
    void setOffset(double offset);
    void animateTo(double offset);
    void rebuildButtons();

    QList<SwipeCellButton> m_buttons;
    QList<Button *> m_buttonViews;
    QWidget *m_buttonBox;
    CanSwipe m_canSwipe;
    double m_offset = 0;
    double m_startOffset = 0;
    QPointF m_pressPos;
    bool m_tracking = false;
    bool m_swiping = false;
    bool m_open = false;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace ZantoPlatform
