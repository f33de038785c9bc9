#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

// A row of dots, one per page, the current one highlighted. A tap on the
// right half moves one page on, on the left half one page back, and reports
// valueChanged; setting the page from code reports nothing.
class PageControl : public QWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    int numberOfPages() const;
    void setNumberOfPages(int pages);
    int currentPage() const;
    void setCurrentPage(int page);
    bool hidesForSinglePage() const;
    void setHidesForSinglePage(bool hides);
    // Kept as state: the page shown follows setCurrentPage either way.
    bool defersCurrentPageDisplay() const;
    void setDefersCurrentPageDisplay(bool defers);
    void updateCurrentPageDisplay();
    QColor pageIndicatorTintColor() const;
    void setPageIndicatorTintColor(const QColor &color);
    QColor currentPageIndicatorTintColor() const;
    void setCurrentPageIndicatorTintColor(const QColor &color);

    // The dot of page `page`, in the control's coordinates.
    QRectF dotRect(int page) const;
    QSize sizeHint() const override;

    static constexpr double dotSize = 7;
    static constexpr double dotPitch = 16;

Q_SIGNALS:
    void valueChanged(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_pages = 0;
    int m_current = 0;
    bool m_hidesForSingle = false;
    bool m_defers = false;
    QColor m_tint = QColor(255, 255, 255, 128);
    QColor m_currentTint = Qt::white;
    bool m_pressed = false;
};

} // namespace ZantoPlatform
