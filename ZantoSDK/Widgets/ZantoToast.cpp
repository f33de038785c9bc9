/*
 * Shows the class's transient widgets on the GUI thread: text toasts built on ZantoProgressHUD, a
 * single loading overlay with animated frames and a timeout, a round index label that hides
 * itself, and a download dialog driven by a ZantoDownloadOperation. Everything long-lived sits in
 * one process-wide ToastState reached through state(). Its QPointer fields go null by themselves
 * when a widget, timer or operation is destroyed. Calls that may come from other threads are
 * queued through MainQueue::async, which also keeps loading and loaded in call order. A generation
 * counter lets download ignore reports from an operation it has replaced.
 */
#include "Widgets/ZantoToast.h"

#include "Core/ZantoCommonUtil.h"
#include "Core/ZantoLog.h"
#include "Network/ZantoDownloadOperation.h"
#include "Network/ZantoHttpUtil.h"
#include "Platform/MainQueue.h"
#include "Platform/UIKit/Animation.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QProgressBar>

using namespace Qt::Literals::StringLiterals;

namespace {

// Dynamic property holding a widget's tag; tagOf reads it back and findTagged searches by it.
const char *const kTagProperty = "zantoTag";

// The dialog's white box: a rounded panel that clips nothing but paints
// its own corners.
class RoundedPanel : public QWidget
{
public:
    RoundedPanel(QWidget *parent, const QColor &color, double radius)
        : QWidget(parent)
        , m_color(color)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_color);
    }

private:
    QColor m_color;
    double m_radius;
};

// Process-wide state of the class; GUI thread only.
struct ToastState
{
    QPointer<ZantoProgressHUD> loadingHUDView;
    QList<QImage> loadingImages;
    bool loadingImagesLoaded = false;
    QPointer<QTimer> outTimeTimer;
    QPointer<QTimer> indexHideTimer;
    QPointer<QWidget> indexView;
    QPointer<QWidget> loadingMaskView;
    QPointer<QWidget> loadingContentView;
    QPointer<ZantoDownloadOperation> operation;
    bool isCancel = false;
    // Tells a stale download's report apart from the current one's.
    quint64 generation = 0;
};

// Function-local static, so the state is built on first use and every method shares the one
// instance.
ToastState &state()
{
    static ToastState s;
    return s;
}

QTimer *singleShotTimer(QPointer<QTimer> &slot, void (*action)())
{
    // The timer is created only when the slot is empty, so its timeout is connected once however
    // often it is restarted. A deleted timer leaves the QPointer null, and the next call makes a
    // new one.
    if (!slot) {
        slot = new QTimer(QCoreApplication::instance()); // lives with the application
        slot->setSingleShot(true);
        QObject::connect(slot, &QTimer::timeout, QCoreApplication::instance(), action);
    }
    return slot;
}

QWidget *findTagged(QWidget *view, int tag)
{
    if (!view)
        return nullptr;
    // Only direct children are searched, and the first one carrying the tag wins.
    const QList<QWidget *> children = view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (ZantoToast::tagOf(child) == tag)
            return child;
    }
    return nullptr;
}

QImage solidImage(const QColor &color, const QSize &size)
{
    // expandedTo keeps at least one pixel, so a button not yet sized (0 by 0) still gets a usable
    // image rather than a null one.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

void registerToastHandler()
{
    // The core's network check shows its toast through this class.
    ZantoCommonUtil::setToastHandler([](const QString &text, double duration) {
        // The double is truncated: 1.0 or 1.9 gives duration 1 (long, 3.0 s), while 0.5 gives 0
        // (short).
        ZantoToast::makeText(text, int(duration));
    });
}

} // namespace

// Runs when the QCoreApplication is constructed, so the handler is in place before the core can
// ask for a toast.
Q_COREAPP_STARTUP_FUNCTION(registerToastHandler)

int ZantoToast::tagOf(const QWidget *widget)
{
    // A widget that never had the property yields an invalid QVariant, whose toInt is 0, the same
    // as for a null widget.
    return widget ? widget->property(kTagProperty).toInt() : 0;
}

void ZantoToast::makeText(const QString &text)
{
    makeText(nullptr, text, 0, 0);
}

void ZantoToast::makeText(QWidget *view, const QString &text)
{
    makeText(view, text, 0, 0);
}

void ZantoToast::makeText(const QString &text, int duration)
{
    makeText(nullptr, text, duration, 0);
}

