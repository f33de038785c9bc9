#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>
#include <utility>

class ZantoRichData;
class ZantoTextLayout;

// Shows a rich text that its owner has already laid out (ZantoRichData).
// It never measures or lays text out: painting draws the prepared layout,
// so assigning data costs nothing and the same data may be shown by
// several labels. Presses on a link are handled here; every other press
// goes on to the parent (a message row's bubble keeps its long press).
class ZantoLabel : public QWidget
{
    Q_OBJECT
public:
    ZantoLabel(const QRectF &frame, bool longPressEnable, QWidget *parent = nullptr);
    ~ZantoLabel() override;
    // The text as a screen reader says it (emoji pictures named).
    static QString spokenText(const ZantoRichData *richData);

    // Null shows nothing.
    void setRichData(const std::shared_ptr<ZantoRichData> &richData);
    std::shared_ptr<ZantoRichData> richData() const { return m_richData; }
    // The layout being drawn (the data's layout when it was assigned).
    std::shared_ptr<const ZantoTextLayout> textLayout() const { return m_layout; }

    bool longPressEnable() const { return m_longPressEnable; }

    // Display options of the base label that the users set.
    bool isVerticallyCentered() const { return m_verticalCenter; }
    void setVerticallyCentered(bool centered);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color); // invalid = clear
    // 0 = any number (the layout's own limit applies either way).
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int lines) { m_lines = lines; }

    // The whole label drawn at this opacity (1 = opaque).
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);

    // Where the layout's origin is drawn in the label.
    QPointF layoutOrigin() const;

    // The link (tappable range) starting at `start`: runs its tap, as a
    // tap on it does; false when there is none.
    bool tapLink(int start);
    // Every link of the text shown, in reading order: {start, length}.
    QList<std::pair<int, int>> linkRanges() const;
    // The text of the link at `start`.
    QString linkText(const std::pair<int, int> &range) const;
    // Where the range shows in the label (its first line).
    QRect linkRect(int start, int length) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    std::shared_ptr<ZantoRichData> m_richData;
    std::shared_ptr<const ZantoTextLayout> m_layout;
    QColor m_defaultColor = Qt::black;
    bool m_longPressEnable = false;
    bool m_verticalCenter = false;
    QColor m_background;
    int m_lines = 0;
    double m_alpha = 1.0;
    std::pair<int, int> m_pressed{-1, 0};
};
