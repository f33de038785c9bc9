#pragma once

#include "SessionData.h"

#include <ZantoSDK/ViewController.h>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class MessageTableViewCell;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The demonstration's channel list: a table (style 0) whose rows open the
// component's page of a channel, or a grid of channel modules with unread
// badges above the component's page of the chosen channel, embedded here
// (any other style).
class MessageViewController : public ZantoPlatform::ViewController
{
    Q_OBJECT
public:
    MessageViewController();
    ~MessageViewController() override;

    SessionListPtr sessionList; // the main screen's list object
    qint64 pageStyle = 0;

    void refreshMessageView();
    void refreshContentView(const QString &channelCode);

    // Grid arithmetic (W = screen width, H = screen height, S = status bar).
    static double moduleWidth(double screenWidth) { return (screenWidth - 240) / 3 + 80; }
    static double gridHeight(qsizetype records) { return double((records + 2) / 3) * 100; }

    // For the tour and tests.
    QWidget *currentView() const { return m_currentView; }
    double offsetY() const { return m_offsetY; }
    double viewHeight() const { return m_viewHeight; }
    QList<MessageTableViewCell *> rows() const { return m_rows; }
    QList<QLabel *> moduleBadges() const { return m_moduleNumArray; }
    void selectRow(int row);
    void moduleViewClick(int index);
    void barButtonClick();
    // The channel page's mark: its session type as text.
    static QString markOf(QWidget *view);

protected:
    void viewDidLoad() override;
    // Esc and Alt+Left, as the back arrow.
    bool backKeyPressed() override;
    void viewDidLayoutSubviews() override;

private:
    void initNavigationBarButton();
    void initModuleViews();
    void layoutModules(double width);
    void loadContentView(const SessionDataPtr &record);
    void initSubviews();
    void refreshData();
    void refreshMessageNum();
    void refreshContentData(const QString &channelCode);
    void placeCurrentView(QWidget *view, const QString &mark);

    QScrollArea *m_msgTableView = nullptr;
    QWidget *m_tableContent = nullptr;
    QVBoxLayout *m_tableLayout = nullptr;
    QList<MessageTableViewCell *> m_rows;
    QList<SessionCellData> m_resultList;
    QWidget *m_grid = nullptr;
    QPointer<QWidget> m_currentView;
    double m_offsetY = 0;
    double m_viewHeight = 0;
    QList<QLabel *> m_moduleNumArray;
};
