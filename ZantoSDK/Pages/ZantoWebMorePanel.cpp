/*
 * Builds and animates a bottom sheet over a window: a dimming button that covers the whole window,
 * and a panel with a scrollable row of items above a "取消" button. show() creates both widgets as
 * children of the window and sizes them from the scale and panel height that moreGeometry returns.
 * It then animates the dimming opacity to 0.4 and raises the panel over 300 ms. A tap on the
 * dimming layer, on "取消" or on an item calls close(). close() clears the guarded pointers at once,
 * runs the reverse animation and deletes both widgets when it ends. An item also emits itemClicked
 * with its tag once the close has begun.
 */
#include "Pages/ZantoWebMorePanel.h"

#include "Pages/ZantoBaseWebViewController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoImageBundle.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::Button;

ZantoWebMorePanel::ZantoWebMorePanel(QObject *parent)
    : QObject(parent)
{
}

ZantoWebMorePanel::~ZantoWebMorePanel()
{
    // Children of the window: they go with the screen.
    delete m_mask.data();
    // Both members are QPointers, so a widget the window has already destroyed reads as null here
    // and the delete does nothing. After close() both are null, and the closing animation deletes
    // the widgets itself.
    delete m_view.data();
}

void ZantoWebMorePanel::show(QWidget *window, double statusBarHeight)
{
    // m_view stays set only while the panel shows, because close() clears it at once, so show()
    // can open a new panel while the old one is still sinking.
    if (!window || m_view)
        return;
    const QSizeF screen(window->width(), window->height());
    const ZantoBaseWebViewController::MoreGeometry g =
        ZantoBaseWebViewController::moreGeometry(screen, false, statusBarHeight);
    const double s = g.scale;
    // Kept because addMoreItem reads the scale and runs later in this call.
    m_scale = s;

    // The dimming layer: black, faded in through its opacity.
    auto *mask = new QPushButton(window); // a child of the window until the panel closes
    mask->setObjectName(u"zantoMoreMask"_s);
    mask->setFlat(true);
    mask->setGeometry(window->rect());
    mask->setStyleSheet(u"background: black; border: none;"_s);
    auto *dim = new QGraphicsOpacityEffect(mask);
    dim->setOpacity(0);
    mask->setGraphicsEffect(dim); // the mask owns the effect
    connect(mask, &QPushButton::clicked, this, [this] { close(); });
    m_mask = mask;

    auto *panel = new QWidget(window); // a child of the window until the panel closes
    panel->setObjectName(u"zantoMoreView"_s);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, zanto_colorWithString(u"#f1f2f4"_s));
    panel->setPalette(pal);
    m_view = panel;
    auto *line = new QWidget(panel);
    line->setGeometry(0, 0, int(screen.width()), 1);
    line->setStyleSheet(u"background: #f1f2f4;"_s);

    auto *scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area starts 20 px below the panel's top and is 115·s tall, rounded up: with s = 1.5 that
    // is ceil(172.5) = 173.
    scroll->setGeometry(0, 20, int(screen.width()), int(std::ceil(115 * s)));
    scroll->setStyleSheet(u"background: transparent;"_s);
    auto *content = new QWidget;
    // Each addMoreItem places its item at this x and advances it by 71·s, so call order is
    // left-to-right order. With s = 1 the items sit at 2 and 73, and the x ends at 144.
    m_moreItemX = 2 * s;
    addMoreItem(content, 202, u"icon_share_refresh"_s, u"刷新"_s);
    addMoreItem(content, 207, u"icon_more_close"_s, u"关闭"_s);
    // The content is as wide as the last item's right edge plus a 2·s margin: with s = 1, ceil(144
    // + 2) = 146.
    content->resize(int(std::ceil(m_moreItemX + 2 * s)), int(std::ceil(115 * s)));
    scroll->setWidget(content); // the area owns the content

    auto *cancel = new QPushButton(u"取消"_s, panel);
    cancel->setObjectName(u"zantoMoreCancel"_s);
    // The top is round(110·s + 20): 130 with s = 1.
    cancel->setGeometry(0, int(std::lround(110 * s + 20)), int(screen.width()), 44);
    cancel->setFont(ZantoPlatform::systemFont(15));
    cancel->setStyleSheet(u"background: white; color: #525252; border: none;"_s);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });

    // Rises from the bottom edge while the page dims.
    const int height = int(std::ceil(g.panelHeight));
    const int bottom = int(screen.height());
    // The panel starts at zero height on the bottom edge. The rise animation grows it to its full
    // height while moving its top up by the same amount.
    panel->setGeometry(0, bottom, int(screen.width()), 0);
    mask->show();
    // The mask is raised before the panel, so the panel ends up above the dimming layer.
    mask->raise();
    panel->show();
    panel->raise();
    // The group is the panel's child, so it dies with the panel. DeleteWhenStopped frees it when
    // the animation ends.
    auto *group = new QParallelAnimationGroup(panel);
    auto *fade = new QPropertyAnimation(dim, "opacity", group);
    fade->setDuration(300);
    // With no start value set, the fade starts from the effect's current opacity, which is 0 from
    // above.
    fade->setEndValue(0.4);
    auto *rise = new QPropertyAnimation(panel, "geometry", group);
    rise->setDuration(300);
    rise->setEndValue(QRect(0, bottom - height, int(screen.width()), height));
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

