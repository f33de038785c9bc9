/*
 * Applies the component's look to platform views. It builds navigation bar buttons wired to
 * actions; styles navigation bars, tables, scroll views, labels, buttons and separator lines;
 * sizes text and chat pictures; and adjusts view frames. Most functions return early on a null
 * view. Sizes come from the application's main screen and status bar, and a status bar taller than
 * 40 gives lists a 34 bottom inset. getTextSize measures text with QTextLayout and is used by the
 * bar buttons, empty cells and centred buttons. The frame and content-size setters treat -1 as
 * "keep the current value".
 */
#include "Widgets/ZantoStyleUtil.h"

#include "Core/ZantoArrayExt.h"
#include "Core/ZantoLog.h"
#include "Core/ZantoValidators.h"
#include "Engine/ZantoSocketServer.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/ViewController.h"
#include "Widgets/ZantoButtonEventInterval.h"

#include <QtCore/QHash>
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoCompatibilityUtil.h"
#include "Widgets/ZantoCornerRadius.h"
#include "Widgets/ZantoImageBundle.h"

#include <QtGui/QRegion>
#include <QtGui/QTextLayout>
#include <QtWidgets/QLabel>

#include <cmath>

using namespace ZantoPlatform;

namespace {

constexpr double kBarHeight = 44;

QSizeF mainScreen()
{
    return Application::shared()->mainScreenSize();
}

double statusBarHeight()
{
    return Application::shared()->statusBarHeight();
}

bool homeIndicator()
{
    // A status bar taller than 40 is taken as the sign for the 34-point bottom inset used by the
    // default table and scroll view styles.
    return statusBarHeight() > 40;
}

QString middleDots()
{
    // Three U+00B7 middle dots. A bar title equal to this gets the larger font and the same
    // accessible name the table gives the "more" icons.
    return QStringLiteral("\u00B7\u00B7\u00B7");
}

// What a bar icon does, as a screen reader says it.
QString iconMeaning(const QString &image)
{
    static const QHash<QString, QString> meanings{
        {QStringLiteral("icon_head_back"), QStringLiteral("返回")},
        {QStringLiteral("icon_navigation_more"), QStringLiteral("更多")},
        {QStringLiteral("icon_nav_more"), QStringLiteral("更多")},
        {QStringLiteral("icon_menu_close"), QStringLiteral("关闭")},
        {QStringLiteral("icon_shaixuan"), QStringLiteral("筛选")},
        {QStringLiteral("icon_user_contact_add"), QStringLiteral("添加成员")},
        {QStringLiteral("icon_user_contact_delete"), QStringLiteral("删除成员")},
    };
    // An icon missing from the table gives an empty name.
    return meanings.value(image);
}

} // namespace

// --- bar buttons ---------------------------------------------------------------

void ZantoStyleUtil::setBackButtonStyle(ViewController *viewController)
{
    if (!viewController)
        return;
    // Replaces the back item with one titled by a single space, so no title text is drawn on it.
    viewController->navigationItem()->setBackBarButtonItem(new BarButtonItem(QStringLiteral(" ")));
}

void ZantoStyleUtil::addBackButton(ViewController *viewController, Action action)
{
    if (!viewController)
        return;
    NavigationItem *item = viewController->navigationItem();
    // Hides the standard back button, so only the custom left item below is shown.
    item->setHidesBackButton(true);
    std::unique_ptr<BarButtonItem> back = getBackButton(viewController, std::move(action));
    if (auto *button = qobject_cast<Button *>(back->customView()))
        button->setExclusiveTouch(true);
    // release() hands the item to the navigation item; this function no longer deletes it.
    item->setLeftBarButtonItem(back.release());
}

BarButtonItem *ZantoStyleUtil::addBarButton(ViewController *viewController, const QString &title,
                                            const QString &image, Action action, qint64 position)
{
    if (!viewController)
        return nullptr;
    std::unique_ptr<BarButtonItem> item = getBarButton(viewController, title, image, std::move(action), position);
    BarButtonItem *raw = item.get();
    // A non-zero position puts the item on the right, 0 on the left; each call replaces the item
    // already on that side.
    if (position != 0)
        viewController->navigationItem()->setRightBarButtonItem(item.release());
    else
        viewController->navigationItem()->setLeftBarButtonItem(item.release());
    // The caller does not own the returned item.
    return raw;
}

