#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {
class ImageView;
class Label;
}

// The round avatar of a user or group: a web picture, a bundle picture or,
// by the host's choice (runtime parameter showType 2), the last two
// characters of the name on a coloured disc. Callers set the properties and
// call showAvatar() whenever the data changes. (showAvatar is the avatar's
// "show"; QWidget::show keeps its meaning.)
class ZantoAvatarView : public QWidget
{
    Q_OBJECT
public:
    explicit ZantoAvatarView(QWidget *parent = nullptr);
    ZantoAvatarView(const QRect &frame, QWidget *parent = nullptr);
    ~ZantoAvatarView() override;

    double cornerRadius() const { return m_cornerRadius; }
    // Kept as set; the drawn radius is clamped to half the side.
    void setCornerRadius(double radius);
    QString imageUrl() const { return m_imageUrl; }
    void setImageUrl(const QString &url) { m_imageUrl = url; }
    QString nameText() const { return m_nameText; }
    void setNameText(const QString &name) { m_nameText = name; }
    bool alwaysShowImage() const { return m_alwaysShowImage; }
    void setAlwaysShowImage(bool always) { m_alwaysShowImage = always; }
    // imageUrl names an image of the component's bundle.
    bool local() const { return m_local; }
    void setLocal(bool local) { m_local = local; }

    void showAvatar();
    void showNormal();
    void showNormal(const QImage &placeholder);
    void showText();
    // Forgets the person: address, name, picture (a download under way
    // included) and initials; shows nothing until showAvatar().
    void clear();
    QColor titleColor() const;

    ZantoPlatform::ImageView *logoView() const { return m_logoView; }
    ZantoPlatform::Label *titleLabel() const { return m_titleLabel; }
    // The disc behind the name text (clear when none).
    QColor discColor() const { return m_discColor; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initSubviews();
    void updateShownRadius();

    ZantoPlatform::ImageView *m_logoView = nullptr;
    ZantoPlatform::Label *m_titleLabel = nullptr;
    double m_cornerRadius = 0;
    double m_shownRadius = 0;
    QString m_imageUrl;
    QString m_nameText;
    bool m_alwaysShowImage = false;
    bool m_local = false;
    QColor m_discColor;
};
