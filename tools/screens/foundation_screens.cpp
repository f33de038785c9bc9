// The UI foundation's screens and controls with seed data: bars, alerts,
// sheets, toasts, overlays, refresh states, avatars, the image viewer, the
// platform controls and every bundle image.
#include "ScreenCatalog.h"

#include "Platform/DataRoot.h"
#include "Platform/UIKit/ActivityIndicator.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/BadgeView.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/BundleImage.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/CollectionViewCell.h"
#include "Platform/UIKit/CollectionViewDataSource.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/PageControl.h"
#include "Platform/UIKit/PagingScrollView.h"
#include "Platform/UIKit/PopupMenu.h"
#include "Platform/UIKit/SwipeTableViewCell.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/QxPhoto.h"
#include "Widgets/QxPhotoBrowser.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/ZantoAvatarView.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoRefreshHeader.h"
#include "Widgets/ZantoRefreshUtil.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"
#include "Widgets/internal/ZantoWidgetSupport.h"
#include "Core/ZantoParamConfig.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <memory>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

// The phone-sized window every scene draws in, with a navigation bar.
struct Phone
{
    // Owns the whole window. nav and screen point into the hierarchy the window holds, and cleanUp
    // ends them together with the window.
    std::unique_ptr<Window> window;
    NavigationController *nav = nullptr;
    ViewController *screen = nullptr;