std::unique_ptr<BarButtonItem> ZantoStyleUtil::getBackButton(QObject *target, Action action)
{
    // An empty title makes getBarButton take the icon branch.
    std::unique_ptr<BarButtonItem> item =
        getBarButton(target, QString(), QStringLiteral("icon_head_back"), std::move(action), 0);
    if (auto *button = qobject_cast<Button *>(item->customView()))
        ZantoCompatibilityUtil::setCustomBackButtonStyle(button);
    return item;
}

QFont ZantoStyleUtil::barButtonFont(const QString &title)
{
    return systemFont(title == middleDots() ? 18 : 15);
}

std::unique_ptr<BarButtonItem> ZantoStyleUtil::getBarButton(QObject *target, const QString &title,
                                                            const QString &image, Action action, qint64 position)
{
    auto *button = new Button;
    button->setExclusiveTouch(true);
    zanto_setEventInterval(button, 1.0);
    // A title takes precedence over an image; with neither, the button keeps its default size and
    // shows nothing.
    if (ZantoValidators::isNotEmpty(title)) {
        button->setTitle(title, Button::Normal);
        const QFont font = barButtonFont(title);
        button->setFont(font);
        // The title is measured within 200 by 30; the width is rounded up so glyphs are not
        // clipped, and the height is fixed at 30.
        const QSizeF size = getTextSize(title, font, QSizeF(200, 30));
        button->resize(int(std::ceil(size.width())), 30);
        button->setTitleColor(zanto_colorWithString(QStringLiteral("#20abfe")), Button::Normal);
        button->setTitleColor(zanto_colorWithString(QStringLiteral("#dff0fb")), Button::Highlighted);
    } else if (ZantoValidators::isNotEmpty(image)) {
        button->resize(30, 30);
        // An address: the caller loads the picture itself.
        if (!ZantoValidators::isHttpUrl(image)) {
            button->setImage(zanto_imageNamedBundle(image), Button::Normal);
            // A highlighted variant is optional: look it up quietly.
            button->setImage(BundleImage::named(image + QStringLiteral("_sel")), Button::Highlighted);
        }
    }
    button->setContentHorizontalAlignment(position != 0 ? Button::HorizontalAlignment::Right
                                                        : Button::HorizontalAlignment::Center);
    // A title names the button itself; an icon (or the dots) by its meaning.
    if (title == middleDots())
        button->setAccessibleName(QStringLiteral("更多"));
    else if (ZantoValidators::isEmpty(title))
        button->setAccessibleName(iconMeaning(image));
    if (action) {
        // The connection ends when the context object is destroyed, so the action is not run once
        // the target is gone; without a target it lives as long as the button.
        QObject *context = target ? target : button;
        QObject::connect(button, &Button::touchUpInside, context, [button, action] { action(button); });
    }
    return std::make_unique<BarButtonItem>(button);
}

void ZantoStyleUtil::setBlueButtonStyle(const QList<Button *> &buttons)
{
    // The first button decides the size and corner radius for all of them; when it is null, none
    // is styled.
    if (buttons.isEmpty() || !buttons.first())
        return;
    Button *first = buttons.first();
    const QSizeF size(first->size());
    // Half the height gives rounded ends; a zero height uses 22.
    const double radius = first->height() == 0 ? 22 : first->height() / 2.0;
    const QImage normal =
        zanto_imageWithString(QStringLiteral("%1|%2").arg(QStringLiteral("#01D2FF"), QStringLiteral("#109DFF")), size);
    const QImage highlighted = zanto_imageWithString(QStringLiteral("#B5E3FF"), size);
    for (Button *button : buttons) {
        // Null entries after the first are skipped.
        if (!button)
            continue;
        button->setCornerRadius(radius);
        button->setClipsToBounds(true);
        button->setBackgroundImage(normal, Button::Normal);
        button->setBackgroundImage(highlighted, Button::Highlighted);
        button->setFont(systemFont(18));
        button->setTitleColor(QColor(Qt::white), Button::Normal);
    }
}

