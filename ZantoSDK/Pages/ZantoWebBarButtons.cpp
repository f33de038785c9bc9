/*
 * Builds a web screen's navigation bar with two rows, each one widget inside a bar item: back and
 * close on the left, more and an optional quick button on the right. The buttons come from
 * ZantoStyleUtil bar items, which are reparented to the screen and released while their buttons
 * move into the rows. reloadLeft shows close only when the page can go back. reloadRight,
 * setMoreShown and setQuickButton toggle the right buttons and resize that row while keeping its
 * right edge. Stored actions are called through wrappers that do nothing for empty functions.
 */
#include "Pages/ZantoWebBarButtons.h"

#include "Pages/ZantoBridgeBody.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/ViewController.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoWebImage.h"

#include <QtWidgets/QHBoxLayout>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::BarButtonItem;
using ZantoPlatform::Button;

namespace {

// A row of bar buttons in one bar item (which takes its size as it is).
QWidget *container(ZantoPlatform::NavigationItem *item, bool left, std::initializer_list<Button *> buttons)
{
    auto *row = new QWidget; // adopted by the bar item below
    // Zero margins and spacing make the row exactly as wide as its buttons put together.
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Null buttons, such as a failed take, are skipped.
    for (Button *button : buttons)
        if (button)
            layout->addWidget(button);
    if (left)
        item->setLeftBarButtonItem(new BarButtonItem(row, item));
    else
        item->setRightBarButtonItem(new BarButtonItem(row, item));
    return row;
}

} // namespace

// Parented to the screen, so this object lives and dies with it.
ZantoWebBarButtons::ZantoWebBarButtons(ZantoPlatform::ViewController *screen, Actions actions)
    : QObject(screen)
    , m_screen(screen)
    , m_actions(std::move(actions))
{
    // Returns null when the custom view is no Button; the item is still kept on the screen.
    auto take = [this](std::unique_ptr<BarButtonItem> item) {
        auto *button = qobject_cast<Button *>(item->customView());
        if (button)
            button->setFixedSize(button->size()); // the containers' layouts keep the bar sizes
        item->setParent(m_screen); // keeps the item with the screen; its button moves to a container
        item.release();
        return button;
    };
    // The sender is ignored, and an empty action makes a click do nothing.
    const auto call = [](const std::function<void()> &action) {
        return [action](QObject *) {
            if (action)
                action();
        };
    };
    Button *back = take(ZantoStyleUtil::getBackButton(screen, call(m_actions.back)));
    m_closeButton = take(ZantoStyleUtil::getBarButton(screen, QString(), u"icon_menu_close"_s, call(m_actions.close), 0));
    if (m_closeButton) {
        // Left alignment and a −10 image inset pull the close icon towards the back button.
        m_closeButton->setContentHorizontalAlignment(Button::HorizontalAlignment::Left);
        m_closeButton->setImageEdgeInsets(ZantoPlatform::EdgeInsets(0, -10, 0, 0));
    }
    m_moreButton = take(ZantoStyleUtil::getBarButton(screen, QString(), u"icon_nav_more"_s, call(m_actions.more), 1));
    m_left = container(screen->navigationItem(), true, {back, m_closeButton.data()});
    m_right = container(screen->navigationItem(), false, {m_moreButton.data()});
}

bool ZantoWebBarButtons::closeShown() const
{
    // False when the button is gone or hidden.
    return m_closeButton && !m_closeButton->isHidden();
}

void ZantoWebBarButtons::reloadLeft(bool canGoBack)
{
    if (m_closeButton)
        m_closeButton->setVisible(canGoBack);
    if (m_left)
        m_left->adjustSize();
}

void ZantoWebBarButtons::reloadRight(bool reset, bool wantMore)
{
    // The reset is skipped when more already matches wantMore and no quick button shows. Otherwise
    // the quick button is deleted and its callback cleared.
    if (reset && !(wantMore == m_showMore && !m_showQuick)) {
        m_showMore = wantMore;
        m_showQuick = false;
        if (m_quickButton)
            m_quickButton->deleteLater();
        m_quickButton = nullptr;
        m_quickCallBack.clear();
    }
    if (m_moreButton)
        m_moreButton->setVisible(m_showMore);
    if (m_quickButton)
        m_quickButton->setVisible(m_showQuick);
    if (m_right) {
        // The bar placed the row by its size then: it grows or shrinks
        // towards the title, its right edge stays at the bar's margin.
        const int right = m_right->geometry().right();
        // geometry().right() is x + width − 1. With right 370 and a row shrinking to 40, the new x
        // is 371 − 40 = 331.
        m_right->adjustSize();
        if (m_right->parentWidget())
            m_right->move(right + 1 - m_right->width(), m_right->y());
    }
}

void ZantoWebBarButtons::setMoreShown(bool shown)
{
    // m_showMore is written first. With reset false, reloadRight leaves the quick button alone.
    m_showMore = shown;
    reloadRight(false, shown);
}

void ZantoWebBarButtons::setQuickButton(const QString &quickName, const QString &iconUrl, const QString &callBack)
{
    const bool remoteIcon = ZantoBridgeBody::isWebUrl(QUrl(iconUrl));
    const std::function<void()> quick = m_actions.quick;
    std::unique_ptr<BarButtonItem> item = ZantoStyleUtil::getBarButton(
        m_screen, quickName, quickName.isEmpty() && !remoteIcon ? iconUrl : QString(),
        [quick](QObject *) {
            if (quick)
                quick();
        },
        1);
    auto *button = qobject_cast<Button *>(item->customView());
    item->setParent(m_screen);
    item.release();
    // If the custom view is no Button, the previous quick button stays and nothing else changes.
    if (!button)
        return;
    // An icon-only button is sized 30 × 30 before its size is fixed.
    if (quickName.isEmpty())
        button->resize(30, 30);
    button->setFixedSize(button->size());
    button->setImageEdgeInsets(ZantoPlatform::EdgeInsets(0, 0, 0, -4));
    // The callback text is also kept as the button's accessible description.
    button->setAccessibleDescription(callBack);
    if (m_quickButton)
        m_quickButton->deleteLater();
    m_quickButton = button;
    m_quickCallBack = callBack;
    if (quickName.isEmpty() && remoteIcon) {
        QPointer<Button> weak(button);
        // The remote image is loaded for Normal at 24, and on success the same image is also set
        // for Highlighted.
        ZantoWebImage::setImageWithURL(button, QUrl(iconUrl), Button::Normal, 24,
                                       [weak](const QImage &image, const QString &, ZantoImageCacheType, const QUrl &) {
                                           if (weak && !image.isNull())
                                               weak->setImage(image, Button::Highlighted);
                                       });
    }
    // The quick button is appended after the more button in the right row.
    if (m_right && m_right->layout())
        m_right->layout()->addWidget(button);
    m_showQuick = true;
    reloadRight(false, m_showMore);
}
