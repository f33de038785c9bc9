#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <variant>

// What an upload takes: a file path (text), bytes, or a picture (sent as
// PNG). Anything else (nothing) is refused as unusable.
using ZantoUploadContent = std::variant<std::monostate, QString, QByteArray, QImage>;

// The failure handed to an upload's failure block.
struct ZantoUploadError
{
    qint64 code = 0;
    QString reason;     // "reason" of the component's own errors
    QString error;      // the store's "error" text
    int statusCode = 0; // the upload client's status
    QString toString() const;
};
