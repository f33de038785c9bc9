#pragma once

#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>

// Request type of the HTTP core: which base URL (runtime parameter) and
// which common fields a request gets.
enum ZantoNetWorkRequestType : qint64 {
    ZantoNetWorkRequestTypeMp = 0,            // mpDomain; signed envelope
    ZantoNetWorkRequestTypeQev = 1,           // qevAPIDomain (platform API); flat common fields and "sign"
    ZantoNetWorkRequestTypeWxPublic = 2,      // wxPublicDomain; nothing added
    ZantoNetWorkRequestTypeWxPublicSigned = 3, // wxPublicDomain; signed envelope
    ZantoNetWorkRequestTypeQevOpen = 4,       // qevOpenAPIDomain (open API); JSON body, nothing added
};

// (success, result): on success the reply's entries with those of its "data"
// object merged in; on failure {"success": "0", "message": text}.
using ZantoHttpComplete = std::function<void(bool success, const QVariantMap &result)>;

// Downloads: progress (bytes so far, bytes expected; 0 or -1 when unknown).
using ZantoDownloadProgress = std::function<void(qint64 received, qint64 expected)>;
// (success, result): result is the failure dictionary, the parsed error
// reply, or on success {"filePath": where the file is, "url": ...}.
using ZantoDownloadComplete = std::function<void(bool success, const QVariant &result)>;
using ZantoDownloadCompleteWithInfo =
    std::function<void(bool success, const QVariant &result, const QVariant &userInfo)>;
