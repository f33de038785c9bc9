#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QTextCursor>
#include <QtGui/QTextImageFormat>

class QTextDocument;

// An emoji inside edited text: one inline image (one position, U+FFFC) that
// remembers its bracketed name, so the text reads back as "[微笑]".
class ZantoEmojiTextAttachment
{
public:
    // The QTextFormat property holding the emoji's bracketed name.
    static constexpr int EmojiNameProperty = 0x100100;
    static constexpr double EmojiSize = 20;

    // The format of one emoji image; registers its picture in `document`.
    static QTextImageFormat format(QTextDocument *document, const QString &emojiName, const QString &faceIcon);
    // Inserts one emoji at the cursor (replacing its selection).
    static void insertEmoji(QTextCursor &cursor, const QString &emojiName, const QString &faceIcon);
    // Inserts text with every known bracketed name drawn as its image;
    // unknown names stay plain text.
    static void insertTextWithEmoji(QTextCursor &cursor, const QString &text);

    // The text of [from, to) with emoji images written back as their names
    // (other images keep U+FFFC) and paragraph breaks as "\n"; to = -1 is
    // the end.
    static QString plainString(const QTextDocument *document, int from = 0, int to = -1);

    // The picture of an emoji image file ("bq12.png") from the bundle.
    static QImage emojiImage(const QString &faceIcon);
};
