/*
 * Draws a navigation bar for a top item and an optional back item: a back button or borrowed left
 * and right item widgets, plus a title label or title view, all placed by layoutItems whenever the
 * items change or the bar resizes. Item widgets belong to their items; the bar adopts the shown
 * ones, parks replaced ones in a hidden child, and hands all of them back when it is destroyed.
 * Its background is a base colour overlaid by a cap-stretched image or a tint, with a hairline or
 * shadow image on its bottom row. A separate sibling widget draws a soft shadow below the bar when
 * the shadow radius, offset and opacity make one visible.
 */
#include "Platform/UIKit/NavigationBar.h"

#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/internal/SystemBackButton.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace ZantoPlatform {

namespace {
constexpr int kSideMargin = 12;
constexpr int kGap = 8;

QSize itemSize(QWidget *w)
{
    // A widget that was given a size keeps it; others get their hint.
    QSize s = w->testAttribute(Qt::WA_Resized) ? w->size() : w->sizeHint();
    // Each side item is capped at 200 wide and the bar's height tall, so one oversized widget
    // cannot take the whole bar.
    return s.boundedTo(QSize(200, NavigationBar::defaultHeight));
}

// Cap-inset stretch of `image` over `target`.
void drawStretched(QPainter &p, const QRect &target, const QImage &image, const EdgeInsets &caps)
{
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const QSizeF logical(image.width() / dpr, image.height() / dpr);
    const int l = int(caps.left), t = int(caps.top), r = int(caps.right), b = int(caps.bottom);
    // Caps that are zero, or that meet or cross inside the image, fall back to stretching the
    // whole image over the target.
    if (caps.isZero() || l + r >= logical.width() || t + b >= logical.height()) {
        p.drawImage(target, image);
        return;
    }
    // Caps are in logical units; src scales each source rectangle into the image's device pixels.
    auto src = [&](double x, double y, double w, double h) { return QRectF(x * dpr, y * dpr, w * dpr, h * dpr); };
    const double sw = logical.width(), sh = logical.height();
    const QRectF tr(target);
    // Example: a 30×30 image with caps of 10 on every side, drawn over a 100×44 target, keeps its
    // four 10×10 corners unscaled, stretches the edges to 80 wide or 24 tall, and fills the middle
    // 80×24 from the 10×10 centre.
    const double mw = tr.width() - l - r, mh = tr.height() - t - b;
    // corners
    p.drawImage(QRectF(tr.left(), tr.top(), l, t), image, src(0, 0, l, t));
    p.drawImage(QRectF(tr.right() - r, tr.top(), r, t), image, src(sw - r, 0, r, t));
    p.drawImage(QRectF(tr.left(), tr.bottom() - b, l, b), image, src(0, sh - b, l, b));
    p.drawImage(QRectF(tr.right() - r, tr.bottom() - b, r, b), image, src(sw - r, sh - b, r, b));
    // edges and centre, stretched
    p.drawImage(QRectF(tr.left() + l, tr.top(), mw, t), image, src(l, 0, sw - l - r, t));
    p.drawImage(QRectF(tr.left() + l, tr.bottom() - b, mw, b), image, src(l, sh - b, sw - l - r, b));
    p.drawImage(QRectF(tr.left(), tr.top() + t, l, mh), image, src(0, t, l, sh - t - b));
    p.drawImage(QRectF(tr.right() - r, tr.top() + t, r, mh), image, src(sw - r, t, r, sh - t - b));
    p.drawImage(QRectF(tr.left() + l, tr.top() + t, mw, mh), image, src(l, t, sw - l - r, sh - t - b));
}
// The bar's layer shadow where it shows: a soft band under the bar, lying
// on the content. A sibling of the bar, since the bar cannot draw outside
// itself; it takes no input.
class BarShadow : public QWidget
{
public:
    explicit BarShadow(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("navigationBarShadow"));
    }

    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The band fades from the shadow colour at the bar's bottom edge to fully transparent at
        // its own bottom.
        QLinearGradient gradient(0, 0, 0, height());
        QColor end = colour;
        end.setAlpha(0);
        gradient.setColorAt(0, colour);
        gradient.setColorAt(1, end);
        p.fillRect(rect(), gradient);
    }
};

} // namespace

