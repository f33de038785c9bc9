/*
 * Shows a screen titled by actionType with two centred buttons, both of which leave it.
 * viewDidLoad sets the title and builds a scroll area whose fixed-size content holds the buttons,
 * stacked downward by m_offsetY. viewDidLayoutSubviews then stretches the scroll area over the
 * view and re-centres the buttons at the current width. Each button carries its tag into
 * buttonClick, which chooses back or ok; ok only calls back, which pops or dismisses.
 */
#include "ActionViewController.h"

#include "AppDelegate.h"

#include <ZantoSDK/NavigationController.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

using namespace Qt::StringLiterals;

ActionViewController::ActionViewController() = default;

// Types 1 to 3 have their own titles; any other value, including the default 0, gets "Demo".
QString ActionViewController::titleForActionType(qint64 actionType)
{
    switch (actionType) {
    case 1:
        return u"单聊建群"_s;
    case 2:
        return u"群聊加人"_s;
    case 3:
        return u"用户详情"_s;
    default:
        return u"Demo"_s;
    }
}

void ActionViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // actionType is read here, so it has to be set before the view loads.
    setTitle(titleForActionType(actionType));
    view()->setAutoFillBackground(true);
    view()->setStyleSheet(u"background: white;"_s);
    initData();
    initSubviews();
}

void ActionViewController::initSubviews()
{
    m_scrollView = new QScrollArea(view());
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidgetResizable(false);
    m_content = new QWidget;
    m_scrollView->setWidget(m_content);
    // Buttons start 20 down and each one adds 50; with the final 30 the content is 20 + 50 + 50 +
    // 30 = 150 high.
    m_offsetY = 20;
    addButtonItem(u"返回"_s, 100);
    addButtonItem(u"确定"_s, 200);
    m_offsetY += 30;
    // Sizes the scroll area and the content right away, with the height just reached.
    viewDidLayoutSubviews();
}

QWidget *ActionViewController::addButtonItem(const QString &title, int tag)
{
    // Before the view has a width, 375 is assumed; at 375 the 200-wide button sits at x = 87.
    const int w = view()->width() > 0 ? view()->width() : 375;
    auto *button = new QPushButton(title, m_content);
    button->setGeometry(int((w - 200) / 2), int(m_offsetY), 200, 40);
    button->setProperty("tag", tag);
    QFont font = button->font();
    font.setPixelSize(18);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    // Return presses it as Space does (outside a dialog a push button takes
    // only Space).
    button->setAutoDefault(true);
    button->setStyleSheet(u"QPushButton { color: white; border: 0; border-radius: 20px; background: %1; }"
                          "QPushButton:pressed { background: %2; }"_s
                              .arg(AppDelegate::colorWithString(u"#20abfe"_s).name(),
                                   AppDelegate::colorWithString(u"#b5e3ff"_s).name()));
    connect(button, &QPushButton::clicked, this, [this, tag]() { buttonClick(tag); });
    m_offsetY += 50;
    return button;
}

void ActionViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    // There is nothing to place until initSubviews has made the scroll area.
    if (!m_scrollView)
        return;
    const int w = view()->width();
    m_scrollView->setGeometry(0, 0, w, view()->height());
    m_content->resize(w, int(m_offsetY));
    for (QPushButton *button : m_content->findChildren<QPushButton *>())
        button->move(int((w - 200) / 2), button->y());
}

void ActionViewController::buttonClick(int tag)
{
    if (tag == 100)
        back();
    else if (tag == 200)
        ok();
}

void ActionViewController::back()
{
    ZantoPlatform::NavigationController *nav = navigationController();
    // Pops only when this screen is on top of a stack it did not start; otherwise it falls through
    // to dismiss.
    if (nav && nav->viewControllers().size() > 1 && nav->topViewController() == this) {
        nav->popViewController(true);
        return;
    }
    // At the root of a presented stack a pop does nothing: close the stack,
    // or the screen could not be left.
    dismissViewController(true);
}

void ActionViewController::ok()
{
    // The host gives the component no answer; the screen only closes.
    back();
}
