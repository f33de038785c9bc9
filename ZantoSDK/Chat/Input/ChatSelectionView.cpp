/*
 * Builds the attachment panel's buttons from the enable config and reports taps by tag.
 * initSubViews can run again with new rights: it deletes the old buttons, whose title labels go
 * with them, and lays out the allowed ones from left to right, so a removed item leaves no gap.
 * Each button stores its tag as a property, which itemTags reads back, and a tap reaches m_block
 * through selectionItemClick.
 */
#include "Chat/Input/ChatSelectionView.h"

#include "Chat/Input/ZantoInputIcons.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"

#include <QtWidgets/QLabel>

using namespace Qt::Literals::StringLiterals;

ChatSelectionView::ChatSelectionView(const QRect &frame, SelectionBlock block, const ZantoEnableConfig &config,
                                     QWidget *parent)
    : QWidget(parent), m_block(std::move(block))
{
    setGeometry(frame);
    initSubViews(config);
}

ChatSelectionView::~ChatSelectionView() = default;

void ChatSelectionView::initSubViews(const ZantoEnableConfig &config)
{
    qDeleteAll(m_items);
    m_items.clear();
    struct Item
    {
        QString title;
        QString image;
        int tag;
        bool present;
    };
    const Item all[] = {
        {u"相册"_s, u"btn_msg_insert_album"_s, TagAlbum, config.enableChatPicChoose},
        {u"拍照"_s, u"btn_msg_insert_shot"_s, TagShot, config.enableChatPicShot},
        {u"文件"_s, u"btn_msg_insert_doc"_s, TagDoc, config.enableChatFileChoose},
    };
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    for (const Item &item : all) {
        if (!item.present)
            continue;
        auto *button = new ZantoPlatform::Button(this);
        // The tag property is what itemTags returns, in button order.
        button->setProperty("tag", item.tag);
        const QImage image = ZantoInputIcons::image(item.image);
        const QSizeF imageSize = image.deviceIndependentSize();
        button->setImage(image);
        button->setImage(ZantoInputIcons::image(item.image + u"_sel"_s), ZantoPlatform::Button::Highlighted);
        button->setAccessibleName(item.title);
        button->setContentHorizontalAlignment(ZantoPlatform::Button::HorizontalAlignment::Center);
        // Items are 51 points wide; one whose image is wider grows about its
        // centre, since a widget cannot draw outside its bounds.
        const double width = std::max(51.0, imageSize.width());
        // Slots are 81 points apart, starting at 42.5: the second shown item with a 51-point image
        // starts at 123.5 before rounding, and a 61-point image in the first slot starts 5 points
        // earlier, at 37.5.
        button->setGeometry(QRectF(42.5 + 81 * m_items.size() - (width - 51) / 2, 15, width, 90).toRect());
        // The bottom inset holds the image at the top of the 90-point-tall button.
        button->setImageEdgeInsets(ZantoPlatform::EdgeInsets(0, 0, 90 - imageSize.height(), 0));
        // The title sits 8 points under the image.
        auto *title = new QLabel(item.title, button);
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        title->setFont(ZantoPlatform::systemFont(12));
        title->setStyleSheet(u"color: #9a9a9a; background: transparent;"_s);
        title->setGeometry(0, int(imageSize.height()) + 8, int(width), 18);
        // Mouse-transparent, so a tap on the title still reaches the button.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Copied out of the loop's Item, so the lambda keeps its own value.
        const int tag = item.tag;
        connect(button, &ZantoPlatform::Button::touchUpInside, this, [this, tag] { selectionItemClick(tag); });
        button->show();
        m_items.append(button);
    }
}

void ChatSelectionView::selectionItemClick(int tag)
{
    if (m_block)
        m_block(tag);
}

QList<int> ChatSelectionView::itemTags() const
{
    QList<int> tags;
    for (const auto *button : m_items)
        tags.append(button->property("tag").toInt());
    return tags;
}