void ZantoToast::makeText(QWidget *view, const QString &text, int duration)
{
    makeText(view, text, duration, 0);
}

void ZantoToast::makeTextPosition(QWidget *view, const QString &text, int position)
{
    makeText(view, text, 0, position);
}

void ZantoToast::makeText(QWidget *view, const QString &text, int duration, int position)
{
    if (zantoWidgetIsBlank(text))
        return;
    if (!ZantoPlatform::MainQueue::isMainThread()) {
        // Widgets live on the GUI thread only.
        QPointer<QWidget> guard(view);
        const bool hadView = view != nullptr;
        ZantoPlatform::MainQueue::async(nullptr, [guard, hadView, text, duration, position] {
            // A view that was given but destroyed before the queued call runs drops the toast
            // rather than moving it to the top window; only a view that was null from the start
            // means the top window.
            if (hadView && !guard)
                return;
            makeText(guard.data(), text, duration, position);
        });
        return;
    }
    if (!view)
        view = zantoWidgetTopWindow();
    if (!view) {
        ZLOG_WARN(u"no window for the toast: "_s + text);
        return;
    }
    // A new toast replaces whatever shows on the view, the loading overlay
    // included (which stays known and shows again on the next loading).
    ZantoProgressHUD::hideAllHUDsForView(view, false);
    auto *hud = new ZantoProgressHUD(view); // child of the view, removed when hidden
    hud->setMode(ZantoProgressHUD::Mode::Text);
    hud->setDetailsLabelText(text);
    // Worked through: position 0 gives -50 (middle), 2 gives -120 (high), and 1 or 7 gives 150
    // (low). On a main screen exactly 480 high, position 0 also moves up to -120.
    double offset = position == 0 ? -50 : 150;
    if (position == 2 || (position == 0 && qFuzzyCompare(zantoWidgetMainScreenSize().height(), 480.0)))
        offset = -120;
    hud->setYOffset(offset);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setUserInteractionEnabled(false);
    hud->showHUD(true);
    // The HUD is hidden with a delay right after it is shown; removal on hide deletes it when the
    // delay ends, so nothing needs to keep a pointer to it.
    hud->hideHUD(true, duration == 1 ? 3.0 : 1.5);
}

void ZantoToast::loading()
{
    loading(nullptr, u"请稍候"_s, QString());
}

void ZantoToast::loading(QWidget *view)
{
    loading(view, u"请稍候"_s, QString());
}

void ZantoToast::loading(QWidget *view, const QString &text)
{
    loading(view, text, QString());
}

void ZantoToast::loading(QWidget *view, const QString &text, const QString &timeout)
{
    const QString seconds = zantoWidgetIsBlank(timeout) ? u"30"_s : timeout;
    QPointer<QWidget> guard(view);
    // Queued even on the GUI thread, so a loading and a later loaded run in the order they were
    // made, from any thread.
    ZantoPlatform::MainQueue::async(nullptr, [guard, text, seconds] {
        QVariantMap dic;
        // A view that went away meanwhile falls back to the top window.
        dic.insert(u"view"_s, QVariant::fromValue<QObject *>(guard.data()));
        dic.insert(u"text"_s, text);
        dic.insert(u"timeout"_s, seconds);
        parseDic(dic);
    });
}

void ZantoToast::parseDic(const QVariantMap &dic)
{
    QString timeout = dic.value(u"timeout"_s).toString();
    if (zantoWidgetIsBlank(timeout))
        timeout = u"30"_s;
    // qobject_cast yields null for a missing entry or for an object that is not a widget, which
    // again means the top window.
    QWidget *view = qobject_cast<QWidget *>(dic.value(u"view"_s).value<QObject *>());
    initLoading(view, dic.value(u"text"_s).toString(), timeout);
}

