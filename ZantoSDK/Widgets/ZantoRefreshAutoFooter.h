/*
 * Declares the concrete load-more footer: it takes its constructor and state logic from
 * ZantoRefreshAutoFooterBase and adds its own subviews, built in prepare() and laid out in
 * placeSubviews(); the accessors return null until it has been attached once.
 */
#pragma once

#include "Widgets/ZantoRefreshComponent.h"

namespace ZantoPlatform {
class ImageView;
class Label;
}

// The component's load-more footer: 40 points high, a state text, and in
// the no-more-data state two thin lines around "到底啦".
class ZantoRefreshAutoFooter : public ZantoRefreshAutoFooterBase
{
    Q_OBJECT
public:
    using ZantoRefreshAutoFooterBase::ZantoRefreshAutoFooterBase;

    // Skips a repeated state, then runs the base logic and the texts.
    void setState(State state) override;

    ZantoPlatform::Label *statusLab() const { return m_statusLab; }
    QWidget *noMoreView() const { return m_noMoreView; }
    QWidget *leftView() const { return m_leftView; }
    ZantoPlatform::Label *noMoreLabel() const { return m_noMoreLabel; }
    ZantoPlatform::ImageView *rightView() const { return m_rightView; }

protected:
    void prepare() override;
    void placeSubviews() override;

private:
    void applyState(State state);

    // Stays null until prepare(); the early returns in the footer's methods test this one.
    ZantoPlatform::Label *m_statusLab = nullptr;
    QWidget *m_noMoreView = nullptr;
    QWidget *m_leftView = nullptr;
    ZantoPlatform::Label *m_noMoreLabel = nullptr;
    ZantoPlatform::ImageView *m_rightView = nullptr;
};
