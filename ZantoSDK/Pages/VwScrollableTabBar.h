#pragma once

#include "Pages/VwTabItem.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QLabel;
class QScrollArea;
class VwScrollableTabBarDelegate;
class VwTabButton;

// A horizontal, scrollable row of tabs with one selection. Styles 0-2 are
// drawn with bundle artwork (imagesBundlePath), 3-5 are underlined tabs.
// Setting items selects (and reports) the first tab at once.
class VwScrollableTabBar : public QWidget
{
    Q_OBJECT
public:
    VwScrollableTabBar(const QRect &frame, int style, QWidget *parent = nullptr);

    int style() const { return m_style; }
    void setStyle(int style);
    void setTabItems(const QList<VwTabItem> &items);
    const QList<VwTabItem> &tabItems() const { return m_tabItems; }
    void setDelegate(VwScrollableTabBarDelegate *delegate) { m_delegate = delegate; }
    VwScrollableTabBarDelegate *delegate() const { return m_delegate; }

    void selectTabAtIndex(int index);
    void tabSelected(VwTabButton *button);
    void next();
    void prev();
    void moveArror();
    // Swipes on `owner` move the selection (left: next, right: prev).
    void setSwipeGestureOwner(QWidget *owner);

    // The selected tab (-1 without one) and the buttons, for owners and tests.
    int selectedIndex() const;
    QList<VwTabButton *> tabButtons() const;
    QScrollArea *scrollView() const { return m_scrollView; }
    int contentOffset() const;
    void setContentOffset(int x);
    int contentWidth() const;
    double fadeLeftAlpha() const { return m_fadeLeftAlpha; }
    double fadeRightAlpha() const { return m_fadeRightAlpha; }
    const QImage &background() const { return m_background; }
    QPixmap fadeLeftImage() const;
    QPixmap fadeRightImage() const;

    // The "@2x" file when the scale is exactly 2 and it exists, else `path`.
    static QImage imageWithContentsOfResolutionIndependentFile(const QString &path, double scale);
    // Directory of the classic artwork: the host's ":/images.bundle" when it
    // has one, else the component's images.
    static QString imagesBundlePath();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutTabs();
    void updateFaders();
    bool isUnderlined() const { return m_style >= 3 && m_style <= 5; }
    int firstX() const;
    int gap() const;

    QScrollArea *m_scrollView = nullptr;
    QWidget *m_content = nullptr;
    QList<VwTabItem> m_tabItems;
    int m_style = 0;
    QImage m_background;
    QLabel *m_fadeLeft = nullptr;
    QLabel *m_fadeRight = nullptr;
    double m_fadeLeftAlpha = 0;
    double m_fadeRightAlpha = 0;
    QPointer<VwTabButton> m_previouslySelectedTabButton;
    VwScrollableTabBarDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_swipeOwner;
    QPoint m_swipeStart;
};
