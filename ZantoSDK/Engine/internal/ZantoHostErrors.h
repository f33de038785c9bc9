#pragma once

#include "Engine/ZantoSDKError.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// Codes and texts of the failures told to the host.
namespace ZantoHostErrors {

// The text of a code, for failures whose source gave none (never empty).
QString text(ZantoSDKErrorCode code);
QString text(ZantoSDKNoticeCode code);

// Where a failed platform request came from.
enum class Origin { Init, Mapping, PushBind, PushUnbind };

struct Failure
{
    ZantoSDKErrorCode code;
    QString message; // the platform's own message when it gave one, else the code's text
};

// A failed request of the HTTP core (its completion's result): a transport
// or parse failure, or the platform's failure answer.
Failure fromRequest(Origin origin, const QVariantMap &result);

// The start-up failure of a store that cannot be opened (SQLite's result code).
ZantoSDKErrorCode storeOpenFailure(int sqliteCode);

} // namespace ZantoHostErrors
