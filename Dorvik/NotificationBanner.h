#pragma once

#include <QtCore/QVariantMap>
#include <QtWidgets/QFrame>

class QLabel;
class QTimer;

// A received notification shown over the top of the window while the
// application is in the foreground; a click is the user's tap.
class NotificationBanner : public QFrame
{
    Q_OBJECT
public:
    explicit NotificationBanner(QWidget *window);

    void present(const QString &title, const QString &body, const QVariantMap &userInfo);
    QVariantMap userInfo() const { return m_userInfo; }
    QString titleText() const;
    QString bodyText() const;
    // As if the user tapped it.
    void tap();

    static constexpr int shownMs = 8000;

Q_SIGNALS:
    void tapped(const QVariantMap &userInfo);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QLabel *m_title;
    QLabel *m_body;
    QTimer *m_hide;
    QVariantMap m_userInfo;
};
