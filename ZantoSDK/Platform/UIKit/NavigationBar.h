#pragma once

#include <ZantoSDK/EdgeInsets.h>
#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

class QAbstractButton;
class QLabel;

namespace ZantoPlatform {

class NavigationItem;

// The bar at the top of a navigation controller: the top screen's title,
// left and right items, and a back button while a screen lies below (unless
// the top item has a left item or hides the back button).
//
// Appearance is plain state the style helpers set: background image (drawn
// stretched with cap insets), bar tint, tint, title attributes, shadow image
// (the hairline under the bar; an empty image removes it), bar style,
// translucency (a translucent bar lies over the content, an opaque one above
// it), the layer's shadow and background colour, and the style marker (the
// name of the style applied last, mirrored to the accessible description).
class ZANTOSDK_EXPORT NavigationBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultHeight = 44;

    struct TitleTextAttributes
    {
        QFont font;
        QColor color;
        QColor shadowColor;
    };

    explicit NavigationBar(QWidget *parent = nullptr);
    ~NavigationBar() override;

    // The items on display: `top` is the top screen's, `back` the one of the
    // screen below it (nullptr at the root).
    void setItems(NavigationItem *top, NavigationItem *back);
    NavigationItem *topItem() const;
    NavigationItem *backItem() const;
    // The system back button while it is shown, else nullptr.
    QAbstractButton *backButton() const;
    QString displayedTitle() const;

    QImage backgroundImage() const;
    EdgeInsets backgroundCapInsets() const;
    void setBackgroundImage(const QImage &image, const EdgeInsets &capInsets = EdgeInsets());

    QColor barTintColor() const;
    void setBarTintColor(const QColor &color);
    QColor tintColor() const;
    void setTintColor(const QColor &color);
    TitleTextAttributes titleTextAttributes() const;
    void setTitleTextAttributes(const TitleTextAttributes &attributes);

    // Unset: the default hairline. A null image: no hairline.
    bool hasShadowImage() const;
    QImage shadowImage() const;
    void setShadowImage(const QImage &image);

    int barStyle() const;
    void setBarStyle(int style);
    bool isTranslucent() const;
    void setTranslucent(bool translucent);

    QString styleMarker() const;
    void setStyleMarker(const QString &marker);

    // The bar's layer. Its shadow is drawn where it reaches below the bar
    // (blur radius plus the vertical offset), as a fading band over the
    // content.
    double shadowRadius() const;
    void setShadowRadius(double radius);
    QColor shadowColor() const;
    void setShadowColor(const QColor &color);
    double shadowOpacity() const;
    void setShadowOpacity(double opacity);
    QPointF shadowOffset() const;
    void setShadowOffset(const QPointF &offset);
    QColor layerBackgroundColor() const;
    void setLayerBackgroundColor(const QColor &color);

    QSize sizeHint() const override;
    // The band drawing the shadow below the bar while it shows, else nullptr.
    QWidget *shadowView() const;

Q_SIGNALS:
    void backButtonClicked();
    void translucentChanged(bool translucent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void refresh();
    void updateShadowBand();
    void layoutItems();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
