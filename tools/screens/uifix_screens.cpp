// The foundation's faults as they look once mended: alerts and sheets at the
// window's size, the bar's shadow, pictures of any height in the image
// viewer, colour emoji, coloured labels in lists and a pulled refresh header.
#include "ScreenCatalog.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Widgets/QxPhoto.h"
#include "Widgets/QxPhotoToolbar.h"
#include "Widgets/QxPhotoView.h"
#include "Widgets/ZantoRefreshHeader.h"
#include "Widgets/ZantoRefreshUtil.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <memory>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

// A 375 by 667 window with a styled navigation controller around one plain root screen. The scenes
// draw into screen->view(), which is painted white.
struct Phone
{
    std::unique_ptr<Window> window;
    ViewController *screen = nullptr;

    explicit Phone(const QString &title)
    {
        window = std::make_unique<Window>();
        window->resize(375, 667);
        auto root = ViewController::make<ViewController>();
        screen = root.get();
        screen->setTitle(title);
        // root.release() hands the root to the navigation controller. screen keeps a raw pointer
        // to it for the scene's use.
        auto nav = ViewController::make<NavigationController>(root.release());
        ZantoStyleUtil::setNavigationBarStyle(nav->navigationBar());
        window->setRootViewController(nav.release());
        window->makeKeyAndVisible();
        QPalette pal = screen->view()->palette();
        pal.setColor(QPalette::Window, Qt::white);
        screen->view()->setPalette(pal);
        screen->view()->setAutoFillBackground(true);
    }
};

// A picture that shows its own edges: a gradient with a frame.
QImage picture(const QSize &size)
{
    // Draws a top-to-bottom gradient with a white frame and the size written in the middle. For
    // 600 by 1200, the text reads "600×1200".
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    gradient.setColorAt(1, QColor(0xf5, 0xa6, 0x23));
    p.fillRect(image.rect(), gradient);
    p.setPen(QPen(Qt::white, 12));
    // The 12-pixel pen is centred on a rectangle inset by 6, so the frame runs from the image's
    // very edge to 12 pixels in. A crop at any side is visible.
    p.drawRect(image.rect().adjusted(6, 6, -6, -6));
    p.setFont(boldSystemFont(60));
    p.drawText(image.rect(), Qt::AlignCenter, u"%1×%2"_s.arg(size.width()).arg(size.height()));
    return image;
}

Label *label(QWidget *parent, const QString &text, const QColor &colour, const QRect &frame, double size = 16)
{
    // Each label is created, styled and shown at once, and it belongs to its parent widget.
    // Callers keep the returned pointer only for extra styling.
    auto *l = new Label(text, parent);
    l->setFont(systemFont(size));
    l->setTextColor(colour);
    l->setGeometry(frame);
    l->show();
    return l;
}

} // namespace

ZANTO_SCREEN_SCENES(fixes)
{
    {
        Phone phone(u"提示"_s);
        label(phone.screen->view(), u"导航栏下方有阴影"_s, QColor(0x99, 0x99, 0x99), QRect(15, 20, 300, 24));
        // The alert is parented to the screen's view and presented. It is captured at once and
        // dismissed again before phone leaves scope.
        auto *alert = new AlertController(phone.screen->view(), u"确定删除该消息？"_s,
                                          u"删除后将不会出现在你的消息记录中"_s); // deletes itself
        alert->addAction(u"取消"_s, AlertAction::Style::Cancel);
        alert->addAction(u"删除"_s, AlertAction::Style::Destructive);
        alert->present();
        shooter.capture(u"alert"_s, phone.window.get());
        alert->dismiss();
    }
    {
        Phone phone(u"图片"_s);
        auto *sheet = new AlertController(phone.screen->view(), QString(), QString(),
                                          AlertController::Style::ActionSheet); // deletes itself
        sheet->addAction(u"保存图片"_s);
        sheet->addAction(u"发送给朋友"_s);
        sheet->addAction(u"取消"_s, AlertAction::Style::Cancel);
        sheet->present();
        shooter.capture(u"sheet"_s, phone.window.get());
        sheet->dismiss();
    }
    // The sizes cover a wide, a square and a tall picture. The 600 by 1200 picture is taller,
    // relative to its width, than the 375 by 667 page.
    for (const QSize size : {QSize(600, 400), QSize(600, 600), QSize(600, 1200)}) {
        // The page lives on the stack, so it and its photo view are destroyed at the end of each
        // pass.
        QWidget page;
        page.resize(375, 667);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, Qt::black);
        page.setPalette(pal);
        page.setAutoFillBackground(true);
        auto *view = new QxPhotoView(&page);
        view->setGeometry(page.rect());
        auto photo = std::make_shared<QxPhoto>();
        photo->image = picture(size);
        view->setPhoto(photo);
        page.show();
        shooter.capture(u"viewer-%1x%2"_s.arg(size.width()).arg(size.height()), &page);
    }
    {
        Phone phone(u"表情"_s);
        QWidget *v = phone.screen->view();
        label(v, u"😀😃😄😁😆😅😂🤣😊😇🙂🙃😉😌😍"_s, Qt::black, QRect(15, 20, 345, 40), 26);
        label(v, u"你好😀，明天见👋 好的👍❤️"_s, Qt::black, QRect(15, 70, 345, 30), 18);
        label(v, u"Hello 🎉 世界 🌏"_s, QColor(0x33, 0x33, 0x33), QRect(15, 110, 345, 30), 18);
        shooter.capture(u"emoji-text"_s, phone.window.get());
    }
    {
        // Coloured labels inside a scroll view (as in a list's rows).
        Phone phone(u"列表"_s);
        auto *list = new ScrollView(phone.screen->view());
        list->setGeometry(phone.screen->view()->rect());
        // The rows take 8 × 64 = 512 points, but the content is 1200 tall, so the list can scroll
        // and the header can be pulled.
        list->setContentSize(QSizeF(375, 1200));
        for (int i = 0; i < 8; ++i) {
            auto *row = new QWidget(list->contentView());
            row->setGeometry(0, i * 64, 375, 64);
            auto *avatar = label(row, u"张"_s, Qt::white, QRect(15, 12, 40, 40), 18);
            avatar->setAlignment(Qt::AlignCenter);
            avatar->setBackgroundColor(QColor(0x3a, 0x7b, 0xd5));
            label(row, u"联系人 %1"_s.arg(i + 1), QColor(0x33, 0x33, 0x33), QRect(66, 10, 250, 22), 16);
            label(row, u"最近一条消息的内容"_s, QColor(0x99, 0x99, 0x99), QRect(66, 34, 250, 20), 13);
            row->show();
        }
        list->show();
        // The refresh action is empty, so releasing the header starts no real reload.
        auto *header = ZantoRefreshUtil::initHeaderTargetController(list, [] {});
        ZantoRefreshUtil::addRefreshHeader(list, header);
        // A pull of 45 is captured, then a further pull of 30 and a release. The settle of 300
        // lets the header's state after the release be drawn before the last capture.
        header->pullBy(45);
        shooter.capture(u"refresh-pulled"_s, phone.window.get());
        header->pullBy(30);
        header->release();
        shooter.settle(300);
        shooter.capture(u"refresh-refreshing"_s, phone.window.get());
    }
}
