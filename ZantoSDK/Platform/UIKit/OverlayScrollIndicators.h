#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QAbstractScrollArea;
class QScrollBar;
class QTimer;

namespace ZantoPlatform {

// The thin bars a ScrollView draws over its content, for any other scroll
// area (a read-only text view): they replace the desktop's scroll bars with
// their arrow buttons, take no width, show while the content scrolls and
// fade shortly after.
class OverlayScrollIndicators : public QWidget
{
    Q_OBJECT
public:
    // Turns the area's own scroll bars off and puts the bars over it.
    static OverlayScrollIndicators *install(QAbstractScrollArea *area);

    void flash();
    bool isShowingBars() const { return m_opacity > 0; }
    QRectF verticalBarRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit OverlayScrollIndicators(QAbstractScrollArea *area);
    void follow();

    // Kept from the start: while the area is being destroyed its events and
    // signals still come here, and asking it for its parts is not allowed.
    QPointer<QWidget> m_viewport;
    QPointer<QScrollBar> m_bar;
    QTimer *m_rest;
    double m_opacity = 0;
    bool m_userScrolling = false;
};

} // namespace ZantoPlatform
