#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

// The "more" panel of a web screen: a dimming layer over the window and,
// rising from its bottom edge, a row of items ("刷新" 202, "关闭" 207) over
// a "取消" button. The layer and the panel are the window's children while
// they show; the layer, "取消" and an item close the panel.
class ZantoWebMorePanel : public QObject
{
    Q_OBJECT
public:
    explicit ZantoWebMorePanel(QObject *parent);
    ~ZantoWebMorePanel() override;

    // Shows the panel over `window`; nothing while it shows.
    void show(QWidget *window, double statusBarHeight);
    // Sinks the panel and brightens the window, then removes both.
    void close();

    QWidget *view() const { return m_view; }
    QWidget *mask() const { return m_mask; }
    // The dimming layer's current alpha (0 to 0.4 while the panel shows).
    double maskAlpha() const;

Q_SIGNALS:
    // An item was tapped (the panel closes first).
    void itemClicked(int tag);

private:
    void addMoreItem(QWidget *scrollContent, int tag, const QString &icon, const QString &title);

    QPointer<QWidget> m_mask;
    QPointer<QWidget> m_view;
    double m_moreItemX = 0;
    double m_scale = 1;
};