// --- text ------------------------------------------------------------------------

QSizeF ZantoStyleUtil::getTextSize(const QString &text, const std::optional<QFont> &font)
{
    return getTextSize(text, font, QSizeF(0, 0));
}

QSizeF ZantoStyleUtil::getTextSize(const QString &text, const std::optional<QFont> &font, const QSizeF &maxSize)
{
    // A null text measures zero before any screen query; an empty text also measures zero, after
    // the bounds are worked out.
    if (text.isNull())
        return QSizeF(0, 0);
    const QFont f = font.value_or(systemFont(17));
    QSizeF max = maxSize;
    // Only when both sides are unset does the screen apply: its width, and its height minus the
    // status bar and the 44-point bar. If only one side is unset, that side is unlimited.
    if (max.width() <= 0 && max.height() <= 0) {
        const QSizeF screen = mainScreen();
        max = QSizeF(screen.width(), screen.height() - (statusBarHeight() + kBarHeight));
    }
    if (text.isEmpty())
        return QSizeF(0, 0);
    QString laidOut = text;
    // Converted to line separators so that each newline starts a new QTextLayout line.
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    double width = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        // An unset width lets lines run up to 1e6 wide, so the text is broken only at its
        // newlines.
        line.setLineWidth(max.width() > 0 ? max.width() : 1e6);
        // The last line that fits is the last one drawn.
        if (max.height() > 0 && height > 0 && height + line.height() > max.height())
            break;
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    // The result is clamped to the bounds, so the first line's height can still be cut to the
    // limit.
    if (max.width() > 0)
        width = std::min(width, max.width());
    if (max.height() > 0)
        height = std::min(height, max.height());
    return QSizeF(width, height);
}

// --- navigation bar ------------------------------------------------------------------

void ZantoStyleUtil::setNavigationBarStyle(NavigationBar *bar)
{
    if (!bar)
        return;
    bar->setShadowRadius(6);
    bar->setShadowColor(zanto_colorWithString(QStringLiteral("#E2E0E0"), 0.5));
    bar->setShadowOpacity(1);
    bar->setShadowOffset(QPointF(0, -2));
    bar->setLayerBackgroundColor(QColor(Qt::white));
    bar->setTranslucent(false);
    bar->setBarTintColor(zanto_colorWithString(QStringLiteral("#ffffff"), 0.1));
    // Runs after the shadow settings above and overrides them: the radius ends at 6.5 and the
    // offset at (0, -1.5).
    setNavigationBarStyleCommon(bar);
    bar->setBarStyle(1);
    bar->setTintColor(zanto_colorWithString(QStringLiteral("#333333")));
    bar->setTitleTextAttributes(NavigationBar::TitleTextAttributes{
        systemFont(18), zanto_colorWithString(QStringLiteral("#333333")), QColor(Qt::transparent)});
    bar->setShadowImage(QImage());
    // Back titles are never drawn by the bar; nothing to move out of sight.
    Application::shared()->setStatusBarStyle(Application::StatusBarStyleDarkContent, false);
}

void ZantoStyleUtil::setNavigationBarStyleCommon(NavigationBar *bar)
{
    if (!bar)
        return;
    bar->setStyleMarker(QStringLiteral(""));
    setNavigationBarBackground(bar, QStringLiteral("#ffffff"));
    bar->setShadowRadius(6.5);
    bar->setShadowOffset(QPointF(0, -1.5));
}

void ZantoStyleUtil::setNavigationBarStyleWhite(NavigationBar *bar)
{
    if (!bar)
        return;
    bar->setStyleMarker(QStringLiteral("#ffffff"));
    setNavigationBarBackground(bar, QStringLiteral("#ffffff"));
    bar->setShadowRadius(0);
    bar->setShadowOffset(QPointF(0, 0));
}

