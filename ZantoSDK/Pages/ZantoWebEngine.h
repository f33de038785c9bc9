#pragma once

#include <QtCore/QString>

class QWebEngineProfile;

// The one web profile of the component, created on the first web page: no
// profile and no renderer process exist before. Off the record (nothing of a
// page is kept on disk); the bridge script is injected into main frames.
class ZantoWebEngine
{
public:
    static QWebEngineProfile *profile();
    static bool isStarted();
    // The engine refuses to start as root with its sandbox on: as root the
    // sandbox is turned off (one log line says so) before it starts. Every
    // entry point goes through profile(), which calls this first.
    static void prepareProcess();
    // What a new main-frame document logs first, followed by "<id>:<address>",
    // from a script world of its own: its request was answered and committed.
    static QString documentMarker();
    // What a child frame's new document logs, from the same world, when it
    // shares the top document's origin, followed by its address.
    static QString frameMarker();
    // A script for the top frame's own world: {document: "<id>:<address>"
    // as the marker told it, frames: the addresses of the child frames whose
    // documents share its origin}.
    static QString sameOriginFramesProbe();
    // The engine's own user agent, read once before the component changes it.
    static QString defaultUserAgent();
    // The page side of the script bridge (channel client + message handlers).
    static QString bridgeScriptSource();
    // The name the bridge object is published under.
    static QString bridgeObjectName();
};
