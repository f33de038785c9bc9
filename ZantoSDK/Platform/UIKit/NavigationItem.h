#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QWidget;

namespace ZantoPlatform {

class BarButtonItem;

// What a screen shows in the navigation bar while it is on top: title (or a
// title widget), left and right items, and the back item that the screen
// above it shows. Setters adopt the item given and delete the one replaced.
class ZANTOSDK_EXPORT NavigationItem : public QObject
{
    Q_OBJECT
public:
    explicit NavigationItem(QObject *parent = nullptr);
    ~NavigationItem() override;

    QString title() const;
    void setTitle(const QString &title);

    QWidget *titleView() const;
    void setTitleView(QWidget *view);

    BarButtonItem *leftBarButtonItem() const;
    void setLeftBarButtonItem(BarButtonItem *item);
    BarButtonItem *rightBarButtonItem() const;
    void setRightBarButtonItem(BarButtonItem *item);
    // Shown on the bar of the screen pushed above this one (title only).
    BarButtonItem *backBarButtonItem() const;
    void setBackBarButtonItem(BarButtonItem *item);

    bool hidesBackButton() const;
    void setHidesBackButton(bool hides, bool animated = false);

Q_SIGNALS:
    void changed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
