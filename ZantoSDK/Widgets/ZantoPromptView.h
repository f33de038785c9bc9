#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {
class ImageView;
class Label;
}

// The empty-state view a list shows instead of rows: a picture over a text,
// centred in a white area over the list. Its defaults come from the runtime
// parameters (emptyImage, emptyImageSize, emptyTitle, emptyTitleFont,
// emptyOffsetY). Created hidden; the list shows and hides it.
class ZantoPromptView : public QWidget
{
    Q_OBJECT
public:
    // Offset 0 (then prompt left 15).
    ZantoPromptView(double height, QWidget *superView);
    // Prompt left 15.
    ZantoPromptView(double height, double offsetY, QWidget *superView);
    ZantoPromptView(double height, double offsetY, double promptLeft, QWidget *superView);
    ~ZantoPromptView() override;

    void initSubViews();
    // Shown as plain text; a blank text changes nothing.
    void setPrompt(const QString &prompt);
    // A null image changes nothing.
    void setImageData(const QImage &image, const QSizeF &imageSize);
    void resetViewFrame();
    // Moves the content up by `distance` when it stays below the top.
    void setPromptUpperMidY(double distance);

    QString promptStr() const { return m_promptStr; }
    double promptHeight() const { return m_promptHeight; }
    QSizeF imageSize() const { return m_imageSize; }
    QWidget *fullView() const { return m_fullView; }
    ZantoPlatform::ImageView *emptyImageView() const { return m_emptyImageView; }
    ZantoPlatform::Label *emptyLabel() const { return m_emptyLabel; }

protected:
    // The picture and the text stay centred in the view's own width.
    void resizeEvent(QResizeEvent *event) override;

private:
    void measurePrompt();

    double m_upperMidDistance = 0;
    double m_viewTotalWidth = 0;
    double m_viewTotalHeight = 0;
    double m_offsetX = 0;
    double m_viewY = 0;
    QWidget *m_fullView = nullptr;
    QString m_promptStr;
    QImage m_image;
    double m_promptHeight = 20;
    QSizeF m_imageSize;
    ZantoPlatform::ImageView *m_emptyImageView = nullptr;
    ZantoPlatform::Label *m_emptyLabel = nullptr;
};
