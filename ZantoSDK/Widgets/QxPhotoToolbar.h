#pragma once

#include "Widgets/QxPhoto.h"

#include <QtWidgets/QWidget>

namespace ZantoPlatform {
class Button;
class Label;
}

// The viewer's bottom bar, 44 points high: the position ("3 / 7", only with
// two or more photos) and the button that saves the current picture.
class QxPhotoToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit QxPhotoToolbar(QWidget *parent = nullptr);
    ~QxPhotoToolbar() override;

    const QxPhotoList &photos() const { return m_photos; }
    void setPhotos(const QxPhotoList &photos);
    qsizetype currentPhotoIndex() const { return m_currentPhotoIndex; }
    void setCurrentPhotoIndex(qsizetype index);
    void setSaveEnable(bool enable);

    // The save button's action.
    void saveImage();
    // The album's answer: an empty text on success.
    void imageDidFinishSaving(const QString &error);

    ZantoPlatform::Label *indexLabel() const { return m_indexLabel; }
    ZantoPlatform::Button *saveImageBtn() const { return m_saveImageBtn; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void removeAllQxPhotoToolbar();
    QWidget *overlayHost() const;

    QxPhotoList m_photos;
    qsizetype m_currentPhotoIndex = 0;
    ZantoPlatform::Label *m_indexLabel = nullptr;
    ZantoPlatform::Button *m_saveImageBtn = nullptr;
};