struct NavigationBar::Private
{
    QPointer<NavigationItem> top;
    QPointer<NavigationItem> back;
    QLabel *titleLabel = nullptr;
    SystemBackButton *backButton = nullptr;
    QWidget *parking = nullptr; // hidden home of borrowed widgets not on display
    QPointer<QWidget> left;
    QPointer<QWidget> right;
    QPointer<QWidget> titleView;

    QImage backgroundImage;
    EdgeInsets caps;
    QColor barTint;
    QColor tint = QColor(0x00, 0x7a, 0xff);
    TitleTextAttributes titleAttributes;
    // Tells apart a shadow image that was never set, which paints the default hairline, from one
    // explicitly set to a null image, which paints nothing.
    bool shadowImageSet = false;
    QImage shadowImage;
    int barStyle = 0;
    bool translucent = false;
    QString styleMarker;
    double shadowRadius = 3;
    QColor shadowColor = Qt::black;
    double shadowOpacity = 0;
    QPointF shadowOffset = QPointF(0, -3);
    QColor layerBackground;
    QPointer<BarShadow> shadowBand;
};

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    d->titleAttributes.font = systemFont(17, QFont::DemiBold);
    d->titleAttributes.color = Qt::black;
    d->titleLabel = new QLabel(this);
    d->titleLabel->setTextFormat(Qt::PlainText);
    d->titleLabel->setAlignment(Qt::AlignCenter);
    d->titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    d->backButton = new SystemBackButton(this);
    d->backButton->hide();
    connect(d->backButton, &QAbstractButton::clicked, this, &NavigationBar::backButtonClicked);
    d->parking = new QWidget(this);
    d->parking->hide();
    setFixedHeight(defaultHeight);
    refresh();
}

NavigationBar::~NavigationBar()
{
    // The band is a child of the bar's parent, not of the bar, so it has to be deleted here or it
    // would outlive the bar.
    delete d->shadowBand;
    // Borrowed widgets belong to their items: give them back before Qt
    // deletes this bar's children.
    const QList<QWidget *> borrowed = {d->left, d->right, d->titleView};
    for (QWidget *w : borrowed) {
        // Only widgets still parented to the bar or to the parking widget are released; a widget
        // that an item has already moved elsewhere is left alone.
        if (w && (w->parentWidget() == this || w->parentWidget() == d->parking)) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    // Widgets parked by earlier refreshes are released as well, so none of them is deleted along
    // with the parking widget.
    const QList<QWidget *> parked = d->parking->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : parked) {
        w->hide();
        w->setParent(nullptr);
    }
}

QSize NavigationBar::sizeHint() const
{
    return QSize(375, defaultHeight);
}

void NavigationBar::setItems(NavigationItem *top, NavigationItem *back)
{
    // The old top is disconnected unless it stays top, and the old back stays connected when it
    // becomes the new top, because refresh must still follow its changes.
    if (d->top && d->top != top)
        disconnect(d->top, nullptr, this, nullptr);
    if (d->back && d->back != back && d->back != top)
        disconnect(d->back, nullptr, this, nullptr);
    d->top = top;
    d->back = back;
    // UniqueConnection keeps an item that stays in place, or that is both top and back, from
    // running refresh twice per change.
    if (top)
        connect(top, &NavigationItem::changed, this, &NavigationBar::refresh, Qt::UniqueConnection);
    if (back)
        connect(back, &NavigationItem::changed, this, &NavigationBar::refresh, Qt::UniqueConnection);
    refresh();
}

NavigationItem *NavigationBar::topItem() const
{
    return d->top;
}

