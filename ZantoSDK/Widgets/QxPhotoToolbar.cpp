/*
 * Builds the viewer's bottom bar lazily in setPhotos, keeping the shared photo list and a current
 * index that setCurrentPhotoIndex turns into the position text. The save button runs saveImage,
 * which takes the current photo's decoded picture, chooses where the album should read the full
 * picture from, and reports the outcome through imageDidFinishSaving as a success or error notice
 * shown over the viewer's layer. The page turns the button on and off through setSaveEnable as its
 * picture becomes available.
 */
#include "Widgets/QxPhotoToolbar.h"

#include "Platform/MainQueue.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Label.h"
#include "Widgets/ZantoCommonUtilUI.h"
#include "Widgets/QxPhotoView.h"
#include "Widgets/ZantoPhotoAlbum.h"
#include "Widgets/ZantoWebImageManager.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/internal/ZantoWidgetSupport.h"

using namespace Qt::Literals::StringLiterals;

QxPhotoToolbar::QxPhotoToolbar(QWidget *parent)
    : QWidget(parent)
{
}

QxPhotoToolbar::~QxPhotoToolbar()
{
    // Releases the shared photos held by the list.
    removeAllQxPhotoToolbar();
}

void QxPhotoToolbar::removeAllQxPhotoToolbar()
{
    m_photos.clear();
}

void QxPhotoToolbar::setPhotos(const QxPhotoList &photos)
{
    m_photos = photos;
    const int h = height();
    // Each child is created only once; later calls only replace the list, so the position text
    // waits for setCurrentPhotoIndex.
    if (m_photos.size() > 1 && !m_indexLabel) {
        m_indexLabel = new ZantoPlatform::Label(this);
        m_indexLabel->setGeometry(rect());
        m_indexLabel->setFont(ZantoPlatform::systemFont(20));
        m_indexLabel->setTextColor(Qt::white);
        m_indexLabel->setAlignment(Qt::AlignCenter);
        m_indexLabel->setBackgroundColor(QColor());
        m_indexLabel->show();
    }
    if (!m_saveImageBtn) {
        m_saveImageBtn = new ZantoPlatform::Button(this);
        // Square, as wide as the bar is high at this moment; resizeEvent later keeps that width
        // and follows the height.
        m_saveImageBtn->setGeometry(20, 0, h, h);
        m_saveImageBtn->setImage(zantoWidgetBundleImage(u"QxPhotoBrowser.bundle/save_icon.png"_s),
                                 ZantoPlatform::Button::Normal);
        m_saveImageBtn->setImage(zantoWidgetBundleImage(u"QxPhotoBrowser.bundle/save_icon_highlighted.png"_s),
                                 ZantoPlatform::Button::Highlighted);
        // An icon only: a reader hears what it does.
        m_saveImageBtn->setAccessibleName(u"保存图片"_s);
        connect(m_saveImageBtn, &ZantoPlatform::Button::touchUpInside, this, [this] { saveImage(); });
        m_saveImageBtn->setEnabled(false);
        m_saveImageBtn->show();
    }
}

void QxPhotoToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Flexible width and height of the label, flexible height of the button.
    if (m_indexLabel)
        m_indexLabel->setGeometry(rect());
    if (m_saveImageBtn)
        m_saveImageBtn->setGeometry(20, 0, m_saveImageBtn->width(), height());
}

void QxPhotoToolbar::setCurrentPhotoIndex(qsizetype index)
{
    m_currentPhotoIndex = index;
    if (m_indexLabel)
        m_indexLabel->setText(u"%1 / %2"_s.arg(index + 1).arg(m_photos.size()));
}

void QxPhotoToolbar::setSaveEnable(bool enable)
{
    if (m_saveImageBtn)
        m_saveImageBtn->setEnabled(enable);
}

QWidget *QxPhotoToolbar::overlayHost() const
{
    // The viewer's own layer: the window of the toolbar's superview.
    QWidget *host = parentWidget();
    // Climbs until a widget carrying the zantoTag property or one with no parent; null only when
    // the toolbar itself has no parent.
    while (host && host->parentWidget() && !host->property("zantoTag").isValid())
        host = host->parentWidget();
    return host;
}

void QxPhotoToolbar::saveImage()
{
    if (!ZantoCommonUtilUI::checkPhotoImage())
        return;
    // The picture is taken here: pages drop images of far photos on this
    // thread, so the worker only gets a copy.
    QImage image;
    // An index outside the list leaves the image null and ends in the error notice.
    if (m_currentPhotoIndex >= 0 && m_currentPhotoIndex < m_photos.size())
        image = m_photos.at(m_currentPhotoIndex)->image;
    if (image.isNull()) {
        ZantoProgressHUD::zanto_showError(u"保存失败:没有找到图片"_s, overlayHost());
        return;
    }
    // The page shows a picture decoded to its size: the album gets the whole
    // one, from the picture's file.
    const QUrl url = m_photos.at(m_currentPhotoIndex)->url;
    const auto done = [this](const QString &error) { imageDidFinishSaving(error); };
    // A remote photo is saved from the web image cache's file for its URL; a local one from its
    // path when inside the data root, otherwise from the decoded picture alone.
    if (!url.host().isEmpty()) {
        ZantoPhotoAlbum::saveFile(ZantoWebImageManager::sharedManager()->cachePathForURL(url), false, image, this, done);
        return;
    }
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (QxPhotoView::isReadableLocalPicture(path))
        ZantoPhotoAlbum::saveFile(path, true, image, this, done);
    else
        ZantoPhotoAlbum::save(image, this, done);
}

void QxPhotoToolbar::imageDidFinishSaving(const QString &error)
{
    if (!error.isEmpty())
        ZantoProgressHUD::zanto_showError(u"保存失败:%1"_s.arg(error), overlayHost());
    else
        ZantoProgressHUD::zanto_showSuccess(u"成功保存到相册"_s, overlayHost());
}
