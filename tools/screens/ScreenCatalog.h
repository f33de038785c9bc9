#pragma once

#include <QtCore/QString>

#include <functional>

class LocalPlatform;
class QWidget;

// One run of the screen renderer: scenes build their screens with seed data
// (from the local platform the run started) and capture them as PNG files.
class ScreenShooter
{
public:
    virtual ~ScreenShooter() = default;

    // Lays the widget out at its current size, lets pending events run and
    // writes "<group>-<name>.png" (the 2x run writes "<group>-<name>@2x.png").
    virtual void capture(const QString &name, QWidget *widget) = 0;
    // Runs the event loop for `ms` (animations, loads from the local platform).
    virtual void settle(int ms = 50) = 0;
    // Runs the event loop until `done` holds or `timeoutMs` passes.
    virtual bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000) = 0;
    // The local platform of this run (already started).
    virtual LocalPlatform &platform() = 0;
    // A fresh, empty data root directory for a scene that needs its own store.
    virtual QString freshDataRoot() = 0;
};

using ScreenScene = std::function<void(ScreenShooter &shooter)>;

// Adds a group of scenes; `group` names its files and `--only` picks it.
bool registerScreenScenes(const char *group, ScreenScene scene);

// In a scenes file:  ZANTO_SCREEN_SCENES(chat) { ... shooter.capture(...) ... }
#define ZANTO_SCREEN_SCENES(group)                                                                     \
    static void zantoScenes_##group(ScreenShooter &shooter);                                          \
    [[maybe_unused]] static const bool zantoScenesRegistered_##group                                   \
        = registerScreenScenes(#group, &zantoScenes_##group);                                          \
    static void zantoScenes_##group(ScreenShooter &shooter)