NavigationItem *NavigationBar::backItem() const
{
    return d->back;
}

QAbstractButton *NavigationBar::backButton() const
{
    // Null while the button is hidden, which happens when there is no back item, a left item takes
    // its place, or the top item hides it.
    return d->backButton->isVisibleTo(const_cast<NavigationBar *>(this)) ? d->backButton : nullptr;
}

QString NavigationBar::displayedTitle() const
{
    return d->titleLabel->isVisibleTo(const_cast<NavigationBar *>(this)) ? d->titleLabel->text() : QString();
}

void NavigationBar::refresh()
{
    // Swaps the widget held in one slot. The old widget, if it is still the bar's child, is hidden
    // and moved to the parking widget so the bar never deletes it; the new widget is adopted and
    // shown.
    auto park = [this](QPointer<QWidget> &slot, QWidget *next) {
        if (slot && slot != next && (slot->parentWidget() == this)) {
            slot->hide();
            slot->setParent(d->parking);
        }
        slot = next;
        if (next) {
            if (next->parentWidget() != this)
                next->setParent(this);
            next->show();
        }
    };

    NavigationItem *top = d->top;
    BarButtonItem *leftItem = top ? top->leftBarButtonItem() : nullptr;
    BarButtonItem *rightItem = top ? top->rightBarButtonItem() : nullptr;
    park(d->left, leftItem ? leftItem->widget() : nullptr);
    park(d->right, rightItem ? rightItem->widget() : nullptr);
    park(d->titleView, top ? top->titleView() : nullptr);

    // The back button needs a top item, a back item, no left item, and a top item that does not
    // hide it; its text prefers the title of the back item's own back button.
    const bool showBack = top && d->back && !leftItem && !top->hidesBackButton();
    if (showBack) {
        BarButtonItem *backItem = d->back->backBarButtonItem();
        d->backButton->setText(backItem ? backItem->title() : d->back->title());
        d->backButton->setTint(d->tint);
    }
    d->backButton->setVisible(showBack);

    d->titleLabel->setFont(d->titleAttributes.font);
    QPalette pal = d->titleLabel->palette();
    pal.setColor(QPalette::WindowText,
                 d->titleAttributes.color.isValid() ? d->titleAttributes.color : QColor(Qt::black));
    d->titleLabel->setPalette(pal);
    // The full title set here is replaced with an elided copy in layoutItems.
    d->titleLabel->setText(top ? top->title() : QString());
    d->titleLabel->setVisible(!d->titleView);
    layoutItems();
    update();
}

