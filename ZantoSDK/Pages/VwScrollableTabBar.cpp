/*
 * A horizontal strip of tab buttons inside a scroll area with hidden scroll bars, with a fader
 * label over each end. setTabItems rebuilds the buttons in a plain content widget and numbers each
 * with a "tabIndex" property, which tabButtons sorts by. Every selection path (tap,
 * selectTabAtIndex, next, prev, swipe) ends in tabSelected, which toggles the buttons, scrolls the
 * choice towards the screen centre and tells the delegate. Styles 0-2 paint bundle artwork; 3-5
 * paint a white bar with a grey bottom line.
 */
#include "Pages/VwScrollableTabBar.h"

#include "Pages/VwScrollableTabBarDelegate.h"
#include "Pages/VwTabButton.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoColorRGB.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace {

constexpr int kFaderWidth = 44;

} // namespace

VwScrollableTabBar::VwScrollableTabBar(const QRect &frame, int style, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area never resizes its widget, so the content's own size, set by layoutTabs,
    // setContentOffset and moveArror, fixes the scroll range.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_content = new QWidget;
    m_content->resize(0, frame.height());
    m_scrollView->setWidget(m_content); // the area owns the content
    m_scrollView->setGeometry(rect());
    // Hand scrolling, setContentOffset and the moveArror animation all pass through valueChanged,
    // so the faders follow each offset.
    connect(m_scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateFaders(); });

    m_fadeLeft = new QLabel(this);
    m_fadeLeft->setGeometry(0, 0, kFaderWidth, kFaderWidth);
    m_fadeLeft->setScaledContents(true);
    m_fadeRight = new QLabel(this);
    m_fadeRight->setGeometry(width() - kFaderWidth, 0, kFaderWidth, kFaderWidth);
    m_fadeRight->setScaledContents(true);
    setStyle(style);
}

QString VwScrollableTabBar::imagesBundlePath()
{
    // A host may bring its own artwork; the component's drawn set otherwise.
    static const QString hostBundle = QStringLiteral(":/images.bundle");
    if (QFileInfo(hostBundle).isDir())
        return hostBundle;
    return QStringLiteral(":/ZantoSDK/images");
}

QImage VwScrollableTabBar::imageWithContentsOfResolutionIndependentFile(const QString &path, double scale)
{
    if (scale == 2.0) {
        const QFileInfo info(path);
        const QString retina =
            info.dir().filePath(QStringLiteral("%1@2x.%2").arg(info.completeBaseName(), info.suffix()));
        if (QFileInfo::exists(retina)) {
            QImage image(retina);
            image.setDevicePixelRatio(2.0);
            return image;
        }
    }
    return QImage(path);
}

// Changing the style does not rebuild the buttons: isUnderlined, firstX and gap take effect at the
// next setTabItems. Style 1, for example, reads barBackgroundBlue.png, fadeLeft_blue.png and
// fadeRight_blue.png; styles 4 and 5 keep the cleared images.
void VwScrollableTabBar::setStyle(int style)
{
    m_style = style;
    static const char *const sets[] = {"black", "blue", "trans"};
    static const char *const backgrounds[] = {"barBackgroundBlack", "barBackgroundBlue", "barBackgroundTrans"};
    m_background = QImage();
    m_fadeLeft->setPixmap(QPixmap());
    m_fadeRight->setPixmap(QPixmap());
    // Style 3 takes the background and faders away; the others keep them.
    m_fadeLeft->setVisible(style != 3);
    // These visibilities last only until the next updateFaders, which also hides a fader when
    // there is nothing to scroll on its side.
    m_fadeRight->setVisible(style != 3);
    if (style >= 0 && style <= 2) {
        const QDir dir(imagesBundlePath());
        const double scale = ZantoPlatform::Application::shared()->scale();
        m_background = imageWithContentsOfResolutionIndependentFile(
            dir.filePath(QString::fromLatin1(backgrounds[style]) + QStringLiteral(".png")), scale);
        m_fadeLeft->setPixmap(QPixmap::fromImage(imageWithContentsOfResolutionIndependentFile(
            dir.filePath(QStringLiteral("fadeLeft_%1.png").arg(QString::fromLatin1(sets[style]))), scale)));
        m_fadeRight->setPixmap(QPixmap::fromImage(imageWithContentsOfResolutionIndependentFile(
            dir.filePath(QStringLiteral("fadeRight_%1.png").arg(QString::fromLatin1(sets[style]))), scale)));
    }
    update();
}