double ZantoWebMorePanel::maskAlpha() const
{
    // Returns 0 when no panel is open or when the mask's effect is not an opacity effect.
    auto *dim = m_mask ? qobject_cast<QGraphicsOpacityEffect *>(m_mask->graphicsEffect()) : nullptr;
    return dim ? dim->opacity() : 0;
}

void ZantoWebMorePanel::addMoreItem(QWidget *scrollContent, int tag, const QString &icon, const QString &title)
{
    const double s = m_scale;
    auto *item = new QWidget(scrollContent);
    item->setGeometry(int(std::lround(m_moreItemX)), 0, int(std::lround(71 * s)), int(std::lround(95 * s)));
    auto *button = new Button(item);
    button->setObjectName(u"zantoMoreItem%1"_s.arg(tag));
    button->setGeometry(int(std::lround(12 * s)), 0, int(std::lround(47 * s)), int(std::lround(47 * s)));
    button->setBackgroundImage(zanto_imageNamedBundle(icon), Button::Normal);
    // The pressed image is the icon's name with "_sel" appended.
    button->setBackgroundImage(zanto_imageNamedBundle(icon + u"_sel"_s), Button::Highlighted);
    // close() runs before the signal, so a receiver already sees view() and mask() as null and may
    // call show() again.
    connect(button, &Button::touchUpInside, this, [this, tag] {
        close();
        Q_EMIT itemClicked(tag);
    });
    auto *label = new QLabel(title, item);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(ZantoPlatform::systemFont(12));
    label->setStyleSheet(u"color: #696969; background: transparent;"_s);
    const int labelWidth = int(std::lround(50 * s));
    label->setGeometry(int(std::lround(10.5 * s)), int(std::lround(57 * s)), labelWidth,
                       label->heightForWidth(labelWidth) > 0 ? label->heightForWidth(labelWidth) : 16);
    m_moreItemX += 71 * s;
}

void ZantoWebMorePanel::close()
{
    // The pointers are copied and then the members are cleared first. A second close() therefore
    // finds nothing, and show() may open again.
    QPointer<QWidget> mask = m_mask;
    QPointer<QWidget> panel = m_view;
    m_mask = nullptr;
    m_view = nullptr;
    // With either widget already gone, or the panel detached from any window, nothing is animated
    // and whatever remains is deleted at once.
    if (!panel || !mask || !panel->parentWidget()) {
        delete mask.data();
        delete panel.data();
        return;
    }
    // Sinks below the bottom edge while the page brightens, then goes.
    auto *group = new QParallelAnimationGroup(panel);
    if (auto *dim = qobject_cast<QGraphicsOpacityEffect *>(mask->graphicsEffect())) {
        auto *fade = new QPropertyAnimation(dim, "opacity", group);
        fade->setDuration(300);
        fade->setEndValue(0.0);
    }
    auto *sink = new QPropertyAnimation(panel, "geometry", group);
    sink->setDuration(300);
    QRect end = panel->geometry();
    // Only the top moves, to the parent's height: the panel keeps its size and slides fully below
    // the bottom edge.
    end.moveTop(panel->parentWidget()->height());
    sink->setEndValue(end);
    mask->setAttribute(Qt::WA_TransparentForMouseEvents); // no second close while it fades
    // deleteLater rather than delete: finished is emitted by the group, which is the panel's
    // child, so deleting the panel inside this slot would destroy the group during its own signal.
    connect(group, &QAbstractAnimation::finished, mask, [mask, panel] {
        if (mask)
            mask->deleteLater();
        if (panel)
            panel->deleteLater();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}