void NavigationBar::layoutItems()
{
    const int h = height();
    int leftEdge = kSideMargin;
    int rightEdge = width() - kSideMargin;
    if (d->left) {
        const QSize s = itemSize(d->left);
        d->left->setGeometry(kSideMargin, (h - s.height()) / 2, s.width(), s.height());
        leftEdge = d->left->geometry().right() + 1 + kGap;
    } else if (d->backButton->isVisibleTo(this)) {
        const QSize s = d->backButton->sizeHint();
        // The back button spans the full height from x 0, without the side margin that other items
        // get.
        d->backButton->setGeometry(0, 0, s.width(), h);
        leftEdge = s.width() + kGap;
    }
    if (d->right) {
        const QSize s = itemSize(d->right);
        d->right->setGeometry(width() - kSideMargin - s.width(), (h - s.height()) / 2, s.width(), s.height());
        rightEdge = d->right->x() - kGap;
    }
    // The title stays centred on the bar while it fits between the items.
    const int half = std::max(0, std::min(width() / 2 - leftEdge, rightEdge - width() / 2));
    const QRect titleRect(width() / 2 - half, 0, 2 * half, h);
    if (d->titleView) {
        // A title view asks for its hint (the bar resizes it, so its size is
        // the bar's last choice) and may take all the room between the
        // items: it elides its own text. The side items' cap does not apply.
        const QSize hint = d->titleView->sizeHint();
        const QSize wanted = hint.isValid() ? hint : d->titleView->size();
        const QSize s = wanted.boundedTo(titleRect.size());
        d->titleView->setGeometry(titleRect.left() + (titleRect.width() - s.width()) / 2, (h - s.height()) / 2,
                                  s.width(), s.height());
    }
    // A plain title too wide for the centred room (a wide item on one side)
    // moves off centre into the whole room between the items, as near the
    // centre as it fits, rather than being cut down to nothing.
    const QString full = d->top ? d->top->title() : QString();
    const QFontMetrics metrics = d->titleLabel->fontMetrics();
    QRect labelRect = titleRect;
    const int wanted = metrics.horizontalAdvance(full) + 2;
    const int between = std::max(0, rightEdge - leftEdge);
    // Continuing the example, a title that needs 250 with 283 free between the items gets a width
    // of 250 at x = clamp(62, 80, 113) = 80.
    if (wanted > titleRect.width() && between > titleRect.width()) {
        const int w = std::min(wanted, between);
        const int x = std::clamp(width() / 2 - w / 2, leftEdge, rightEdge - w);
        labelRect = QRect(x, 0, w, h);
    }
    d->titleLabel->setGeometry(labelRect);
    d->titleLabel->setText(metrics.elidedText(full, Qt::ElideRight, std::max(0, labelRect.width())));
    // A screen reader says the whole title, not the cut one.
    d->titleLabel->setAccessibleName(full);
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutItems();
    updateShadowBand();
}

bool NavigationBar::event(QEvent *event)
{
    // The base handler runs first so the bar's geometry and visibility are current; the events
    // listed below then move, show, hide or restack the shadow band to follow the bar.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange:
        updateShadowBand();
        break;
    default:
        break;
    }
    return handled;
}

void NavigationBar::updateShadowBand()
{
    // A blurred copy of the bar, moved by the offset: what reaches below
    // the bar is the blur radius less the upward offset.
    const double extent = d->shadowRadius + d->shadowOffset.y();
    QColor colour = d->shadowColor;
    // Opacity scales the colour's own alpha, so black at opacity 0.4 ends at alpha 0.4; the result
    // is clamped to the range 0 to 1.
    colour.setAlphaF(float(std::clamp(colour.alphaF() * d->shadowOpacity, 0.0, 1.0)));
    QWidget *host = parentWidget();
    const bool wanted = host && isVisibleTo(host) && extent >= 1 && colour.alpha() > 0;
    if (!wanted) {
        if (d->shadowBand)
            d->shadowBand->hide();
        return;
    }
    // A band made for an earlier parent is replaced, so the band always lives in the bar's current
    // parent.
    if (!d->shadowBand || d->shadowBand->parentWidget() != host) {
        delete d->shadowBand;
        d->shadowBand = new BarShadow(host);
    }
    d->shadowBand->colour = colour;
    d->shadowBand->setGeometry(x(), y() + height(), width(), int(std::ceil(extent)));
    d->shadowBand->show();
    // The band is raised on every update so that siblings added later do not cover it.
    d->shadowBand->raise();
    d->shadowBand->update();
}

QWidget *NavigationBar::shadowView() const
{
    // Null unless the band exists and is shown within the bar's parent.
    return d->shadowBand && d->shadowBand->isVisibleTo(parentWidget()) ? d->shadowBand.data() : nullptr;
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    // The base colour is painted first; a background image takes precedence over the bar tint.
    QColor base = d->layerBackground.isValid() ? d->layerBackground : QColor(0xf8, 0xf8, 0xf8);
    p.fillRect(r, base);
    if (!d->backgroundImage.isNull()) {
        drawStretched(p, r, d->backgroundImage, d->caps);
    } else if (d->barTint.isValid()) {
        p.fillRect(r, d->barTint);
    }
    if (!d->shadowImageSet) {
        // When no shadow image has been set, a 1-pixel translucent black line is drawn on the
        // bottom row.
        p.fillRect(QRect(0, r.bottom(), r.width(), 1), QColor(0, 0, 0, 60));
    } else if (!d->shadowImage.isNull()) {
        const int sh = std::max(1, int(d->shadowImage.height() / std::max(1.0, d->shadowImage.devicePixelRatio())));
        // A shadow image set by the caller is drawn at its logical height, never less than 1, with
        // its bottom on the bar's bottom row.
        p.drawImage(QRect(0, r.bottom() + 1 - sh, r.width(), sh), d->shadowImage);
    }
}