QPixmap VwScrollableTabBar::fadeLeftImage() const
{
    return m_fadeLeft->pixmap();
}

QPixmap VwScrollableTabBar::fadeRightImage() const
{
    return m_fadeRight->pixmap();
}

int VwScrollableTabBar::firstX() const
{
    switch (m_style) {
    case 3:
        return 10;
    case 4:
        return 20;
    case 5:
        return 0;
    default:
        return 4;
    }
}

int VwScrollableTabBar::gap() const
{
    return isUnderlined() ? 0 : 4;
}

void VwScrollableTabBar::setTabItems(const QList<VwTabItem> &items)
{
    m_tabItems = items;
    layoutTabs();
}

void VwScrollableTabBar::layoutTabs()
{
    for (VwTabButton *button : tabButtons())
        delete button;
    m_previouslySelectedTabButton = nullptr;
    int x = firstX();
    int sum = 0;
    for (int i = 0; i < m_tabItems.size(); ++i) {
        const VwTabItem &item = m_tabItems.at(i);
        VwTabButton *button = isUnderlined()
                                  ? VwTabButton::tabButtonCustomWithTitle(item.title, Qt::white,
                                                                          zanto_colorWithString(QStringLiteral("#525252")),
                                                                          zanto_colorWithString(QStringLiteral("#1687f0")),
                                                                          ZantoPlatform::systemFont(17), 44)
                                  : VwTabButton::tabButtonWithTitle(item.title, item.color, item.textColor);
        button->setParent(m_content);
        button->setProperty("tabIndex", i);
        // Centres the button one pixel low: a 25-high classic button in a 44-high bar gets y =
        // 19/2 + 1 = 10.
        const int y = std::abs(height() - button->height()) / 2 + 1;
        button->move(x, y);
        button->show();
        x += button->width() + gap();
        sum += button->width();
        connect(button, &QPushButton::pressed, this, [this, button] { tabSelected(button); });
    }
    // The classic width is the running x, which includes the inset and a trailing gap: widths 50
    // and 60 give 4+50+4+60+4 = 122. Underlined bars add 40 instead, so style 4 with widths 100
    // and 80 gives 220, while its last tab ends at 200.
    const int contentWidth = isUnderlined() ? sum + 40 : x;
    // Kept apart from the widget width, which setContentOffset and moveArror may widen;
    // contentWidth and the faders use this laid-out value.
    m_content->setProperty("contentWidth", contentWidth);
    m_content->resize(contentWidth, height());
    // The first tab is reported to the delegate at once; with no items nothing is selected and
    // selectedIndex stays -1.
    selectTabAtIndex(0);
    updateFaders();
}

QList<VwTabButton *> VwScrollableTabBar::tabButtons() const
{
    QList<VwTabButton *> buttons = m_content->findChildren<VwTabButton *>(Qt::FindDirectChildrenOnly);
    std::sort(buttons.begin(), buttons.end(), [](VwTabButton *a, VwTabButton *b) {
        return a->property("tabIndex").toInt() < b->property("tabIndex").toInt();
    });
    return buttons;
}

int VwScrollableTabBar::selectedIndex() const
{
    return m_previouslySelectedTabButton ? m_previouslySelectedTabButton->property("tabIndex").toInt() : -1;
}

int VwScrollableTabBar::contentWidth() const
{
    return m_content->property("contentWidth").toInt();
}

int VwScrollableTabBar::contentOffset() const
{
    return m_scrollView->horizontalScrollBar()->value();
}

void VwScrollableTabBar::setContentOffset(int x)
{
    // The centred selection may lie past the content's right end: widen the
    // scrollable area for it.
    if (x + m_scrollView->viewport()->width() > m_content->width())
        m_content->resize(x + m_scrollView->viewport()->width(), m_content->height());
    m_scrollView->horizontalScrollBar()->setValue(x);
}

void VwScrollableTabBar::tabSelected(VwTabButton *button)
{
    // Tapping the selected tab does nothing, so the delegate hears only of changes. The new button
    // is toggled before the old one is released.
    if (!button || button->isToggled())
        return;
    button->setToggled(true);
    if (m_previouslySelectedTabButton)
        m_previouslySelectedTabButton->setToggled(false);
    m_previouslySelectedTabButton = button;
    moveArror();
    if (m_delegate)
        m_delegate->scrollableTabBar(this, button->property("tabIndex").toInt());
}