void ZantoStyleUtil::setNavigationBarBackground(NavigationBar *bar, const QString &background)
{
    if (!bar || background.isEmpty())
        return;
    QImage image;
    // A seven-character "#rrggbb" gives an image without a size. Any other "#" string is rendered
    // at the bar's area: the screen width by the status bar height plus 44. Anything else is taken
    // as a bundle image name.
    if (background.startsWith(u'#') && background.size() == 7) {
        image = zanto_imageWithString(background);
    } else if (background.startsWith(u'#')) {
        const QSizeF size(mainScreen().width(), statusBarHeight() + kBarHeight);
        image = zanto_imageWithString(background, size);
    } else {
        image = zanto_imageNamedBundle(background);
    }
    // When no image can be made, the bar keeps its current background.
    if (image.isNull())
        return;
    bar->setBackgroundImage(image, EdgeInsets(2, 2, 2, 2));
}

// --- frames --------------------------------------------------------------------------

void ZantoStyleUtil::setViewLeft(QWidget *view, double left) { setViewFrame(view, left, -1, -1, -1); }
void ZantoStyleUtil::setViewTop(QWidget *view, double top) { setViewFrame(view, -1, top, -1, -1); }
void ZantoStyleUtil::setViewHeight(QWidget *view, double height) { setViewFrame(view, -1, -1, -1, height); }
void ZantoStyleUtil::setViewOrigin(QWidget *view, double left, double top) { setViewFrame(view, left, top, -1, -1); }
void ZantoStyleUtil::setViewSize(QWidget *view, double w, double h) { setViewFrame(view, -1, -1, w, h); }
void ZantoStyleUtil::setViewH(QWidget *view, double width, double left) { setViewFrame(view, left, -1, width, -1); }
void ZantoStyleUtil::setViewV(QWidget *view, double height, double top) { setViewFrame(view, -1, top, -1, height); }

// -1 keeps the current value of that side, so a frame value of exactly -1 cannot be set. Example:
// setViewH(view, 100, 20) sets x to 20 and the width to 100 and keeps y and the height.
void ZantoStyleUtil::setViewFrame(QWidget *view, double left, double top, double width, double height)
{
    if (!view)
        return;
    const QRect g = view->geometry();
    const int x = left == -1 ? g.x() : int(std::lround(left));
    const int y = top == -1 ? g.y() : int(std::lround(top));
    const int w = width == -1 ? g.width() : int(std::lround(width));
    const int h = height == -1 ? g.height() : int(std::lround(height));
    // Negative sizes are clamped to 0; the other values are rounded to whole pixels.
    view->setGeometry(x, y, std::max(0, w), std::max(0, h));
}

void ZantoStyleUtil::setContentSizeHeight(ScrollView *scrollView, double height)
{
    setContentSize(scrollView, -1, height);
}

void ZantoStyleUtil::setContentSizeWidth(ScrollView *scrollView, double width)
{
    setContentSize(scrollView, width, -1);
}

void ZantoStyleUtil::setContentSize(ScrollView *scrollView, double width, double height)
{
    if (!scrollView)
        return;
    const QSizeF s = scrollView->contentSize();
    // -1 likewise keeps that side of the current content size.
    scrollView->setContentSize(QSizeF(width == -1 ? s.width() : width, height == -1 ? s.height() : height));
}

// --- lines ---------------------------------------------------------------------------

QWidget *ZantoStyleUtil::drawLine(QWidget *view, const QRectF &frame)
{
    return drawLine(view, frame, QColor());
}

QWidget *ZantoStyleUtil::drawLine(QWidget *view, const QRectF &frame, const QColor &color)
{
    if (!view)
        return nullptr;
    QRectF f = frame;
    // A half-point line on a screen with scale 1 or less becomes one pixel high.
    if (f.height() == 0.5 && Application::shared()->scale() <= 1)
        f.setHeight(1);
    auto *line = new QWidget(view);
    line->setAutoFillBackground(true);
    // In a list the inherited role would be Base, not the colour set here.
    line->setBackgroundRole(QPalette::Window);
    QPalette pal = line->palette();
    // An invalid colour uses the default line grey.
    pal.setColor(QPalette::Window, color.isValid() ? color : zanto_colorWithString(QStringLiteral("#ececec")));
    line->setPalette(pal);
    line->setGeometry(f.toAlignedRect());
    line->show();
    return line;
}

