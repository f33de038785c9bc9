#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;

namespace ZantoPlatform {
class Label;
}

// An overlay box centred on a view: a text-only mode with a wrapping detail
// text, or a custom view with a label under it. The overlay covers the whole
// view; with user interaction off it lets every touch through (toasts),
// otherwise it takes them (the loading overlay). Shown and hidden with a
// short fade, removed from its view when hidden if asked to.
class ZantoProgressHUD : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Text, CustomView };

    explicit ZantoProgressHUD(QWidget *view);
    ~ZantoProgressHUD() override;

    // A new overlay on `view`, shown.
    static ZantoProgressHUD *showHUDAddedTo(QWidget *view, bool animated);
    // Hides every overlay of `view`; returns how many there were.
    static int hideAllHUDsForView(QWidget *view, bool animated);
    // The overlays of `view` that are not hidden for good.
    static QList<ZantoProgressHUD *> allHUDsForView(QWidget *view);

    // Result overlays: an icon over a text, gone after 0.7 s (or `delay`).
    // A null view means the key window.
    static ZantoProgressHUD *zanto_showSuccess(const QString &text, QWidget *view);
    static ZantoProgressHUD *zanto_showError(const QString &text, QWidget *view);
    static ZantoProgressHUD *zanto_show(const QString &text, const QString &icon, QWidget *view);
    static ZantoProgressHUD *zanto_show(const QString &text, const QString &icon, QWidget *view, double delay);
    // Bundle image names of the result icons.
    static QString successIconName() { return QStringLiteral("zanto_hud_success"); }
    static QString errorIconName() { return QStringLiteral("zanto_hud_error"); }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    // Shown as plain text.
    QString labelText() const;
    void setLabelText(const QString &text);
    QString detailsLabelText() const;
    void setDetailsLabelText(const QString &text);
    void setLabelFont(const QFont &font);
    void setLabelColor(const QColor &color);
    // The view shown above the label in custom-view mode (adopted).
    void setCustomView(QWidget *view);
    QWidget *customView() const { return m_customView; }
    void setMinSize(const QSizeF &size);
    // Vertical offset of the box from the view's centre.
    double yOffset() const { return m_yOffset; }
    void setYOffset(double offset);
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }
    bool isUserInteractionEnabled() const { return m_interaction; }
    void setUserInteractionEnabled(bool enabled);

    // (Named apart from QWidget::show/hide, which only toggle visibility.)
    void showHUD(bool animated);
    void hideHUD(bool animated, double afterDelay = 0);
    // True from hideHUD() on, until the next showHUD().
    bool isHiding() const { return m_hiding; }

    // The box, in this widget's coordinates.
    QRectF boxRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void finishHide();

    Mode m_mode = Mode::Text;
    ZantoPlatform::Label *m_label = nullptr;
    ZantoPlatform::Label *m_details = nullptr;
    QPointer<QWidget> m_customView;
    QSizeF m_minSize;
    double m_yOffset = 0;
    bool m_removeOnHide = false;
    bool m_interaction = true;
    bool m_hiding = false;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPointer<QVariantAnimation> m_fade;
    QTimer *m_hideTimer = nullptr;
    QRectF m_box;
};
