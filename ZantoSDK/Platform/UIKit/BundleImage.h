#pragma once

#include <QtGui/QImage>

namespace ZantoPlatform {

// Images by name from the component's own resources (":/ZantoSDK/images",
// compiled in), else from the host application's (":/images"): the
// "framework bundle" and the "main bundle". A "@2x" variant is preferred on
// screens of scale above 1 and carries its device pixel ratio, so the
// image's logical size is the same at every scale. Names are plain file
// names: a name with a path separator or ".." finds nothing. A trailing
// ".png" is allowed. Safe from any thread.
class BundleImage
{
public:
    // A null image when nothing has that name.
    static QImage named(const QString &name, double scale = 0); // 0 = the key window's scale
    static bool exists(const QString &name);
    static QString resourcePrefix() { return QStringLiteral(":/ZantoSDK/images/"); }
};

} // namespace ZantoPlatform
