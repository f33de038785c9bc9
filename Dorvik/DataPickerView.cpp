/*
 * Shows a bottom sheet over the key window for picking one title from a list. show builds it as a
 * child of that window: a layer covering the window, a black dim layer faded to 0.4, and a white
 * panel that slides up from below with Cancel, OK and a list of centred rows. Cancel, OK or a tap
 * on the dim layer slides it back out; only OK then calls the stored callback with the chosen row,
 * after which the layers and the object delete themselves. While open it follows window resizes
 * through an event filter.
 */
#include "DataPickerView.h"

#include <ZantoSDK/Application.h>

#include <QtCore/QEvent>
#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

using namespace Qt::StringLiterals;

namespace {
// Set for each new picker; as a QPointer it clears when that picker is deleted.
QPointer<DataPickerView> s_current;

QPushButton *createButtonWithFrame(QWidget *parent, const QRect &frame, const QString &title)
{
    auto *button = new QPushButton(title, parent);
    button->setGeometry(frame);
    button->setFlat(true);
    // Return presses it as Space does.
    button->setAutoDefault(true);
    QFont font = button->font();
    font.setPixelSize(15);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QPushButton { border: 0; background: transparent; color: %1; }"
                          "QPushButton:pressed { color: %2; }"_s.arg(u"#74b0fb"_s, u"#90c3fd"_s));
    return button;
}
} // namespace

DataPickerView *DataPickerView::show(const QStringList &titles, qint64 selectedIndex, Click click)
{
    // Empty titles or a missing key window show nothing and return nullptr; an index out of range,
    // such as 5 with three titles, becomes 0.
    if (titles.isEmpty())
        return nullptr;
    QWidget *window = ZantoPlatform::Application::shared()->keyWindow();
    if (!window)
        return nullptr;
    if (selectedIndex < 0 || selectedIndex >= titles.size())
        selectedIndex = 0;
    auto *picker = new DataPickerView(titles, selectedIndex, window);
    picker->m_click = std::move(click);
    // The completion checks that the picker still exists before touching it.
    QPointer<DataPickerView> opened(picker);
    picker->animate(true, [opened]() {
        if (opened) {
            // m_opened lets layoutToWindow pin the panel to the bottom from now on.
            opened->m_opened = true;
            opened->layoutToWindow(); // a resize during the slide
        }
    });
    return picker;
}

DataPickerView *DataPickerView::current()
{
    return s_current;
}

DataPickerView::DataPickerView(const QStringList &titles, qint64 index, QWidget *window)
    : QObject(window)
    , m_titleList(titles)
    , m_window(window)
{
    s_current = this;
    initSubviews(index);
}

void DataPickerView::initSubviews(qint64 index)
{
    const int w = m_window->width();
    const int h = m_window->height();
    m_bgView = new QWidget(m_window);
    m_bgView->setGeometry(0, 0, w, h);
    m_dimView = new QWidget(m_bgView);
    m_dimView->setGeometry(0, 0, w, h);
    m_dimView->setAutoFillBackground(true);
    m_dimView->setStyleSheet(u"background: black;"_s);
    auto *dim = new QGraphicsOpacityEffect(m_dimView);
    dim->setOpacity(0.0);
    m_dimView->setGraphicsEffect(dim);
    // Filtered so that a tap on the dim area cancels.
    m_dimView->installEventFilter(this);

    m_pickerBgView = new QWidget(m_bgView);
    // The panel starts just below the window's bottom edge, so the slide brings it into view.
    m_pickerBgView->setGeometry(0, h, w, panelHeight);
    m_pickerBgView->setAutoFillBackground(true);
    m_pickerBgView->setStyleSheet(u"background: white;"_s);
    QPushButton *cancel = createButtonWithFrame(m_pickerBgView, QRect(0, 0, 65, 45), u"取消"_s);
    // Right-aligned, so at width 375 OK sits at x 310; layoutToWindow keeps it there on resize.
    QPushButton *ok = createButtonWithFrame(m_pickerBgView, QRect(w - 65, 0, 65, 45), u"确定"_s);
    m_okButton = ok;
    connect(cancel, &QPushButton::clicked, this, &DataPickerView::cancelClick);
    connect(ok, &QPushButton::clicked, this, &DataPickerView::okBtnClick);

    m_pickerView = new QListWidget(m_pickerBgView);
    m_pickerView->setGeometry(0, 45, w, 200);
    m_pickerView->setFrameShape(QFrame::NoFrame);
    // A wheel: rows take the width there is, nothing scrolls sideways.
    m_pickerView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pickerView->setStyleSheet(u"QListWidget { background: white; color: #333333; }"
                                "QListWidget::item { height: 35px; }"
                                "QListWidget::item:selected { background: #eef6fe; color: #333333;"
                                " border-top: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"_s);
    QFont font = m_pickerView->font();
    font.setPixelSize(16);
    for (const QString &title : std::as_const(m_titleList)) {
        auto *item = new QListWidgetItem(title, m_pickerView);
        item->setTextAlignment(Qt::AlignCenter);
        item->setFont(font);
        item->setSizeHint(QSize(0, rowHeight));
    }
    selectRow(index);
    m_bgView->show();
    // Raised above the window's other children so the sheet covers them.
    m_bgView->raise();
    // The sheet follows the window when it is resized while open.
    m_window->installEventFilter(this);
}

