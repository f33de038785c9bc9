#pragma once

// A host application's window as the screen cases build it: a host screen
// inside a navigation controller, shown.

#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

#include <QtCore/QCoreApplication>

#include <memory>

class HostScreen : public ZantoPlatform::ViewController
{
};

struct HostWindow
{
    HostWindow()
    {
        window = std::make_unique<ZantoPlatform::Window>();
        screen = ZantoPlatform::ViewController::make<HostScreen>().release();
        nav = new ZantoPlatform::NavigationController(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<ZantoPlatform::Window> window;
    ZantoPlatform::ViewController *screen = nullptr;
    ZantoPlatform::NavigationController *nav = nullptr;
};