void ZantoToast::initLoading(QWidget *view, const QString &text, const QString &timeout)
{
    ToastState &s = state();
    if (!view)
        view = zantoWidgetTopWindow();
    // Only one overlay exists per process, and a window is needed only to create it.
    if (!s.loadingHUDView) {
        if (!view) {
            ZLOG_WARN(u"no window for the loading overlay"_s);
            return;
        }
        // The flag, not the list, marks the frames as fetched, so an empty list is not fetched
        // again; the overlay then shows a blank 37 by 37 custom view.
        if (!s.loadingImagesLoaded) {
            s.loadingImagesLoaded = true;
            s.loadingImages = zantoWidgetLoadingFrames();
        }
        auto *hud = new ZantoProgressHUD(view); // child of the view until initLoaded
        hud->setLabelFont(ZantoPlatform::systemFont(16));
        hud->setLabelColor(zantoWidgetColorWithString(u"#ffffff"_s));
        hud->setMinSize(QSizeF(100, 100));
        auto *frames = new ZantoPlatform::ImageView(hud); // adopted as the custom view
        frames->setContentMode(ZantoPlatform::ImageView::ContentMode::ScaleAspectFit);
        if (!s.loadingImages.isEmpty()) {
            frames->setImage(s.loadingImages.first());
            frames->resize(s.loadingImages.first().deviceIndependentSize().toSize());
            frames->setAnimationImages(s.loadingImages);
            frames->setAnimationDuration(1.0);
            // Repeat count 0 keeps the frames cycling, one full cycle per second.
            frames->setAnimationRepeatCount(0);
            frames->startAnimating();
        } else {
            frames->resize(37, 37);
        }
        hud->setCustomView(frames);
        hud->setMode(ZantoProgressHUD::Mode::CustomView);
        s.loadingHUDView = hud;
    }
    // An existing overlay is reused where it is.
    s.loadingHUDView->setLabelText(text);
    s.loadingHUDView->showHUD(true);

    // On timeout the timer runs stopOutTimeTimer, which closes the overlay through loaded. Every
    // call restarts the countdown, so the overlay closes that many seconds after the last loading,
    // not the first.
    QTimer *timer = singleShotTimer(s.outTimeTimer, &ZantoToast::stopOutTimeTimer);
    ZantoCommonUtil::invalidateTimer(timer);
    bool ok = false;
    // The text is trimmed first: " 15 " gives 15, while "abc", "0" or "-5" fall back to 30 below.
    int seconds = timeout.trimmed().toInt(&ok);
    // A timeout that is no positive number would close the overlay at once.
    if (!ok || seconds <= 0)
        seconds = 30;
    timer->start(seconds * 1000);
}

void ZantoToast::stopOutTimeTimer()
{
    ZLOG_DEBUG(u"关闭超时定时器"_s);
    loaded();
}

void ZantoToast::loaded()
{
    // Queued like loading, so a loaded that follows a loading from another thread closes the
    // overlay that loading opened.
    ZantoPlatform::MainQueue::async(nullptr, [] { initLoaded(); });
}

void ZantoToast::initLoaded()
{
    ToastState &s = state();
    if (s.loadingHUDView) {
        ZantoProgressHUD *hud = s.loadingHUDView;
        // The slot is cleared before hiding, so a loading that arrives while this HUD fades out
        // builds a new overlay instead of reusing the dying one.
        s.loadingHUDView = nullptr;
        hud->setRemoveFromSuperViewOnHide(true);
        // A HUD already on its way out, or not visible, is scheduled for deletion directly instead
        // of being hidden again.
        if (hud->isHiding() || !hud->isVisible()) {
            hud->deleteLater();
        } else {
            hud->hideHUD(true);
        }
    }
    // Stops the countdown, so an overlay that is already closed gets no further loaded call from
    // the timeout.
    ZantoCommonUtil::invalidateTimer(s.outTimeTimer);
}

QWidget *ZantoToast::loadingHUDView()
{
    return state().loadingHUDView;
}

void ZantoToast::showTips(QWidget *view, const QString &title)
{
    ToastState &s = state();
    if (!view)
        view = zantoWidgetTopWindow();
    if (!view)
        return;
    // A label already on the view is reused, so quick successive calls only change its letter
    // instead of stacking labels.
    auto *label = qobject_cast<QLabel *>(findTagged(view, indexLabelTag));
    bool created = false;
    if (!label) {
        label = qobject_cast<QLabel *>(initIndexLabel(view));
        created = true;
    }
    label->setText(title);
    label->raise();

    // The capture-less lambda converts to the plain function pointer that singleShotTimer takes.
    // On timeout it hides the label on whichever view was stored last in indexView.
    QTimer *timer = singleShotTimer(s.indexHideTimer, [] { hideTips(state().indexView); });
    ZantoCommonUtil::invalidateTimer(timer);
    s.indexView = view;
    timer->start(1000);

    if (created) {
        // Pops in from nothing.
        const QRect target = label->geometry();
        QPointer<QLabel> guard(label);
        ZantoPlatform::animate(label, 200, ZantoPlatform::defaultAnimationCurve(), [guard, target](double p) {
            if (!guard)
                return;
            // The size grows with progress p around a fixed centre. A 50 by 50 target at p = 0.5
            // is 25 by 25 with the same centre, and qMax keeps each side at one pixel or more at p
            // = 0.
            const QSize size(qMax(1, int(target.width() * p)), qMax(1, int(target.height() * p)));
            QRect r(QPoint(0, 0), size);
            r.moveCenter(target.center());
            // The last step sets the exact target, so rounding in the scaled size never leaves the
            // label a pixel off.
            guard->setGeometry(p >= 1.0 ? target : r);
        });
    }
}

