#pragma once

#include <QtWidgets/QWidget>

namespace ZantoPlatform {

// The ring around the row a table's arrow keys stand on: laid over the
// row, blind to the mouse.
class FocusFrame : public QWidget
{
public:
    explicit FocusFrame(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ZantoPlatform