QWidget *ZantoStyleUtil::addSeparatorLine(QWidget *view, const QRectF &frame, const QColor &color)
{
    if (!view)
        return nullptr;
    // A layer whose border is as wide as it is high: a filled strip.
    auto *layer = new QWidget(view);
    // Mouse-transparent, so taps pass through to the views underneath.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->setAutoFillBackground(true);
    layer->setBackgroundRole(QPalette::Window);
    QPalette pal = layer->palette();
    pal.setColor(QPalette::Window, color.isValid() ? color : zanto_colorWithString(QStringLiteral("#c8c7cc")));
    layer->setPalette(pal);
    // The height is at least 1.
    layer->setGeometry(QRectF(frame.x(), frame.y(), frame.width(), std::max(1.0, frame.height())).toAlignedRect());
    layer->show();
    return layer;
}

// --- chat pictures ---------------------------------------------------------------------

QSizeF ZantoStyleUtil::getImageViewSize(const QSizeF &size, qint64 maxSide)
{
    const double m = double(maxSide);
    const double w = size.width();
    const double h = size.height();
    // A side of 0 (or less, or not a number) has no shape to keep: the
    // square of the maximum, as for an unreadable tip.
    if (!(w > 0) || !(h > 0))
        return QSizeF(m, m);
    // A wider picture is capped in width and keeps its ratio, with no minimum height. Example:
    // 400×200 with a maximum of 200 gives 200×100.
    if (w > h) {
        const double width = std::min(w, m);
        return QSizeF(width, h * width / w);
    }
    // A taller or square picture is capped in height and is at least a third of the maximum wide.
    // Example: 100×400 with a maximum of 200 gives height 200 and width max(50, 66.7) = 66.7.
    const double height = std::min(h, m);
    return QSizeF(std::max(w * height / h, m / 3), height);
}

QSizeF ZantoStyleUtil::getImageViewSizeByPicsTip(const QString &picsTip, qint64 maxSide)
{
    const double m = double(maxSide);
    if (picsTip.isEmpty())
        return QSizeF(m, m);
    const QStringList parts = picsTip.split(u',');
    // The tip must be exactly "width,height"; any other form gives the square of the maximum.
    if (parts.size() != 2)
        return QSizeF(m, m);
    const QVariantList values{parts.at(0), parts.at(1)};
    const qint64 w = ZantoArrayExt::zanto_integerAtIndex(values, 0);
    const qint64 h = ZantoArrayExt::zanto_integerAtIndex(values, 1);
    // If the integers come back 0 or less, getImageViewSize returns the square.
    return getImageViewSize(QSizeF(double(w), double(h)), maxSide);
}

// --- tables and scroll views --------------------------------------------------------------

void ZantoStyleUtil::setTableViewCellStyle(TableViewCell *cell)
{
    setTableViewCellStyle(cell, zanto_colorWithString(QStringLiteral("#D9D9D9")));
}

void ZantoStyleUtil::setTableViewCellStyle(TableViewCell *cell, const QColor &bgColor)
{
    if (!cell)
        return;
    auto *selected = new QWidget;
    selected->setAutoFillBackground(true);
    selected->setBackgroundRole(QPalette::Window);
    QPalette pal = selected->palette();
    pal.setColor(QPalette::Window, bgColor);
    selected->setPalette(pal);
    cell->setSelectedBackgroundView(selected);
}

TableViewCell *ZantoStyleUtil::getEmptyTableCell(TableView *tableView, double height)
{
    return getEmptyTableCell(tableView, height, 15);
}

TableViewCell *ZantoStyleUtil::getEmptyTableCell(TableView *tableView, double height, double titleLeft)
{
    // Without explicit settings, the empty image, title and offset come from the socket server's
    // parameter configuration.
    return getEmptyTableCell(tableView, height, titleLeft, ZantoSocketServer::sharedSocketServer()->pramaConfig());
}