QWidget *ZantoToast::initIndexLabel(QWidget *view)
{
    const QSizeF screen = zantoWidgetMainScreenSize();
    auto *label = new ZantoPlatform::Label(view); // child of the view until hidden
    label->setProperty(kTagProperty, indexLabelTag);
    label->setTextFormat(Qt::PlainText);
    // Centred across the width, and vertically in the screen height minus the status bar plus 44.
    // On a 375-wide screen, x = (375 - 50) / 2 = 162.5, which toRect rounds.
    label->setGeometry(QRectF((screen.width() - 50) / 2,
                              (screen.height() - (zantoWidgetStatusBarHeight() + 44) - 50) / 2, 50, 50)
                           .toRect());
    label->setAlignment(Qt::AlignCenter);
    label->setFont(ZantoPlatform::systemFont(25));
    // A 25 px radius on the 50 by 50 box makes the label a circle.
    label->setStyleSheet(u"QLabel { background-color: black; color: white; border-radius: 25px; }"_s);
    auto *alpha = new QGraphicsOpacityEffect(label);
    alpha->setOpacity(0.65);
    label->setGraphicsEffect(alpha);
    label->show();
    return label;
}

void ZantoToast::hideTips(QWidget *view)
{
    QWidget *label = findTagged(view, indexLabelTag);
    // Removed at once: the shrink animation would never be seen.
    delete label;
}

QProgressBar *ZantoToast::showDownloading(const QString &title, std::function<void()> cancel)
{
    // Any earlier dialog is removed first, so the state knows at most one mask and one box at a
    // time.
    hideDownloading();
    ToastState &s = state();
    QWidget *window = zantoWidgetTopWindow();
    if (!window) {
        ZLOG_WARN(u"no window for the download dialog"_s);
        return nullptr;
    }
    const QSizeF screen = zantoWidgetMainScreenSize();
    const double w = screen.width();
    const double h = screen.height();

    auto *mask = new QWidget(window); // child of the window until hidden
    mask->setGeometry(QRectF(0, 0, w, h).toRect());
    mask->setAutoFillBackground(true);
    QPalette maskPalette = mask->palette();
    // An alpha of 102 out of 255 darkens the screen under the box by about 40 percent.
    maskPalette.setColor(QPalette::Window, QColor(0, 0, 0, 102));
    mask->setPalette(maskPalette);
    mask->show();
    mask->raise();

    auto *box = new RoundedPanel(window, Qt::white, 10); // child of the window until hidden
    // The 173-high box is centred vertically with 10 on each side. Inside it, the title starts at
    // 26, the bar at 73 and the separator at 113, and the 59-high button fills 114 to 173.
    box->setGeometry(QRectF(10, (h - 173) / 2, w - 20, 173).toRect());

    auto *titleLabel = new ZantoPlatform::Label(title, box);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setGeometry(QRectF(10, 26, w - 40, 30).toRect());
    titleLabel->setFont(ZantoPlatform::systemFont(15));
    titleLabel->setTextColor(zantoWidgetColorWithString(u"#525252"_s));
    titleLabel->setAlignment(Qt::AlignCenter);

    auto *bar = new QProgressBar(box);
    bar->setObjectName(u"downloadProgress"_s);
    bar->setGeometry(QRectF(20, 73, w - 60, 4).toRect());
    // A range of 0 to 1000 gives progress in tenths of a percent; download maps received/expected
    // into it.
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setStyleSheet(u"QProgressBar { background: #e1e1e1; border: none; border-radius: 2px; }"
                       u"QProgressBar::chunk { background: #40a608; border-radius: 2px; }"_s);

    auto *line = new QWidget(box);
    line->setGeometry(QRectF(0, 113, w, 1).toRect());
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, zantoWidgetColorWithString(u"#c4c4c4"_s));
    line->setPalette(linePalette);

    auto *button = new ZantoPlatform::Button(box);
    button->setObjectName(u"downloadCancel"_s);
    button->setGeometry(QRectF(0, 114, w - 20, 59).toRect());
    button->setBackgroundColor(zantoWidgetColorWithString(u"#f1f1f1"_s));
    button->setBackgroundImage(solidImage(zantoWidgetColorWithString(u"#d1d1d1"_s), button->size()),
                               ZantoPlatform::Button::Highlighted);
    button->setTitle(u"取消"_s);
    button->setTitleColor(zantoWidgetColorWithString(u"#525252"_s));
    button->setFont(ZantoPlatform::systemFont(16));
    // The button is the connection's context, so the connection goes away with the dialog. The
    // callback is checked because calling an empty std::function throws.
    QObject::connect(button, &ZantoPlatform::Button::touchUpInside, button, [cancel] {
        if (cancel)
            cancel();
    });

    box->show();
    box->raise();
    s.loadingMaskView = mask;
    s.loadingContentView = box;
    // The bar belongs to the box and is deleted with it, which is why download watches it through
    // a QPointer. Without a window the result is null.
    return bar;
}

