/*
 * Holds one navigation-bar item as either a title or an adopted custom widget. widget() hands the
 * bar the custom view, or lazily builds a flat text button whose clicks re-emit as triggered().
 * The enabled state is copied onto whichever widget exists. The destructor deletes both widgets
 * through guarded pointers, so widgets already destroyed elsewhere are skipped.
 */
#include "Platform/UIKit/BarButtonItem.h"

#include "Platform/UIKit/Font.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>

namespace ZantoPlatform {

struct BarButtonItem::Private
{
    QString title;
    // The QPointer guards become null if the widget is destroyed elsewhere, so the deletes in the
    // destructor do nothing then.
    QPointer<QWidget> customView;
    QPointer<QWidget> titleButton;
    bool enabled = true;
};

BarButtonItem::BarButtonItem(const QString &title, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->title = title;
}

BarButtonItem::BarButtonItem(QWidget *customView, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    setCustomView(customView);
}

BarButtonItem::~BarButtonItem()
{
    delete d->customView.data();
    delete d->titleButton.data();
}

QString BarButtonItem::title() const
{
    return d->title;
}

void BarButtonItem::setTitle(const QString &title)
{
    d->title = title;
    if (auto *button = qobject_cast<QPushButton *>(d->titleButton.data()))
        button->setText(title);
    Q_EMIT changed();
}

QWidget *BarButtonItem::customView() const
{
    return d->customView;
}

void BarButtonItem::setCustomView(QWidget *view)
{
    if (d->customView == view)
        return;
    if (d->customView) {
        d->customView->hide();
        // deleteLater rather than delete, because the old view may still be inside a bar's layout
        // or handling an event. Hiding it first removes it from the screen at once.
        d->customView->deleteLater();
    }
    d->customView = view;
    if (view)
        view->setEnabled(d->enabled);
    Q_EMIT changed();
}

bool BarButtonItem::isEnabled() const
{
    return d->enabled;
}

void BarButtonItem::setEnabled(bool enabled)
{
    // Unlike setTitle and setCustomView, this does not emit changed().
    d->enabled = enabled;
    if (d->customView)
        d->customView->setEnabled(enabled);
    if (d->titleButton)
        d->titleButton->setEnabled(enabled);
}

QWidget *BarButtonItem::widget()
{
    if (d->customView)
        return d->customView;
    if (!d->titleButton) {
        // The button is created without a parent; the item owns it until its destructor, while the
        // bar only reparents it for display.
        auto *button = new QPushButton(d->title);
        button->setFlat(true);
        button->setFont(systemFont(16));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; color: #007aff; }"
                                             "QPushButton:pressed { color: #99c9ff; }"));
        button->setEnabled(d->enabled);
        connect(button, &QPushButton::clicked, this, &BarButtonItem::triggered);
        d->titleButton = button;
    }
    return d->titleButton;
}

} // namespace ZantoPlatform
