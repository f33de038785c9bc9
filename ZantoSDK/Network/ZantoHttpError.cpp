/*
 * Turns a finished QNetworkReply, or the timeout flag, into a ZantoHttpError with a code and a
 * description; a result that carries only httpStatus means success.
 */
#include "Network/ZantoHttpError.h"

#include <QtNetwork/QNetworkReply>

using namespace Qt::Literals::StringLiterals;

QString ZantoHttpError::toString() const
{
    return u"Error Domain=ZantoHttp Code=%1 \"%2\""_s.arg(code).arg(description);
}

ZantoHttpError ZantoHttpError::make(qint64 code, const QString &description)
{
    ZantoHttpError e;
    e.code = code;
    e.description = description;
    return e;
}

ZantoHttpError ZantoHttpError::fromReply(QNetworkReply *reply, bool timedOut)
{
    // Checked first, because an abort after the timeout leaves the reply reporting a cancellation.
    if (timedOut)
        return make(TimedOut, u"The request timed out."_s);
    if (!reply)
        return make(Unknown, u"No reply."_s);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError err = reply->error();
    ZantoHttpError e;
    e.httpStatus = status;
    // Success needs no network error and a status below 400; a status of 0 means the reply carried
    // no HTTP status.
    if (err == QNetworkReply::NoError && (status == 0 || status < 400))
        return e;

    // An HTTP error status takes precedence over the network error: a 404 with reason "Not Found"
    // gives "Request failed: Not Found (404)".
    if (status >= 400) {
        e.code = BadServerResponse;
        e.description = u"Request failed: %1 (%2)"_s.arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()).arg(status);
        return e;
    }
    // Network errors map to fixed codes and messages; any error not listed becomes Unknown and
    // keeps Qt's own error string.
    switch (err) {
    case QNetworkReply::HostNotFoundError:
        e.code = CannotFindHost;
        e.description = u"A server with the specified hostname could not be found."_s;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::UnknownNetworkError:
        e.code = CannotConnectToHost;
        e.description = u"Could not connect to the server."_s;
        break;
    case QNetworkReply::TimeoutError:
        e.code = TimedOut;
        e.description = u"The request timed out."_s;
        break;
    case QNetworkReply::RemoteHostClosedError:
        e.code = NetworkConnectionLost;
        e.description = u"The network connection was lost."_s;
        break;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        e.code = NotConnectedToInternet;
        e.description = u"The Internet connection appears to be offline."_s;
        break;
    case QNetworkReply::OperationCanceledError:
        e.code = Cancelled;
        e.description = u"cancelled"_s;
        break;
    case QNetworkReply::ProtocolUnknownError:
        e.code = UnsupportedURL;
        e.description = u"unsupported URL"_s;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        e.code = SecureConnectionFailed;
        e.description = u"An SSL error has occurred and a secure connection to the server cannot be made."_s;
        break;
    default:
        e.code = Unknown;
        e.description = reply->errorString();
        break;
    }
    return e;
}