    // Builds a 375 by 667 window. Its root view controller carries the title and sits inside a
    // styled navigation controller. The style sheet is cleared before the palette is set, because
    // a style sheet would take over from the palette. autoFillBackground makes the light grey
    // actually paint.
    explicit Phone(const QString &title)
    {
        window = std::make_unique<Window>();
        window->resize(375, 667);
        auto root = ViewController::make<ViewController>();
        screen = root.get();
        screen->setTitle(title);
        auto navPtr = ViewController::make<NavigationController>(root.release());
        nav = navPtr.get();
        ZantoStyleUtil::setNavigationBarStyle(nav->navigationBar());
        window->setRootViewController(navPtr.release());
        window->makeKeyAndVisible();
        screen->view()->setStyleSheet(QString());
        QPalette pal = screen->view()->palette();
        pal.setColor(QPalette::Window, QColor(0xf0, 0xf2, 0xf5));
        screen->view()->setPalette(pal);
        screen->view()->setAutoFillBackground(true);
    }
    QWidget *view() const { return screen->view(); }
    // Dismisses the first visible alert until none are left, so every dismiss must take that alert
    // off the list for the loop to end. The window is then destroyed, and deferred deletions are
    // delivered at once, so widgets queued for deletion are gone before the next scene.
    void cleanUp()
    {
        while (!AlertController::visibleAlerts().isEmpty())
            AlertController::visibleAlerts().first()->dismiss();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// A grey 13-point label, 18 high. The default width of 345 is the 375-wide screen less 15 on each
// side.
Label *caption(QWidget *parent, const QString &text, int x, int y, int w = 345)
{
    auto *label = new Label(text, parent);
    label->setFont(systemFont(13));
    label->setTextColor(QColor(0x88, 0x88, 0x88));
    label->setGeometry(x, y, w, 18);
    label->show();
    return label;
}

// Rows with a title and a detail, some long, for tables.
class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    // Row count, which is 40 unless a scene changes it. `swipe` picks the cell class and the reuse
    // id.
    int count = 40;
    bool swipe = false;
    int numberOfRows(TableView *, int) override { return count; }
    // Separate reuse ids keep plain and swipe cells from being handed out for each other. Row
    // numbers shown start at 1. Rows 0, 3, 6 and so on get the long meeting text, and the others
    // get the picture placeholder text. Swipe cells get two right buttons, each 74 wide.
    TableViewCell *cellForRow(TableView *table, const IndexPath &ip) override
    {
        const QString id = swipe ? u"swipe"_s : u"row"_s;
        TableViewCell *cell = table->dequeueReusableCell(id);
        if (!cell) {
            cell = swipe ? new SwipeTableViewCell(TableViewCell::Style::Subtitle, id, table)
                         : new TableViewCell(TableViewCell::Style::Subtitle, id, table);
        }
        cell->textLabel()->setText(u"会话 %1"_s.arg(ip.row + 1));
        cell->detailTextLabel()->setText(ip.row % 3 ? u"[图片]"_s : u"今天下午三点开会，请准时参加"_s);
        if (auto *s = qobject_cast<SwipeTableViewCell *>(cell)) {
            s->setRightButtons({{u"置顶"_s, QColor(0xc7, 0xc7, 0xcc), {}, 74}, {u"删除"_s, QColor(0xff, 0x3b, 0x30), {}, 74}});
        }
        return cell;
    }
    // Every row is 64 high. The swipe table below and the long-table scroll offset are sized from
    // this.
    double heightForRow(TableView *, const IndexPath &) override { return 64; }
};

// Members of a group strip: avatars and the add and remove items.
class Members : public CollectionViewDataSource
{
public:
    // The last two entries are not names: "+" and "-" become the add and remove icons.
    QStringList names{u"张三"_s, u"李四"_s, u"王五"_s, u"Ann"_s, u"赵六"_s, u"Bob"_s, u"孙七"_s, u"+"_s, u"-"_s};
    int numberOfItems(CollectionView *, int) override { return int(names.size()); }
    // A reused cell keeps its avatar, so one is only created when the content view has none. Both
    // branches set local and alwaysShowImage, so a reused cell does not keep a previous item's
    // mode.
    CollectionViewCell *cellForItem(CollectionView *cv, const IndexPath &ip) override
    {
        CollectionViewCell *cell = cv->dequeueReusableCell(u"OnlyIMGCollectionViewCell"_s, ip);
        auto *avatar = cell->contentView()->findChild<ZantoAvatarView *>();
        if (!avatar) {
            avatar = new ZantoAvatarView(cell->contentView());
            avatar->setGeometry(0, 0, 50, 50);
            avatar->setCornerRadius(6);
        }
        const QString name = names.at(ip.row);
        if (name == u"+"_s || name == u"-"_s) {
            avatar->setLocal(true);
            avatar->setAlwaysShowImage(true);
            avatar->setImageUrl(name == u"+"_s ? u"icon_plus"_s : u"icon_minus"_s);
        } else {
            avatar->setLocal(false);
            avatar->setAlwaysShowImage(false);
            avatar->setImageUrl(QString());
            avatar->setNameText(name);
        }
        avatar->showAvatar();
        avatar->show();
        return cell;
    }
};

// A grid of bundle images with their names under them.
class ImageGrid : public QWidget
{
public:
    // Draws bundle images in square cells of `cell` pixels, with an optional name strip of 14
    // under each.
    ImageGrid(const QStringList &names, int cell, bool labels, QWidget *parent)
        : QWidget(parent), m_names(names), m_cell(cell), m_labels(labels)
    {
    }

protected:
    // The column count is the width divided by the cell size, at least 1. The emoji grid is 370
    // wide with 37-pixel cells, giving 10 columns, so index 23 lands in column 3, row 2, at (111,
    // 74). A name with no image gets a translucent red square. Images bigger than the cell less 8
    // are scaled down keeping their shape, smaller ones keep their own size, and each is centred
    // in its box.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const int columns = std::max(1, width() / m_cell);
        const int rowHeight = m_cell + (m_labels ? 14 : 0);
        QFont f = systemFont(8);
        p.setFont(f);
        for (int i = 0; i < m_names.size(); ++i) {
            const QRect box((i % columns) * m_cell, (i / columns) * rowHeight, m_cell, m_cell);
            const QImage image = BundleImage::named(m_names.at(i));
            if (image.isNull()) {
                p.fillRect(box.adjusted(4, 4, -4, -4), QColor(255, 0, 0, 80));
            } else {
                QSizeF s = image.deviceIndependentSize();
                const double room = m_cell - 8;
                if (s.width() > room || s.height() > room)
                    s.scale(room, room, Qt::KeepAspectRatio);
                QRectF target(QPointF(0, 0), s);
                target.moveCenter(QRectF(box).center());
                // Light images get a dark tile to be seen on.
                if (m_names.at(i).startsWith(u"loding_"_s) || m_names.at(i).startsWith(u"zanto_hud"_s)
                    || m_names.at(i).startsWith(u"save_icon"_s) || m_names.at(i).startsWith(u"voice_"_s))
                    p.fillRect(box.adjusted(2, 2, -2, -2), QColor(0x44, 0x44, 0x44));
                p.drawImage(target, image);
            }
            // The name goes in the 14-pixel strip that starts at the box's bottom edge and is
            // elided in the middle to fit the cell.
            if (m_labels) {
                p.setPen(QColor(0x66, 0x66, 0x66));
                p.drawText(QRect(box.left(), box.bottom(), m_cell, 14), Qt::AlignCenter,
                           QFontMetrics(f).elidedText(m_names.at(i), Qt::ElideMiddle, m_cell - 2));
            }
        }
    }

private:
    // Image names in drawing order, the cell size in pixels, and whether names are drawn.
    QStringList m_names;
    int m_cell;
    bool m_labels;
};

