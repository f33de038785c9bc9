#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

// The 154 emoji and the three forms one emoji takes: the code that travels
// in message text ("$12$"), the bracketed name shown and edited ("[微笑]")
// and the image drawn for it ("bq12.png"). Built once, read-only afterwards;
// the screens draw the images from `items`.
class ZantoFaceUtil
{
public:
    // The process-wide table, built on first use.
    static ZantoFaceUtil *sharedFaceUtil();

    // Builds an own table (tests, and the shared instance).
    ZantoFaceUtil();

    // One map per emoji in keyboard order: "faceName", "faceIcon", "faceMsg".
    const QList<QVariantMap> &getFaceIconList() const;

    const QStringList &faceNameList() const { return m_faceNameList; }
    const QStringList &faceMsgList() const { return m_faceMsgList; }

    // Bracketed name -> code; null when the name is no emoji.
    QString getFaceMsgByName(const QString &faceName) const;
    // Code -> image file name; null when the code is no emoji.
    QString getFaceIconByFaceMsg(const QString &faceMsg) const;

    // The code's number ("$" removed, read as an integer); `index` when the
    // code is null.
    static qint64 getFaceFileName(const QString &faceMsg, qint64 index);

    // Names to codes, before text is sent. Null stays null.
    QString replaceFaceName(const QString &text) const;
    // Codes to names, for copies, notices and previews. Null stays null.
    QString replaceFaceMsg(const QString &text) const;
    // What a screen reader says for a text that may hold emoji: each code as
    // its bracketed name, a picture without one (U+FFFC) as "[表情]", and
    // the white space of one line.
    QString spokenText(const QString &text) const;

    // For each match of `pattern` (case-insensitive, Unicode classes): the
    // whole match, then every capture group ("" for a group that took no
    // part). Empty for null text or a pattern that does not compile.
    static QStringList arrayOfCaptureComponentsOfString(const QString &text, const QString &pattern);

private:
    void initData();

    QStringList m_faceNameList;
    QStringList m_faceMsgList;
    QList<QVariantMap> m_items;
    // Kept apart so that a code never answers as a name or the reverse.
    QHash<QString, QString> m_msgByName;   // name -> code; a repeated name keeps its later row
    QHash<QString, QString> m_iconByMsg;   // code -> image file name
    QHash<QString, QString> m_nameByMsg;   // code -> name
};
