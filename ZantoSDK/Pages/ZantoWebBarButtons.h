#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class QWidget;

namespace ZantoPlatform {
class Button;
class ViewController;
} // namespace ZantoPlatform

// A web screen's bar buttons: back and close on the left (close only while
// the page can go back), "more" and a page's quick button on the right.
class ZantoWebBarButtons : public QObject
{
public:
    struct Actions
    {
        std::function<void()> back;
        std::function<void()> close;
        std::function<void()> more;
        std::function<void()> quick;
    };
    // Builds them into `screen`'s navigation item (the screen owns them).
    ZantoWebBarButtons(ZantoPlatform::ViewController *screen, Actions actions);

    void reloadLeft(bool canGoBack);
    // `reset`: a new page shows "more" as configured (`wantMore`) again and
    // drops a quick button.
    void reloadRight(bool reset, bool wantMore);
    // The page's "hideRightButton", until the next page.
    void setMoreShown(bool shown);
    // The page's "addQuickButton": a text button, or a 30 by 30 icon button
    // (an address is loaded, other text names a bundled image).
    void setQuickButton(const QString &quickName, const QString &iconUrl, const QString &callBack);

    bool closeShown() const;
    bool moreShown() const { return m_showMore; }
    bool quickShown() const { return m_showQuick; }
    ZantoPlatform::Button *moreButton() const { return m_moreButton; }
    ZantoPlatform::Button *quickButton() const { return m_showQuick ? m_quickButton.data() : nullptr; }
    QString quickCallBack() const { return m_quickCallBack; }

private:
    ZantoPlatform::ViewController *m_screen;
    Actions m_actions;
    QPointer<QWidget> m_left;
    QPointer<QWidget> m_right;
    QPointer<ZantoPlatform::Button> m_closeButton;
    QPointer<ZantoPlatform::Button> m_moreButton;
    QPointer<ZantoPlatform::Button> m_quickButton;
    QString m_quickCallBack;
    bool m_showMore = false;
    bool m_showQuick = false;
};
