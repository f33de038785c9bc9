#pragma once

#include "Platform/UIKit/ImageView.h"

// A picture of a message row: filled aspect-wise into its frame and clipped
// to a rounded rectangle whose four corners may differ (the corner under
// the bubble's tail stays square). Web and local loads set its image.
class ZantoChatImageView : public ZantoPlatform::ImageView
{
    Q_OBJECT
public:
    explicit ZantoChatImageView(QWidget *parent = nullptr);

    void setCornerRadii(double topLeft, double topRight, double bottomLeft, double bottomRight);
    // The picture path or address it shows (what a tap reports).
    QString accessibilityValue() const { return m_value; }
    void setAccessibilityValue(const QString &value) { m_value = value; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radii[4] = {0, 0, 0, 0};
    QString m_value;
};
