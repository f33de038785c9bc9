#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

// An image of the component's bundle by name (falling back to the host
// application's resources); a null image, and a log line, when there is
// none.
QImage zanto_imageNamedBundle(const QString &name);
