#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <optional>

class QWidget;
struct ZantoParamConfig;

// The few services of the lower layers and of the screen helpers that the
// shared widgets use, gathered in one place.

// "#rrggbb" -> colour; any other text gives white.
QColor zantoWidgetColorWithString(const QString &text);
// An image of the component's resource bundle by name ("bq12",
// "loding_1", "QxPhotoBrowser.bundle/save_icon.png"); null when missing.
QImage zantoWidgetBundleImage(const QString &name);
// The frames of the loading animation, bundle images "loding_1" to
// "loding_8" (missing ones skipped; a drawn spinner when none), loaded once.
QList<QImage> zantoWidgetLoadingFrames();
// Posts a named notification with an object on the component's centre.
void zantoWidgetPostNotification(const QString &name, const QVariant &object);
// Nil, or empty after trimming white space, line breaks and U+2006.
bool zantoWidgetIsBlank(const QString &text);

// The runtime parameters of the session service (display defaults of the
// empty-list prompt and the avatars). Tests may put their own in place.
ZantoParamConfig zantoWidgetParamConfig();
void zantoWidgetSetParamConfigForTesting(const std::optional<ZantoParamConfig> &config);

// The window the component draws in (the key window); null when none.
QWidget *zantoWidgetTopWindow();
// The logical screen of the component: the size of its window (never the
// monitor), 375 x 667 when no window is shown.
QSizeF zantoWidgetMainScreenSize();
// The desktop has no status bar.
double zantoWidgetStatusBarHeight();
