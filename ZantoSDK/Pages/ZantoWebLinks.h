#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

// What a web screen does with an address a page navigates to.
namespace ZantoWebLinks {

// Schemes the engine opens itself (an empty address too); others reach the
// desktop, when allowed, or nothing.
bool isEngineScheme(const QUrl &url);
// Local files and bundled resources.
bool isLocalScheme(const QUrl &url);
// A link that leaves the component (marked "isExternalLink=1", the app
// store, a phone number, the payment app), with the payment return scheme
// put in for the payment app; nullopt for an ordinary link.
std::optional<QUrl> outsideTarget(const QUrl &url, const QString &paymentScheme);
// Whether `url` may be handed to the desktop: a web address, a strictly
// formed phone or mail address, the payment return scheme.
bool mayOpenOutside(const QUrl &url, const QString &paymentScheme);

} // namespace ZantoWebLinks
