#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

namespace ZantoPlatform {

// The bar's own back button: a chevron and the back item's title, in the
// bar's tint colour. Screens usually replace it with their own left item.
// Without a title it is named "返回" for screen readers.
class SystemBackButton : public QAbstractButton
{
public:
    explicit SystemBackButton(QWidget *parent = nullptr);

    void setTint(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_tint = QColor(0x00, 0x7a, 0xff);
};

} // namespace ZantoPlatform
