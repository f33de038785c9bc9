#include "Platform/UIKit/BarButtonItem.h"

#include "Platform/UIKit/Font.h"

#include <QtWidgets/QPushButton>

namespace ZantoPlatform {

BarButtonItem::BarButtonItem(const QString &title, QObject *parent)
    : QObject(parent)
    , m_title(title)
{
}

BarButtonItem::BarButtonItem(QWidget *customView, QObject *parent)
    : QObject(parent)
{
    setCustomView(customView);
}

BarButtonItem::~BarButtonItem()
{
    delete m_customView.data();
    delete m_titleButton.data();
}

QString BarButtonItem::title() const
{
    return m_title;
}

void BarButtonItem::setTitle(const QString &title)
{
    m_title = title;
    if (auto *button = qobject_cast<QPushButton *>(m_titleButton.data()))
        button->setText(title);
    Q_EMIT changed();
}

QWidget *BarButtonItem::customView() const
{
    return m_customView;
}

void BarButtonItem::setCustomView(QWidget *view)
{
    if (m_customView == view)
        return;
    if (m_customView) {
        m_customView->hide();
        m_customView->deleteLater();
    }
    m_customView = view;
    if (view)
        view->setEnabled(m_enabled);
    Q_EMIT changed();
}

bool BarButtonItem::isEnabled() const
{
    return m_enabled;
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_customView)
        m_customView->setEnabled(enabled);
    if (m_titleButton)
        m_titleButton->setEnabled(enabled);
}

QWidget *BarButtonItem::widget()
{
    if (m_customView)
        return m_customView;
    if (!m_titleButton) {
        auto *button = new QPushButton(m_title);
        button->setFlat(true);
        button->setFont(systemFont(16));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; color: #007aff; }"
                                             "QPushButton:pressed { color: #99c9ff; }"));
        button->setEnabled(m_enabled);
        connect(button, &QPushButton::clicked, this, &BarButtonItem::triggered);
        m_titleButton = button;
    }
    return m_titleButton;
}

} // namespace ZantoPlatform