TableViewCell *ZantoStyleUtil::getEmptyTableCell(TableView *tableView, double height, double titleLeft,
                                                 const ZantoParamConfig &config)
{
    const double s = mainScreen().width();
    auto *cell = new TableViewCell(TableViewCell::Style::Default, QString(), tableView);
    cell->setGeometry(0, 0, int(s), int(height));
    cell->setBackgroundColor(QColor(Qt::white));
    cell->contentView()->setAutoFillBackground(true);
    cell->contentView()->setBackgroundRole(QPalette::Window);
    QPalette pal = cell->contentView()->palette();
    pal.setColor(QPalette::Window, QColor(Qt::white));
    cell->contentView()->setPalette(pal);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);

    auto *imageView = new ImageView(config.emptyImage, cell->contentView());
    // The object names let callers find the image and label inside the cell later.
    imageView->setObjectName(QStringLiteral("emptyImageView"));
    auto *label = new Label(cell->contentView());
    label->setObjectName(QStringLiteral("emptyTitleLabel"));
    label->setBackgroundColor(QColor());
    const QFont font = config.emptyTitleFont.value_or(systemFont(15));
    label->setFont(font);
    label->setTextColor(zanto_colorWithString(QStringLiteral("#333333")));
    label->setAlignment(Qt::AlignCenter);
    label->setNumberOfLines(0);
    label->setText(config.emptyTitle);

    const double th = getTextSize(config.emptyTitle, font, QSizeF(s - 2 * titleLeft, 100)).height();
    // The label is the measured title height plus 5, or 20 when the title is 20 or less.
    const double lh = th > 20 ? th + 5 : 20;
    const double iw = config.emptyImageSize.width();
    const double ih = config.emptyImageSize.height();
    // Centres the image, a 15 gap, the label and another 15 gap in the cell, then moves them by
    // emptyOffsetY. Example: height 400, image 100 high and label 20 give top 125 and put the
    // label at 240.
    const double top = (height - ih - 15 - lh - 15) / 2 + config.emptyOffsetY;
    imageView->setGeometry(QRectF((s - iw) / 2, top, iw, ih).toRect());
    label->setGeometry(QRectF(titleLeft, top + ih + 15, s - 2 * titleLeft, lh).toRect());
    imageView->show();
    label->show();
    return cell;
}

void ZantoStyleUtil::setTableViewStyle(TableView *tableView)
{
    setTableViewStyle(tableView, EdgeInsets(0, 0, homeIndicator() ? 34 : 0, 0));
}

void ZantoStyleUtil::setTableViewStyle(TableView *tableView, const EdgeInsets &contentInset)
{
    if (!tableView)
        return;
    setScrollViewStyle(tableView, contentInset);
    tableView->setEstimatedRowHeight(0);
    tableView->setEstimatedSectionFooterHeight(0);
    tableView->setEstimatedSectionHeaderHeight(0);
    // The compatibility settings are applied after the shared scroll view style.
    ZantoCompatibilityUtil::setTableViewStyle(tableView);
}

void ZantoStyleUtil::setScrollViewStyle(ScrollView *scrollView)
{
    setScrollViewStyle(scrollView, EdgeInsets(0, 0, homeIndicator() ? 34 : 0, 0));
}

void ZantoStyleUtil::setScrollViewStyle(ScrollView *scrollView, const EdgeInsets &contentInset)
{
    if (!scrollView)
        return;
    // Value 2 is the setting the trailing comment calls never.
    scrollView->setContentInsetAdjustmentBehavior(2); // never
    scrollView->setContentInset(contentInset);
    // The scroll indicators get the same insets as the content.
    scrollView->setScrollIndicatorInsets(contentInset);
}

// --- buttons, labels, fields -------------------------------------------------------------

void ZantoStyleUtil::centerButtonContent(Button *button, qint64 spacing)
{
    if (!button)
        return;
    // Uses the button's current image and title, so both must be set before this call.
    const QSizeF image = button->imageRect().size();
    const QSizeF title = getTextSize(button->currentTitle(), button->font());
    const double sp = double(spacing);
    // Moves the title left by the image width and down by the image height plus spacing, and the
    // image up by the title height plus spacing and right by the title width, which places the
    // image above the title.
    button->setTitleEdgeInsets(EdgeInsets(0, -image.width(), -(image.height() + sp), 0));
    button->setImageEdgeInsets(EdgeInsets(-(title.height() + sp), 0, 0, -title.width()));
}

