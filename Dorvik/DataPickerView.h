#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class QListWidget;
class QWidget;

// A bottom sheet with a one-column picker and "取消"/"确定", shown over the
// key window. It owns its sheet widget (show() would clash with QWidget's).
class DataPickerView : public QObject
{
    Q_OBJECT
public:
    using Click = std::function<void(qint64 row)>;

    // Nothing for empty titles. An index out of range opens on the first row.
    // Returns the sheet (for tests), or nullptr when nothing is shown.
    static DataPickerView *show(const QStringList &titles, qint64 selectedIndex, Click click);

    static constexpr int panelHeight = 245;
    static constexpr int rowHeight = 35;
    static constexpr int animationMs = 200;

    qint64 selectedRow() const;
    void selectRow(qint64 row);
    void cancelClick();
    void okBtnClick();
    QWidget *sheet() const { return m_bgView; }
    // The sheet being shown, if any.
    static DataPickerView *current();

    // Frame setters of the sheet's views; -1 keeps the value.
    static void setViewTop(QWidget *view, double top);
    static void setViewOrigin(QWidget *view, double left, double top);
    static void setViewV(QWidget *view, double height, double top);
    static void setViewFrame(QWidget *view, double left, double top, double width, double height);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DataPickerView(const QStringList &titles, qint64 index, QWidget *window);
    void initSubviews(qint64 index);
    void animate(bool opening, std::function<void()> done);
    void close(bool confirmed);
    // Covers the window at its current size, the panel at its bottom.
    void layoutToWindow();

    QStringList m_titleList;
    QPointer<QWidget> m_window;
    QWidget *m_bgView = nullptr;      // covers the window, owns the rest
    QWidget *m_dimView = nullptr;
    QWidget *m_pickerBgView = nullptr;
    QListWidget *m_pickerView = nullptr;
    QWidget *m_okButton = nullptr;
    bool m_opened = false; // the opening slide has ended
    Click m_click;
    bool m_closing = false;
};
