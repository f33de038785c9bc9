#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

// The addresses handed on when a link in a message is tapped. The links come
// from message text (outside input): only a plain address, plain digits or
// an http(s) address is ever handed on, and mail and phone URLs are built
// here, never taken as they were tapped. An empty URL means "not one".
namespace ZantoLinkTapUrls {

QUrl mailUrl(const QString &address);
QUrl phoneUrl(const QString &number);
QUrl webUrl(const QString &link);

} // namespace ZantoLinkTapUrls
