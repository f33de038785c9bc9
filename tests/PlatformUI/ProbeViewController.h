#pragma once

#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"

#include <QtCore/QStringList>

// A screen that writes every callback it receives into a shared log as
// "<name>.<callback>", and in viewWillDisappear also whether it was still
// in its navigation controller's list ("inStack"/"notInStack").
class ProbeViewController : public ZantoPlatform::ViewController
{
    Q_OBJECT
public:
    ProbeViewController(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}

    QString name() const { return m_name; }

    void viewDidLoad() override { note(QStringLiteral("viewDidLoad")); }
    void viewWillAppear(bool) override { note(QStringLiteral("viewWillAppear")); }
    void viewDidAppear(bool) override { note(QStringLiteral("viewDidAppear")); }
    void viewWillDisappear(bool) override
    {
        ZantoPlatform::NavigationController *nav = navigationController();
        note(QStringLiteral("viewWillDisappear:")
             + (nav ? (nav->viewControllers().contains(this) ? QStringLiteral("inStack") : QStringLiteral("notInStack"))
                    : QStringLiteral("noNav")));
    }
    void viewDidDisappear(bool) override { note(QStringLiteral("viewDidDisappear")); }

protected:
    void dealloc() override
    {
        // Members are still alive here: the name is read from this object.
        note(QStringLiteral("dealloc"));
        ViewController::dealloc();
    }

private:
    void note(const QString &what)
    {
        if (m_log)
            m_log->append(m_name + u'.' + what);
    }

    QString m_name;
    QStringList *m_log;
};
