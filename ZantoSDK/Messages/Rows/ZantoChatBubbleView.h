#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// The bubble behind a message: a bundle image stretched around its fixed
// 15-point corners (nine-patch), so the tail and the rounded corners keep
// their shape at any size.
class ZantoChatBubbleView : public QWidget
{
    Q_OBJECT
public:
    explicit ZantoChatBubbleView(QWidget *parent = nullptr);

    // Empty name: no bubble.
    void setImageName(const QString &name);
    QString imageName() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QPixmap m_pixmap;
    double m_scale = 1.0;
};