void ZantoToast::hideDownloading()
{
    ToastState &s = state();
    // deleteLater rather than delete, because hideDownloading also runs from the cancel button's
    // own click, where destroying the button's parent at once would destroy the sender during its
    // signal.
    if (s.loadingMaskView)
        s.loadingMaskView->deleteLater();
    if (s.loadingContentView) {
        s.loadingContentView->hide();
        s.loadingContentView->deleteLater();
    }
    if (s.loadingMaskView)
        s.loadingMaskView->hide();
    // With both slots cleared, a second call does nothing.
    s.loadingMaskView = nullptr;
    s.loadingContentView = nullptr;
}

void ZantoToast::cancelButtonClick()
{
    ToastState &s = state();
    // Set before cancelling, so a completion reported by the cancel does not reach the caller.
    s.isCancel = true;
    QPointer<ZantoDownloadOperation> operation = s.operation;
    // The slot is cleared before cancel, so isDownloading is already false if a report arrives
    // during the cancel.
    s.operation = nullptr;
    if (operation)
        operation->cancel();
    hideDownloading();
}

void ZantoToast::download(const QString &title, const QString &url, const QString &filePath,
                          std::function<void(bool success)> completion)
{
    ToastState &s = state();
    QProgressBar *bar = showDownloading(title, [] { cancelButtonClick(); });
    if (s.operation) {
        QPointer<ZantoDownloadOperation> previous = s.operation;
        s.operation = nullptr;
        // The counter moves before cancel, so any completion the old operation reports from inside
        // cancel already fails the generation check.
        ++s.generation; // whatever the old one reports now is ignored
        previous->cancel();
    }
    s.isCancel = false;
    const quint64 generation = ++s.generation;
    QPointer<QProgressBar> barGuard(bar);
    ZantoDownloadOperation *operation = ZantoHttpUtil::sharedHttpUtil()->downloadNormal(
        url, QVariantMap(), filePath,
        [barGuard, generation](qint64 received, qint64 expected) {
            // An unknown total size (expected <= 0) leaves the bar unchanged.
            if (generation != state().generation || !barGuard || expected <= 0)
                return;
            // Example: 512 of 2048 bytes is 0.25, which sets 250; qBound caps an overrun at 1000.
            barGuard->setValue(int(qBound(0.0, double(received) / double(expected), 1.0) * 1000));
        },
        [generation, completion](bool success, const QVariant &) {
            ToastState &st = state();
            // Reports from a replaced download stop here and touch neither the state nor the new
            // dialog.
            if (generation != st.generation)
                return;
            st.operation = nullptr;
            hideDownloading();
            if (!st.isCancel && completion)
                completion(success);
        });
    // The operation is stored only if no newer download started meanwhile and it has not already
    // finished, for instance synchronously. Otherwise nothing would be left to clear it, and
    // isDownloading would stay true.
    if (generation == s.generation && operation && !operation->isFinished())
        s.operation = operation;
}

QWidget *ZantoToast::downloadDialog()
{
    return state().loadingContentView;
}

bool ZantoToast::isDownloading()
{
    // True from the start of a download until it completes, is replaced or is cancelled.
    return !state().operation.isNull();
}
