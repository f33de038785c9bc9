#pragma once

#include <ZantoSDK/ZantoGlobal.h>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QWidget;

namespace ZantoPlatform {

// An item of a navigation bar: either a custom widget (usually a Button) or
// a plain title that the bar shows as a text button. The item owns its
// widget; the bar only borrows it while the item is on display.
class ZANTOSDK_EXPORT BarButtonItem : public QObject
{
    Q_OBJECT
public:
    explicit BarButtonItem(const QString &title = QString(), QObject *parent = nullptr);
    // Adopts `customView`.
    explicit BarButtonItem(QWidget *customView, QObject *parent = nullptr);
    ~BarButtonItem() override;

    QString title() const;
    void setTitle(const QString &title);

    QWidget *customView() const;
    void setCustomView(QWidget *view); // adopts; the previous one is deleted

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // The widget the bar shows: the custom view, or a text button made on
    // first use for a title item.
    QWidget *widget();

Q_SIGNALS:
    // A title item was clicked (custom views carry their own actions).
    void triggered();
    void changed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ZantoPlatform