void ZantoStyleUtil::setLabel(QLabel *label, const QColor &textColor, const QFont &font, Qt::Alignment textAlignment,
                              const QColor &backgroundColor)
{
    if (!label)
        return;
    QPalette pal = label->palette();
    // A missing or fully transparent background turns fill off, so the parent shows through.
    if (backgroundColor.isValid() && backgroundColor.alpha() > 0) {
        pal.setColor(QPalette::Window, backgroundColor);
        label->setAutoFillBackground(true);
    } else {
        label->setAutoFillBackground(false);
    }
    // An invalid text colour keeps the palette's text colour.
    if (textColor.isValid())
        pal.setColor(QPalette::WindowText, textColor);
    // A plain label in a list inherits the Base and Text roles: pin the
    // roles the colours were set on.
    label->setForegroundRole(QPalette::WindowText);
    label->setBackgroundRole(QPalette::Window);
    label->setPalette(pal);
    label->setAlignment(textAlignment);
    label->setFont(font);
}

void ZantoStyleUtil::customClearButton(TextField *textField)
{
    if (!textField)
        return;
    textField->setClearButtonImage(zanto_imageNamedBundle(QStringLiteral("icon_infrom_delPlay")));
    textField->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
}

void ZantoStyleUtil::setPlayingButtonStyle(Button *button)
{
    // Runs the animation frames that setChatPlayButtonStyle set up.
    if (button)
        button->startAnimating();
}

void ZantoStyleUtil::setStopButtonStyle(Button *button)
{
    if (button)
        button->stopAnimating();
}

void ZantoStyleUtil::setChatPlayButtonStyle(Button *button, bool isSender)
{
    if (!button)
        return;
    // Non-sender buttons use the image variants with the "-black" suffix.
    const QString suffix = isSender ? QString() : QStringLiteral("-black");
    // Centres the 12-pixel-high images vertically in the button.
    const int y = (button->height() - 12) / 2;
    auto *rest = new ImageView(zanto_imageNamedBundle(QStringLiteral("icon_chat_edit_voice01") + suffix), button);
    rest->setObjectName(QStringLiteral("voiceImage01"));
    rest->setGeometry(0, y, 10, 12);
    // The two image views are told apart by their object names; the first starts hidden and the
    // second shown.
    rest->hide();
    auto *shown = new ImageView(zanto_imageNamedBundle(QStringLiteral("icon_chat_edit_voice02") + suffix), button);
    shown->setObjectName(QStringLiteral("voiceImage02"));
    shown->setGeometry(0, y, 10, 12);
    shown->show();

    const QColor titleColor = zanto_colorWithString(isSender ? QStringLiteral("#ffffff") : QStringLiteral("#333333"));
    button->setTitleColor(titleColor, Button::Normal);
    button->setTitleColor(titleColor, Button::Highlighted);

    QList<QImage> frames;
    for (int i = 1; i <= 3; ++i) {
        const QImage frame = BundleImage::named(QStringLiteral("icon_chat_edit_voice_ing0%1").arg(i) + suffix);
        // Frames missing from the bundle are skipped, so the animation can have fewer than three
        // frames or none.
        if (!frame.isNull())
            frames.append(frame);
    }
    button->setAnimationImages(frames);
    button->setAnimationDuration(0.6);
    button->setAnimationRepeatCount(0);
    // The first frame becomes the still image in both states; with no frames, the button's images
    // stay unchanged.
    if (!frames.isEmpty()) {
        button->setImage(frames.first(), Button::Normal);
        button->setImage(frames.first(), Button::Highlighted);
    }
    button->setTitle(QStringLiteral("12''"), Button::Normal);
    // The title moves 15 to the right and the image 2 to the right.
    button->setTitleEdgeInsets(EdgeInsets(0, 15, 0, -15));
    button->setImageEdgeInsets(EdgeInsets(0, 2, 0, -2));
}

void ZantoStyleUtil::setViewAnyCornerRadius(QWidget *view, double topLeft, double topRight, double bottomLeft,
                                            double bottomRight)
{
    if (!view)
        return;
    // The mask is built from the view's current rect, so it does not follow later resizes and must
    // be applied again after one.
    const QPainterPath path = RzPathCreateWithRoundedRect(QRectF(view->rect()),
                                                          CornerRadiusMake(topLeft, topRight, bottomLeft, bottomRight));
    view->setMask(QRegion(path.toFillPolygon().toPolygon()));
}