QImage NavigationBar::backgroundImage() const { return d->backgroundImage; }
EdgeInsets NavigationBar::backgroundCapInsets() const { return d->caps; }

void NavigationBar::setBackgroundImage(const QImage &image, const EdgeInsets &capInsets)
{
    d->backgroundImage = image;
    d->caps = capInsets;
    update();
}

QColor NavigationBar::barTintColor() const { return d->barTint; }

void NavigationBar::setBarTintColor(const QColor &color)
{
    d->barTint = color;
    update();
}

QColor NavigationBar::tintColor() const { return d->tint; }

void NavigationBar::setTintColor(const QColor &color)
{
    d->tint = color;
    // The back button takes the new tint at once, and refresh reapplies it whenever the button is
    // shown.
    d->backButton->setTint(color);
}

NavigationBar::TitleTextAttributes NavigationBar::titleTextAttributes() const { return d->titleAttributes; }

void NavigationBar::setTitleTextAttributes(const TitleTextAttributes &attributes)
{
    d->titleAttributes = attributes;
    // refresh reapplies the font and colour to the label and lays the bar out again, because the
    // title's width may change.
    refresh();
}

bool NavigationBar::hasShadowImage() const { return d->shadowImageSet; }
QImage NavigationBar::shadowImage() const { return d->shadowImage; }

void NavigationBar::setShadowImage(const QImage &image)
{
    d->shadowImageSet = true;
    d->shadowImage = image;
    update();
}

int NavigationBar::barStyle() const { return d->barStyle; }
// The style is only stored and returned here.
void NavigationBar::setBarStyle(int style) { d->barStyle = style; }
bool NavigationBar::isTranslucent() const { return d->translucent; }

void NavigationBar::setTranslucent(bool translucent)
{
    if (d->translucent == translucent)
        return;
    d->translucent = translucent;
    // Emits only when the value actually changes.
    Q_EMIT translucentChanged(translucent);
}

QString NavigationBar::styleMarker() const { return d->styleMarker; }

void NavigationBar::setStyleMarker(const QString &marker)
{
    d->styleMarker = marker;
    // The marker is also exposed as the bar's accessible description.
    setAccessibleDescription(marker);
}

double NavigationBar::shadowRadius() const { return d->shadowRadius; }

void NavigationBar::setShadowRadius(double radius)
{
    d->shadowRadius = radius;
    // Each shadow setter recomputes the band immediately, so a change shows without waiting for
    // the next move or resize.
    updateShadowBand();
}

QColor NavigationBar::shadowColor() const { return d->shadowColor; }

void NavigationBar::setShadowColor(const QColor &color)
{
    d->shadowColor = color;
    updateShadowBand();
}

double NavigationBar::shadowOpacity() const { return d->shadowOpacity; }

void NavigationBar::setShadowOpacity(double opacity)
{
    d->shadowOpacity = opacity;
    updateShadowBand();
}

QPointF NavigationBar::shadowOffset() const { return d->shadowOffset; }

void NavigationBar::setShadowOffset(const QPointF &offset)
{
    d->shadowOffset = offset;
    updateShadowBand();
}
QColor NavigationBar::layerBackgroundColor() const { return d->layerBackground; }

void NavigationBar::setLayerBackgroundColor(const QColor &color)
{
    d->layerBackground = color;
    update();
}

} // namespace ZantoPlatform
