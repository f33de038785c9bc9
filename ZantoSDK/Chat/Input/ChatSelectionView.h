#pragma once

#include "Core/ZantoEnableConfig.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace ZantoPlatform {
class Button;
}

// The attachment panel under the composing bar: album (101), camera (100)
// and file (102), each present when the conversation allows it.
class ChatSelectionView : public QWidget
{
    Q_OBJECT
public:
    enum Tag { TagShot = 100, TagAlbum = 101, TagDoc = 102 };
    using SelectionBlock = std::function<void(int tag)>;

    ChatSelectionView(const QRect &frame, SelectionBlock block, const ZantoEnableConfig &config,
                      QWidget *parent = nullptr);
    ~ChatSelectionView() override;

    // Rebuilds the items for `config` (rights change while the panel lives).
    void initSubViews(const ZantoEnableConfig &config);
    void selectionItemClick(int tag);

    QList<ZantoPlatform::Button *> items() const { return m_items; }
    QList<int> itemTags() const;

private:
    SelectionBlock m_block;
    QList<ZantoPlatform::Button *> m_items;
};
