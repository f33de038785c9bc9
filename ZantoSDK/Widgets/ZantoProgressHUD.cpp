/*
 * Builds a dark rounded overlay box on a parent widget and drives its fade in and out. showHUD
 * sizes the overlay to the parent, relayout stacks the optional custom view, the label and the
 * wrapping details text centred in the box, and paintEvent fills only the box. hideHUD either arms
 * the single-shot timer for a delayed hide or fades opacity to zero and ends in finishHide, which
 * hides the widget and may delete it. The m_hiding flag is shared by these paths: allHUDsForView
 * skips overlays marked as hiding, and finishHide acts only while a hide is still wanted, so a
 * showHUD during a fade cancels that hide.
 */
#include "Widgets/ZantoProgressHUD.h"

#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>

namespace {

// Inset of the content inside the box; relayout also caps text width at the overlay width minus
// four of these.
constexpr double kMargin = 20;
// Vertical gap between stacked items, added only between items, never above the first.
constexpr double kPadding = 4;
constexpr double kCornerRadius = 10;
constexpr int kFadeMs = 300;

} // namespace

ZantoProgressHUD::ZantoProgressHUD(QWidget *view)
    : QWidget(view)
    , m_label(new ZantoPlatform::Label(this))
    , m_details(new ZantoPlatform::Label(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_hideTimer(new QTimer(this))
{
    // Only the box is painted; the rest of the overlay stays see-through while still covering the
    // view.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(ZantoPlatform::boldSystemFont(16));
    m_label->setTextColor(Qt::white);
    m_details->setAlignment(Qt::AlignCenter);
    m_details->setTextFormat(Qt::PlainText);
    m_details->setNumberOfLines(0);
    m_details->setFont(ZantoPlatform::boldSystemFont(14));
    m_details->setTextColor(Qt::white);
    m_label->hide();
    m_details->hide();
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_hideTimer->setSingleShot(true);
    // A delayed hide only starts this timer; the animated hide itself happens when it fires.
    connect(m_hideTimer, &QTimer::timeout, this, [this] { hideHUD(true); });
    if (view) {
        setGeometry(view->rect());
        // The filter watches the view's Resize events so the overlay keeps covering it.
        view->installEventFilter(this);
    }
    // Starts hidden; only showHUD makes it visible.
    QWidget::hide();
}

ZantoProgressHUD::~ZantoProgressHUD() = default;

ZantoProgressHUD *ZantoProgressHUD::showHUDAddedTo(QWidget *view, bool animated)
{
    auto *hud = new ZantoProgressHUD(view); // child of the view
    hud->showHUD(animated);
    return hud;
}

QList<ZantoProgressHUD *> ZantoProgressHUD::allHUDsForView(QWidget *view)
{
    QList<ZantoProgressHUD *> huds;
    if (!view)
        return huds;
    // Only direct children count, since overlays are created as children of the view itself.
    const QList<ZantoProgressHUD *> children = view->findChildren<ZantoProgressHUD *>(Qt::FindDirectChildrenOnly);
    for (ZantoProgressHUD *hud : children) {
        // Overlays already fading out are left out, so hiding them all twice reports each only
        // once.
        if (!hud->m_hiding)
            huds.append(hud);
    }
    return huds;
}

int ZantoProgressHUD::hideAllHUDsForView(QWidget *view, bool animated)
{
    const QList<ZantoProgressHUD *> huds = allHUDsForView(view);
    for (ZantoProgressHUD *hud : huds)
        hud->hideHUD(animated);
    return int(huds.size());
}

ZantoProgressHUD *ZantoProgressHUD::zanto_showSuccess(const QString &text, QWidget *view)
{
    return zanto_show(text, successIconName(), view);
}

ZantoProgressHUD *ZantoProgressHUD::zanto_showError(const QString &text, QWidget *view)
{
    return zanto_show(text, errorIconName(), view);
}

ZantoProgressHUD *ZantoProgressHUD::zanto_show(const QString &text, const QString &icon, QWidget *view)
{
    return zanto_show(text, icon, view, 0.7);
}

ZantoProgressHUD *ZantoProgressHUD::zanto_show(const QString &text, const QString &icon, QWidget *view, double delay)
{
    // With no view given, the top window is used; with none there either, nothing is shown and
    // null is returned.
    if (!view)
        view = zantoWidgetTopWindow();
    if (!view)
        return nullptr;
    auto *hud = new ZantoProgressHUD(view); // child of the view, removed when hidden
    auto *iconView = new ZantoPlatform::ImageView(zantoWidgetBundleImage(icon), hud);
    iconView->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFit);
    // The icon keeps its device-independent size; an image that cannot be loaded falls back to a
    // 37×37 box.
    const QSizeF iconSize = iconView->image().isNull() ? QSizeF(37, 37) : iconView->image().deviceIndependentSize();
    iconView->resize(iconSize.toSize());
    hud->setCustomView(iconView);
    hud->setMode(Mode::CustomView);
    hud->setLabelText(text);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->showHUD(true);
    // A positive delay only arms the timer; when it fires the overlay fades out and, being set to
    // remove on hide, deletes itself.
    hud->hideHUD(true, delay);
    return hud;
}

void ZantoProgressHUD::setMode(Mode mode)
{
    m_mode = mode;
    relayout();
}

QString ZantoProgressHUD::labelText() const
{
    return m_label->text();
}

void ZantoProgressHUD::setLabelText(const QString &text)
{
    m_label->setText(text);
    relayout();
}

QString ZantoProgressHUD::detailsLabelText() const
{
    return m_details->text();
}

void ZantoProgressHUD::setDetailsLabelText(const QString &text)
{
    m_details->setText(text);
    relayout();
}

void ZantoProgressHUD::setLabelFont(const QFont &font)
{
    m_label->setFont(font);
    relayout();
}

void ZantoProgressHUD::setLabelColor(const QColor &color)
{
    m_label->setTextColor(color);
}

void ZantoProgressHUD::setCustomView(QWidget *view)
{
    // The previous custom view is deleted later unless it is the one passed again; m_customView is
    // a QPointer, so a view deleted elsewhere reads as null.
    if (m_customView && m_customView != view)
        m_customView->deleteLater();
    m_customView = view;
    if (view)
        view->setParent(this);
    relayout();
}

void ZantoProgressHUD::setMinSize(const QSizeF &size)
{
    m_minSize = size;
    relayout();
}

void ZantoProgressHUD::setYOffset(double offset)
{
    m_yOffset = offset;
    relayout();
}

void ZantoProgressHUD::setUserInteractionEnabled(bool enabled)
{
    m_interaction = enabled;
    // With interaction off, mouse events pass through the whole overlay to the widgets under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void ZantoProgressHUD::showHUD(bool animated)
{
    // Clearing the timer and m_hiding cancels any pending or running hide: a fade completion that
    // still arrives finds m_hiding false and leaves the overlay shown.
    m_hideTimer->stop();
    m_hiding = false;
    if (m_fade)
        m_fade->stop();
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    relayout();
    QWidget::show();
    raise();
    if (!animated) {
        m_opacity->setOpacity(1.0);
        return;
    }
    // A fully opaque overlay, whether new or reset by finishHide, fades in from 0; one caught mid
    // fade-out continues from its current opacity, e.g. 0.4 up to 1.0 over the full 300 ms.
    const double from = m_opacity->opacity() >= 1.0 ? 0.0 : m_opacity->opacity();
    m_fade = ZantoPlatform::animate(this, kFadeMs, ZantoPlatform::defaultAnimationCurve(),
                                    [this, from](double p) { m_opacity->setOpacity(from + (1.0 - from) * p); });
}

void ZantoProgressHUD::hideHUD(bool animated, double afterDelay)
{
    if (afterDelay > 0) {
        // The delay is in seconds, e.g. 0.7 becomes 700 ms; m_hiding is not yet set, so
        // allHUDsForView still lists the overlay until the timer fires.
        m_hideTimer->start(int(afterDelay * 1000));
        return;
    }
    m_hideTimer->stop();
    m_hiding = true;
    if (m_fade)
        m_fade->stop();
    // An invisible overlay has nothing to fade, so it finishes at once.
    if (!animated || !isVisible()) {
        finishHide();
        return;
    }
    const double from = m_opacity->opacity();
    m_fade = ZantoPlatform::animate(
        this, kFadeMs, ZantoPlatform::defaultAnimationCurve(),
        [this, from](double p) { m_opacity->setOpacity(from * (1.0 - p)); }, [this] { finishHide(); });
}

void ZantoProgressHUD::finishHide()
{
    if (!m_hiding)
        return;
    QWidget::hide();
    // Opacity returns to 1 so the next showHUD starts its fade from 0.
    m_opacity->setOpacity(1.0);
    if (m_removeOnHide)
        deleteLater();
}

QRectF ZantoProgressHUD::boxRect() const
{
    return m_box;
}

void ZantoProgressHUD::relayout()
{
    // Text width limit: overlay width minus 80, never below 40; e.g. a 320-wide view gives 240.
    const double maxWidth = qMax(40.0, width() - 4 * kMargin);
    QSizeF content(0, 0);
    QSizeF customSize;
    QSizeF labelSize;
    QSizeF detailsSize;
    const bool showCustom = m_mode == Mode::CustomView && m_customView;
    if (showCustom) {
        // The custom view's current size is used, or its size hint when it has not been sized yet.
        customSize = m_customView->size().isEmpty() ? QSizeF(m_customView->sizeHint()) : QSizeF(m_customView->size());
        content = customSize;
    }
    const bool showLabel = !m_label->text().isEmpty();
    if (showLabel) {
        const QSize hint = m_label->fontMetrics().size(Qt::TextSingleLine, m_label->text());
        // The label stays on one line; wider text is clipped to the limit.
        labelSize = QSizeF(qMin<double>(hint.width(), maxWidth), hint.height());
        content.setWidth(qMax(content.width(), labelSize.width()));
        content.setHeight(content.height() + (content.height() > 0 ? kPadding : 0) + labelSize.height());
    }
    const bool showDetails = !m_details->text().isEmpty();
    if (showDetails) {
        // Details wrap within the limit; the tall bounding height keeps them from being cut, and 2
        // extra pixels of width guard against wrapping again when placed.
        const QRect bounds = m_details->fontMetrics().boundingRect(QRect(0, 0, int(maxWidth), 100000),
                                                                 Qt::TextWordWrap | Qt::AlignCenter,
                                                                 m_details->text());
        detailsSize = QSizeF(bounds.width() + 2, bounds.height());
        content.setWidth(qMax(content.width(), detailsSize.width()));
        content.setHeight(content.height() + (content.height() > 0 ? kPadding : 0) + detailsSize.height());
    }
    // Box = content plus a margin on each side, at least m_minSize; e.g. a 37×37 icon over a 60×20
    // label gives content 60×61 and a 100×101 box.
    QSizeF box(content.width() + 2 * kMargin, content.height() + 2 * kMargin);
    box = box.expandedTo(m_minSize);
    // The box is centred in the overlay, shifted down by m_yOffset.
    const QPointF centre(width() / 2.0, height() / 2.0 + m_yOffset);
    m_box = QRectF(centre.x() - box.width() / 2, centre.y() - box.height() / 2, box.width(), box.height());

    // The content block is centred vertically in the box; place stacks each shown item from this y
    // with kPadding between.
    double y = m_box.center().y() - content.height() / 2;
    const auto place = [&](QWidget *w, const QSizeF &size) {
        w->setGeometry(QRectF(m_box.center().x() - size.width() / 2, y, size.width(), size.height()).toRect());
        w->show();
        y += size.height() + kPadding;
    };
    if (showCustom)
        place(m_customView, customSize);
    else if (m_customView)
        m_customView->hide();
    if (showLabel)
        place(m_label, labelSize);
    else
        m_label->hide();
    if (showDetails)
        place(m_details, detailsSize);
    else
        m_details->hide();
    update();
}

void ZantoProgressHUD::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(m_box, kCornerRadius, kCornerRadius);
    // Alpha 204 of 255 gives an 80% black box.
    painter.fillPath(path, QColor(0, 0, 0, 204));
}

bool ZantoProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    // When the parent resizes, the overlay re-covers it and recentres the box.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}
