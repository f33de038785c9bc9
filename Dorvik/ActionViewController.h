#pragma once

#include <ZantoSDK/ViewController.h>

#include <QtCore/QVariantMap>

class QScrollArea;

// What the demonstration shows when the component asks the host to act
// (innerActionClick): the action's name and two buttons that close it.
class ActionViewController : public ZantoPlatform::ViewController
{
    Q_OBJECT
public:
    ActionViewController();

    qint64 actionType = 0;
    QVariantMap actionPrama; // kept, not shown

    static QString titleForActionType(qint64 actionType);

    void buttonClick(int tag);

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void initData() {}
    void initSubviews();
    QWidget *addButtonItem(const QString &title, int tag);
    void back();
    void ok();

    QScrollArea *m_scrollView = nullptr;
    QWidget *m_content = nullptr;
    double m_offsetY = 20;
};