// Lists the .png files directly under the bundle's resource prefix. The @2x variants are skipped,
// and so are names starting with "bq", which the emoji grid draws. The 4-character ".png" ending
// is chopped off and the names are sorted.
QStringList bundleIconNames()
{
    QStringList names;
    QDirIterator it(BundleImage::resourcePrefix(), {u"*.png"_s});
    while (it.hasNext()) {
        QString name = it.next().section(u'/', -1);
        if (name.endsWith(u"@2x.png"_s) || name.startsWith(u"bq"_s))
            continue;
        name.chop(4);
        names.append(name);
    }
    names.sort();
    return names;
}

// Writes a diagonal gradient with a white ring into screens/chat under the data root and returns
// the file's path. The format follows the name's extension. For 600 by 400 the ring is centred at
// (300, 200) with a radius of 100.
QString savePicture(const QSize &size, const QColor &a, const QColor &b, const QString &name)
{
    const QString dir = DataRoot::path() + u"/screens/chat"_s;
    QDir().mkpath(dir);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QPoint(size.width() / 2, size.height() / 2), size.height() / 4, size.height() / 4);
    p.end();
    const QString path = dir + u"/"_s + name;
    image.save(path);
    return path;
}

} // namespace

ZANTO_SCREEN_SCENES(foundation)
{
    // Navigation bar with a title, the back button and a right item.
    {
        // The second screen is pushed without animation, so the capture already shows the back
        // button, the title and the right item.
        Phone phone(u"消息"_s);
        auto second = ViewController::make<ViewController>();
        second->setTitle(u"群聊设置"_s);
        ZantoStyleUtil::addBarButton(second.get(), QString(), u"icon_navigation_more"_s, [](QObject *) {}, 1);
        ViewController *pushed = second.get();
        phone.nav->pushViewController(second.release(), false);
        caption(pushed->view(), u"导航栏：返回按钮、标题、右侧按钮"_s, 15, 20);
        shooter.capture(u"navigation-bar"_s, phone.window.get());
        phone.cleanUp();
    }
    // An alert and an action sheet, at the window's size.
    {
        Phone phone(u"提示"_s);
        // Each presented alert is dismissed before the next one is built. cleanUp also dismisses
        // any that remain.
        auto *alert = AlertController::alert(phone.screen, u"提示"_s, u"确定要删除该聊天记录吗？删除后不可恢复。"_s);
        alert->addAction(u"取消"_s, AlertAction::Style::Cancel);
        alert->addAction(u"确定"_s);
        alert->present();
        shooter.capture(u"alert"_s, phone.window.get());
        alert->dismiss();
        auto *sheet = AlertController::alert(phone.screen, QString(), QString(), AlertController::Style::ActionSheet);
        sheet->addAction(u"拍照"_s);
        sheet->addAction(u"从相册选择"_s);
        sheet->addAction(u"删除"_s, AlertAction::Style::Destructive);
        sheet->addAction(u"取消"_s, AlertAction::Style::Cancel);
        sheet->present();
        shooter.capture(u"action-sheet"_s, phone.window.get());
        sheet->dismiss();
        phone.cleanUp();
    }
    // Toast, loading overlay and the result overlays.
    {
        Phone phone(u"提示"_s);
        // A duration of 10000 keeps the toast up through the capture.
        ZantoToast::makeText(phone.window.get(), u"网络不给力，请稍后重试"_s, 10000);
        shooter.capture(u"toast"_s, phone.window.get());
        ZantoToast::loaded();
        phone.cleanUp();
    }
    {
        Phone phone(u"加载"_s);
        ZantoToast::loading(phone.window.get(), u"加载中..."_s);
        shooter.settle(200);
        shooter.capture(u"loading"_s, phone.window.get());
        ZantoToast::loaded();
        // The window's HUDs are all hidden between the success and error captures, so the two
        // never overlap.
        ZantoProgressHUD::zanto_show(u"成功保存到相册"_s, ZantoProgressHUD::successIconName(), phone.window.get(), 30);
        shooter.settle(400);
        shooter.capture(u"hud-success"_s, phone.window.get());
        ZantoProgressHUD::hideAllHUDsForView(phone.window.get(), false);
        ZantoProgressHUD::zanto_show(u"保存失败:没有找到图片"_s, ZantoProgressHUD::errorIconName(), phone.window.get(), 30);
        shooter.settle(400);
        shooter.capture(u"hud-error"_s, phone.window.get());
        ZantoProgressHUD::hideAllHUDsForView(phone.window.get(), false);
        phone.cleanUp();
    }
    // Refresh header: pulled, then refreshing.
    {
        Phone phone(u"聊天"_s);
        // rows is a stack object that serves as the table's data source and delegate. cleanUp
        // destroys the window, and the table with it, before rows goes out of scope at the block's
        // end.
        Rows rows;
        auto *table = new TableView(phone.view());
        table->setGeometry(phone.view()->rect());
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        table->show();
        table->reloadData();
        // The refresh action does nothing. The header is pulled by 40 twice and then set
        // refreshing, with one capture after each step, and it is ended before cleanUp.
        ZantoRefreshHeader *header = ZantoRefreshUtil::initHeaderTargetController(phone.screen, [] {});
        ZantoRefreshUtil::addRefreshHeader(table, header);
        header->pullBy(40);
        shooter.settle(100);
        shooter.capture(u"refresh-pulling"_s, phone.window.get());
        header->pullBy(40);
        shooter.settle(100);
        shooter.capture(u"refresh-release"_s, phone.window.get());
        header->beginRefreshing();
        shooter.settle(400);
        shooter.capture(u"refresh-refreshing"_s, phone.window.get());
        header->endRefreshing();
        shooter.settle(400);
        phone.cleanUp();
    }
    // Avatars: pictures, names, placeholders and bundle images.
    {
        Phone phone(u"头像"_s);
        // Text avatars take the configured colours (the facade's defaults).
        ZantoParamConfig config;
        config.showType = 2;
        config.colorArray = {u"#5EC3FF"_s};
        zantoWidgetSetParamConfigForTesting(config);
        const QStringList names{u"张三"_s, u"Li"_s, u"王小明"_s, QString(), u"赵"_s, u"Ann Lee"_s};
        // Twelve avatars, 60 wide, in four columns 90 apart: i = 5 sits at (105, 110). Odd indexes
        // get a radius of 30, a full circle, and even ones 6. Indexes 0 to 5 show names, including
        // an empty one. 6 to 8 show local bundle images, and 9 to 11 have no image address.
        for (int i = 0; i < 12; ++i) {
            auto *avatar = new ZantoAvatarView(phone.view());
            avatar->setGeometry(15 + (i % 4) * 90, 20 + (i / 4) * 90, 60, 60);
            avatar->setCornerRadius(i % 2 ? 30 : 6);
            if (i < 6) {
                avatar->setNameText(names.at(i));
                avatar->showAvatar();
            } else if (i < 9) {
                avatar->setLocal(true);
                avatar->setAlwaysShowImage(true);
                avatar->setImageUrl(i == 6 ? u"img_class_default"_s : i == 7 ? u"icon_plus"_s : u"icon_minus"_s);
                avatar->showAvatar();
            } else {
                avatar->setAlwaysShowImage(true);
                avatar->setImageUrl(QString());
                avatar->showAvatar();
            }
            avatar->show();
        }
        caption(phone.view(), u"名字、图片、占位图"_s, 15, 300);
        shooter.capture(u"avatar-grid"_s, phone.window.get());
        zantoWidgetSetParamConfigForTesting(std::nullopt);
        phone.cleanUp();
    }
    // The image viewer on a wide picture.
    {
        Phone phone(u"图片"_s);
        QxPhotoList photos;
        const QList<QSize> sizes{QSize(600, 400), QSize(600, 1200)};
        for (int i = 0; i < sizes.size(); ++i) {
            auto photo = std::make_shared<QxPhoto>();
            // No host: a local file.
            photo->url = QUrl(savePicture(sizes.at(i), QColor(0x5e, 0xc3, 0xff), QColor(0x8e, 0x5b, 0xd8),
                                          u"viewer%1.png"_s.arg(i)));
            photos.append(photo);
        }
        auto browser = ViewController::make<QxPhotoBrowser>();
        browser->setPhotos(photos);
        browser->setCurrentPhotoIndex(0);
        browser.release()->show();
        shooter.settle(800);
        shooter.capture(u"image-viewer"_s, phone.window.get());
        phone.cleanUp();
    }
    // The new controls on one screen.
    {
        Phone phone(u"控件"_s);
        QWidget *v = phone.view();
        caption(v, u"群成员（左对齐流式布局）"_s, 15, 10);
        // Six columns: 345 / 60 rounds to 6. The spacing is (345 − 6 × 50) / 5 = 9, so the sixth
        // item ends exactly at the right edge. The strip's height is then fixed to its content
        // after reloadData, so nine items fill two rows.
        const double w = 345;
        const int columns = int(std::lround(w / 60));
        CollectionViewFlowLayout layout = CollectionViewFlowLayout::leftAligned();
        layout.setItemSize(QSizeF(50, 50));
        layout.setMinimumInteritemSpacing((w - 50 * columns) / (columns - 1));
        layout.setMinimumLineSpacing(5);
        auto *members = new CollectionView(layout, v);
        Members memberData;
        // The identifier matches the one Members dequeues with.
        members->registerCell(u"OnlyIMGCollectionViewCell"_s, [] { return new CollectionViewCell; });
        members->setDataSource(&memberData);
        members->setBackgroundColor(Qt::white);
        members->setGeometry(15, 32, int(w), 110);
        members->show();
        members->reloadData();
        members->setFixedHeight(int(members->contentSize().height()));

        caption(v, u"分页滚动与页码"_s, 15, 160);
        // Four pages, each 375 wide, with a label inset 15 on each side: page i starts at i × 375
        // + 15. The page control is attached before scrolling to page 1, the second page, without
        // animation.
        auto *pages = new PagingScrollView(v);
        pages->setGeometry(0, 180, 375, 70);
        pages->setNumberOfPages(4);
        const QList<QColor> colours{QColor(0x5e, 0xc3, 0xff), QColor(0xff, 0xb3, 0x47), QColor(0x4c, 0xd9, 0x64),
                                    QColor(0xff, 0x6b, 0x6b)};
        for (int i = 0; i < 4; ++i) {
            auto *page = new Label(u"第 %1 页"_s.arg(i + 1), pages->contentView());
            page->setAlignment(Qt::AlignCenter);
            page->setTextColor(Qt::white);
            page->setBackgroundColor(colours.at(i));
            page->setGeometry(i * 375 + 15, 0, 345, 70);
            page->show();
        }
        auto *dots = new PageControl(v);
        dots->setGeometry(0, 250, 375, 20);
        dots->setPageIndicatorTintColor(QColor(0xd8, 0xd8, 0xd8));
        dots->setCurrentPageIndicatorTintColor(QColor(0x99, 0x99, 0x99));
        pages->setPageControl(dots);
        pages->scrollToPage(1, false);
        pages->show();
        dots->show();

        caption(v, u"加载指示、角标"_s, 15, 280);
        auto *spinner = new ActivityIndicator(ActivityIndicator::Style::Gray, v);
        spinner->move(20, 305);
        spinner->startAnimating();
        // A translucent black box behind the large white spinner, so it shows on the light
        // background.
        auto *darkBox = new QWidget(v);
        darkBox->setGeometry(60, 298, 50, 50);
        darkBox->setAutoFillBackground(true);
        QPalette dark = darkBox->palette();
        dark.setColor(QPalette::Window, QColor(0, 0, 0, 180));
        darkBox->setPalette(dark);
        darkBox->show();
        auto *large = new ActivityIndicator(ActivityIndicator::Style::WhiteLarge, darkBox);
        large->move(6, 6);
        large->startAnimating();
        // Counts of 1, 12, 99 and 250. Each badge is centred on its card's top-right corner: the
        // first card spans x 130 to 173, so its badge sits at (173, 300).
        const QList<qint64> counts{1, 12, 99, 250};
        for (int i = 0; i < counts.size(); ++i) {
            auto *card = new ImageView(BundleImage::named(u"img_list_user_default"_s), v);
            card->setGeometry(130 + i * 60, 300, 44, 44);
            card->setCornerRadius(6);
            card->show();
            auto *badge = new BadgeView(v);
            badge->setBadgeCenter(QPointF(card->geometry().right(), card->y()));
            badge->setCount(counts.at(i));
        }
        auto *dotBadge = new BadgeView(v);
        dotBadge->setDotMode(true);
        dotBadge->setBadgeCenter(QPointF(112, 300));

        caption(v, u"按住说话"_s, 15, 360);
        auto *talk = new Button(v);
        talk->setGeometry(15, 382, 345, 40);
        talk->setTitle(u"按住   说话"_s);
        talk->setTitleColor(QColor(0x52, 0x52, 0x52));
        talk->setBackgroundColor(QColor(0xf0, 0xf2, 0xf5));
        talk->setBorder(0.5, QColor(0xc8, 0xc8, 0xc8));
        talk->setCornerRadius(5);
        talk->show();

        caption(v, u"左滑显示按钮"_s, 15, 432);
        // Three rows of 64 fill the 192-high table exactly. Row 1 has its buttons shown without
        // animation, and only if that row is a swipe cell.
        Rows swipeRows;
        swipeRows.swipe = true;
        swipeRows.count = 3;
        auto *table = new TableView(v);
        table->setGeometry(0, 452, 375, 192);
        table->setDataSource(&swipeRows);
        table->setDelegate(&swipeRows);
        table->show();
        table->reloadData();
        if (auto *cell = qobject_cast<SwipeTableViewCell *>(table->cellForRow(IndexPath{0, 1})))
            cell->showSwipe(false);
        shooter.capture(u"controls"_s, phone.window.get());

        // The edit menu over a bubble, and the long-press pop-up menu.
        auto *bubble = new Label(u"长按消息弹出菜单"_s, v);
        bubble->setBackgroundColor(QColor(0x9e, 0xea, 0x6a));
        bubble->setTextColor(QColor(0x33, 0x33, 0x33));
        bubble->setAlignment(Qt::AlignCenter);
        bubble->setGeometry(150, 376, 200, 52);
        bubble->show();
        bubble->raise();
        EditMenu::shared()->setMenuItems(
            {{u"复制"_s, {}}, {u"回复"_s, {}}, {u"撤回"_s, {}}, {u"删除"_s, {}}});
        EditMenu::shared()->setTargetRect(QRectF(bubble->rect()), bubble);
        EditMenu::shared()->showMenu(false);
        shooter.capture(u"edit-menu"_s, phone.window.get());
        EditMenu::shared()->hideMenu(false);
        // The four edit-menu items and the pop-up items have empty actions. The pop-up is
        // dismissed only if one is current.
        PopupMenu::showAtPoint(v, QPointF(160, 480), {u"置顶聊天"_s, u"移除聊天"_s, u"开启免打扰"_s}, {});
        shooter.capture(u"popup-menu"_s, phone.window.get());
        if (PopupMenu::current())
            PopupMenu::current()->dismiss();
        phone.cleanUp();
    }
    // A long table scrolled by dragging: rows keep the full width and the
    // indicator is drawn over them.
    {
        Phone phone(u"会话列表"_s);
        Rows rows;
        // 200 rows of 64 make a 12800-high table. An offset of 1200 puts row 18 at the top, 48
        // pixels into it. The indicators are flashed so the capture shows the indicator.
        rows.count = 200;
        auto *table = new TableView(phone.view());
        table->setGeometry(phone.view()->rect());
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        table->show();
        table->reloadData();
        table->setContentOffset(QPointF(0, 1200));
        table->flashScrollIndicators();
        shooter.capture(u"table-indicator"_s, phone.window.get());
        phone.cleanUp();
    }
    // Every emoji, as the keyboard draws them (24 points).
    {
        // bq0 to bq153 makes 154 names. The 370 by 592 grid holds 10 × 16 = 160 cells, so every
        // emoji fits. The grid has no parent and is captured on its own.
        QStringList emoji;
        for (int i = 0; i <= 153; ++i)
            emoji.append(u"bq%1"_s.arg(i));
        ImageGrid grid(emoji, 37, false, nullptr);
        grid.resize(37 * 10, 37 * 16);
        shooter.capture(u"emoji-grid"_s, &grid);
    }
    // Every other bundle image with its name.
    {
        // Six columns of 62 pixels. (n + 5) / 6 rounds the row count up, and each row is 76 high:
        // 40 names need 7 rows, which is 532 pixels.
        const QStringList names = bundleIconNames();
        ImageGrid grid(names, 62, true, nullptr);
        grid.resize(62 * 6, (62 + 14) * int((names.size() + 5) / 6));
        shooter.capture(u"bundle-images"_s, &grid);
    }
}