void DataPickerView::layoutToWindow()
{
    if (!m_window || !m_bgView)
        return;
    const int w = m_window->width();
    const int h = m_window->height();
    m_bgView->setGeometry(0, 0, w, h);
    m_dimView->setGeometry(0, 0, w, h);
    // While it slides, the slide ends where it aimed; after it, the panel
    // keeps to the bottom edge.
    const int top = m_opened && !m_closing ? h - panelHeight : m_pickerBgView->y();
    m_pickerBgView->setGeometry(0, top, w, panelHeight);
    if (m_okButton)
        m_okButton->move(w - m_okButton->width(), m_okButton->y());
    m_pickerView->resize(w, m_pickerView->height());
}

qint64 DataPickerView::selectedRow() const
{
    return m_pickerView->currentRow();
}

void DataPickerView::selectRow(qint64 row)
{
    // Out-of-range rows fall back to the first, as in show.
    if (row < 0 || row >= m_titleList.size())
        row = 0;
    m_pickerView->setCurrentRow(int(row));
    // The chosen row sits in the middle of the wheel.
    m_pickerView->scrollToItem(m_pickerView->item(int(row)), QAbstractItemView::PositionAtCenter);
}

void DataPickerView::animate(bool opening, std::function<void()> done)
{
    // Only end values are set, so a slide starts from where the panel and the dim layer are now.
    const int h = m_window ? m_window->height() : m_bgView->height();
    auto *group = new QParallelAnimationGroup(this);
    auto *dim = new QPropertyAnimation(m_dimView->graphicsEffect(), "opacity", group);
    dim->setDuration(animationMs);
    dim->setEasingCurve(QEasingCurve::OutCubic);
    dim->setEndValue(opening ? 0.4 : 0.0);
    auto *panel = new QPropertyAnimation(m_pickerBgView, "pos", group);
    panel->setDuration(animationMs);
    panel->setEasingCurve(QEasingCurve::OutCubic);
    panel->setEndValue(QPoint(0, opening ? h - panelHeight : h));
    connect(group, &QParallelAnimationGroup::finished, this, [done]() {
        if (done)
            done();
    });
    // The group deletes itself when it stops.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void DataPickerView::close(bool confirmed)
{
    // Further clicks while sliding out are ignored, so the callback runs at most once.
    if (m_closing)
        return;
    m_closing = true;
    // The row is read before the slide, so the callback gets the row chosen at the moment of
    // closing.
    const qint64 row = selectedRow();
    animate(false, [this, confirmed, row]() {
        // Cancel and a tap on the dim layer close without calling back.
        if (confirmed && m_click)
            m_click(row);
        m_bgView->hide();
        m_bgView->deleteLater();
        deleteLater();
    });
}

void DataPickerView::cancelClick()
{
    close(false);
}

void DataPickerView::okBtnClick()
{
    close(true);
}

bool DataPickerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dimView && event->type() == QEvent::MouseButtonRelease) {
        cancelClick();
        // The release is consumed after cancelling.
        return true;
    }
    if (watched == m_window && event->type() == QEvent::Resize)
        layoutToWindow();
    // Resize events still reach the window.
    return QObject::eventFilter(watched, event);
}

void DataPickerView::setViewTop(QWidget *view, double top)
{
    setViewFrame(view, -1, top, -1, -1);
}

void DataPickerView::setViewOrigin(QWidget *view, double left, double top)
{
    setViewFrame(view, left, top, -1, -1);
}

void DataPickerView::setViewV(QWidget *view, double height, double top)
{
    setViewFrame(view, -1, top, -1, height);
}

// A -1 in any argument keeps that part of the current geometry, and values are rounded to whole
// pixels; setViewTop(view, 12) moves the top to 12 and keeps left, width and height.
void DataPickerView::setViewFrame(QWidget *view, double left, double top, double width, double height)
{
    if (!view)
        return;
    QRect r = view->geometry();
    if (left != -1)
        r.moveLeft(qRound(left));
    if (top != -1)
        r.moveTop(qRound(top));
    if (width != -1)
        r.setWidth(qRound(width));
    if (height != -1)
        r.setHeight(qRound(height));
    view->setGeometry(r);
}
