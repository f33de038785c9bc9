#pragma once

#include <QtCore/QString>

class QNetworkReply;

// A transport or parse failure, numbered as the platform's URL loading
// system numbers them, so that the failure table of the request core and
// its callers speak one language.
struct ZantoHttpError
{
    enum Code : qint64 {
        None = 0,
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        NotConnectedToInternet = -1009,
        BadServerResponse = -1011,
        DataLengthExceedsMaximum = -1103,
        SecureConnectionFailed = -1200,
        CannotCreateFile = -3000,
        CannotMoveFile = -3005,
        JsonNotParseable = 3840,
    };

    qint64 code = None;
    QString description;
    int httpStatus = 0;

    bool isError() const { return code != None; }
    QString toString() const;

    static ZantoHttpError make(qint64 code, const QString &description);
    // The failure a finished reply carries; `timedOut` when our own timer
    // aborted it.
    static ZantoHttpError fromReply(QNetworkReply *reply, bool timedOut);
};
