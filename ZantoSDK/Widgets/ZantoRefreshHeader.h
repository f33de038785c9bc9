#pragma once

#include "Widgets/ZantoRefreshComponent.h"

namespace ZantoPlatform {
class ImageView;
class Label;
}

// The component's pull-down header (load earlier messages): 60 points high,
// the loading animation above a state text.
class ZantoRefreshHeader : public ZantoRefreshHeaderBase
{
    Q_OBJECT
public:
    using ZantoRefreshHeaderBase::ZantoRefreshHeaderBase;

    void setState(State state) override;

    ZantoPlatform::Label *statusLab() const { return m_statusLab; }
    ZantoPlatform::ImageView *refreshImgView() const { return m_refreshImgView; }

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    void applyState(State state);

    ZantoPlatform::Label *m_statusLab = nullptr;
    ZantoPlatform::ImageView *m_refreshImgView = nullptr;
};