void VwScrollableTabBar::selectTabAtIndex(int index)
{
    const QList<VwTabButton *> buttons = tabButtons();
    if (index < 0 || index >= buttons.size())
        return;
    tabSelected(buttons.at(index));
}

void VwScrollableTabBar::moveArror()
{
    VwTabButton *button = m_previouslySelectedTabButton;
    if (!button)
        return;
    // Scrolls only when the laid-out content is wider than the main screen (not the bar). A screen
    // 375 wide and a button at x 400, 75 wide, give 400 − 150 = 250, clamped at 0.
    const double screenWidth = ZantoPlatform::Application::shared()->mainScreenSize().width();
    if (contentWidth() <= screenWidth)
        return;
    const int target = std::max(0, int(std::lround(button->x() - (screenWidth - button->width()) / 2.0)));
    // Widening first lets the scroll bar's range reach the target, since the bar clamps its value
    // to that range.
    if (target + m_scrollView->viewport()->width() > m_content->width())
        m_content->resize(target + m_scrollView->viewport()->width(), m_content->height());
    auto *animation = new QPropertyAnimation(m_scrollView->horizontalScrollBar(), "value", this);
    animation->setDuration(300);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VwScrollableTabBar::next()
{
    const int count = int(tabButtons().size());
    if (count < 2)
        return;
    const int current = selectedIndex();
    // Wraps from the last tab to the first; with no selection (-1) it picks tab 0.
    selectTabAtIndex(current >= count - 1 ? 0 : current + 1);
}

void VwScrollableTabBar::prev()
{
    const int count = int(tabButtons().size());
    if (count < 2)
        return;
    const int current = selectedIndex();
    // Wraps from the first tab to the last; with no selection it also picks the last tab.
    selectTabAtIndex(current <= 0 ? count - 1 : current - 1);
}

void VwScrollableTabBar::setSwipeGestureOwner(QWidget *owner)
{
    // The QPointer turns null when the old owner is destroyed, so the filter is removed only from
    // a live widget.
    if (m_swipeOwner)
        m_swipeOwner->removeEventFilter(this);
    m_swipeOwner = owner;
    if (owner)
        owner->installEventFilter(this);
}

bool VwScrollableTabBar::eventFilter(QObject *watched, QEvent *event)
{
    // A quick horizontal drag on the owner stands in for a swipe.
    if (watched == m_swipeOwner) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_swipeStart = static_cast<QMouseEvent *>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint delta = static_cast<QMouseEvent *>(event)->position().toPoint() - m_swipeStart;
            // A drag of (−80, 30) passes, since 80 > 50 and 80 > 60, and calls next; (−80, 45)
            // fails the second test.
            if (std::abs(delta.x()) > 50 && std::abs(delta.x()) > 2 * std::abs(delta.y())) {
                if (delta.x() < 0)
                    next();
                else
                    prev();
            }
        }
    }
    // Events are never consumed, so the owner still gets its press and release.
    return QWidget::eventFilter(watched, event);
}

void VwScrollableTabBar::updateFaders()
{
    const int offset = contentOffset();
    // With contentWidth 500 and a bar 320 wide, the right fader shows for offsets below 180 and
    // the left one for any offset above 0.
    m_fadeRightAlpha = offset < contentWidth() - width() ? 1.0 : 0.0;
    m_fadeLeftAlpha = offset > 0 ? 1.0 : 0.0;
    m_fadeRight->setVisible(m_style != 3 && m_fadeRightAlpha > 0);
    m_fadeLeft->setVisible(m_style != 3 && m_fadeLeftAlpha > 0);
}

void VwScrollableTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scrollView->setGeometry(rect());
    m_fadeRight->move(width() - kFaderWidth, 0);
    updateFaders();
}

void VwScrollableTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Underlined styles ignore m_background; a classic style with no image loaded paints nothing
    // here.
    if (isUnderlined()) {
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, height() - 1, width(), 1), zanto_colorWithString(QStringLiteral("#e5e5e5")));
    } else if (!m_background.isNull()) {
        p.drawImage(rect(), m_background);
    }
}
