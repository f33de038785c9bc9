#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>

#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/TextView.h"

class QTimer;

// The emoji grid: every page of three rows side by side in one wide widget,
// each page ending with the delete key. A tap inserts the emoji under the
// finger when it is lifted; the delete key deletes at once, then repeats
// faster and faster while held.
class EmotionView : public QWidget
{
    Q_OBJECT
public:
    using Block = std::function<void(const QString &faceName, const QString &faceIcon)>;

    static constexpr double EmojiSize = 24;
    static constexpr double RowHeight = 45;
    static constexpr double TopInset = 15;
    static constexpr int FirstRepeatMs = 600;
    static constexpr int RepeatMs = 150;
    static constexpr int FastRepeatMs = 250;

    // `pageWidth`: the keyboard's width (the screen's).
    explicit EmotionView(double pageWidth, QWidget *parent = nullptr);
    ~EmotionView() override;

    int pageNumber() const { return int(m_items.size()); }
    int numPerLine() const { return m_numPerLine; }
    int perPage() const { return 3 * m_numPerLine - 1; }
    int emojiOnPage(int page) const;
    double offsetLeft() const { return m_offsetLeft; }
    double emotionWidth() const { return m_emotionWidth; }
    double pageWidth() const { return m_pageWidth; }
    // The keyboard's width changed: the grid and its pages are laid out
    // again for it.
    void setPageWidth(double pageWidth);

    void setBlock(Block block) { m_block = std::move(block); }
    ZantoPlatform::TextView *textView() const { return m_textView; }
    void setTextView(ZantoPlatform::TextView *textView) { m_textView = textView; }
    // The scroll view to hold still while the finger slides over the grid.
    void setScrollView(ZantoPlatform::ScrollView *scrollView) { m_scrollView = scrollView; }

    // Where the cell of `index` on `page` is drawn.
    QRectF cellRect(int page, int index) const;
    // Hit test (selects an emoji, or acts as the delete key).
    void faceTouch(const QPointF &point);
    QString selectEmotionName() const { return m_selectName; }
    QString selectEmotionImage() const { return m_selectImage; }
    bool isMagnifierShown() const { return m_magnifierShown; }

    // The finger's gestures, as the mouse events drive them.
    void touchBegan(const QPointF &point);
    void touchMoved(const QPointF &point);
    void touchEnded();
    // A press taken away: stops the delete key without inserting anything.
    void touchCancelled();

    // The grid by keys and for screen readers: every emoji and each page's
    // delete key is an item, numbered across the pages in reading order.
    // The arrows move the current item (paging at the edges), Return or
    // Space press it as a tap does.
    int itemCount() const;
    std::pair<int, int> pageAndSlot(int item) const; // {-1, -1} outside
    int itemAt(int page, int slot) const;
    // The emoji's name without its brackets ("微笑"), or "删除".
    QString itemName(int item) const;
    int currentItem() const { return itemAt(m_keyPage, m_keySlot); }
    // The page the scroll view shows.
    int shownPage() const;
    void pressItem(int item);

    // Tests run the repeat by hand: no timers, the steps called directly.
    void setManualTiming(bool manual) { m_manualTiming = manual; }
    void longPressDeleteContent();
    void deleteContent();
    void deleteContent2();
    // The interval of the delete key's running timer; 0 when none runs.
    int deleteInterval() const { return m_deleteInterval; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setCurrent(int page, int slot);
    void layoutPages(double pageWidth);
    void deleteBackward();
    void startDeleteTimer(int intervalMs, bool singleShot);
    void stopDeleteTimer();

    QList<QList<QVariantMap>> m_items;
    QList<QImage> m_images;
    QImage m_deleteImage;
    Block m_block;
    QPointer<ZantoPlatform::TextView> m_textView;
    QPointer<ZantoPlatform::ScrollView> m_scrollView;
    QTimer *m_delTimer = nullptr;
    QString m_selectName;
    QString m_selectImage;
    QRectF m_magnifierRect;
    double m_pageWidth = 375;
    double m_offsetLeft = 0;
    double m_emotionWidth = 0;
    double m_delTimeCount = 0;
    int m_numPerLine = 9;
    int m_deleteInterval = 0;
    bool m_magnifierShown = false;
    bool m_manualTiming = false;
    bool m_pressed = false;
    int m_keyPage = 0;
    int m_keySlot = 0;
};
