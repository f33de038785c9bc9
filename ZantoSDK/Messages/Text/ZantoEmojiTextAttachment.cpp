/*
 * Turns bracketed emoji names into inline images in a QTextDocument and reads them back as names.
 * insertTextWithEmoji finds "[word]" tokens, resolves each through the shared face util and passes
 * known ones to insertEmoji, which inserts the format built by format. format registers each
 * icon's picture once as a document resource and stores the name in EmojiNameProperty. plainString
 * walks blocks and fragments and writes that name wherever such an image stands, so inserted text
 * reads back unchanged.
 */
#include "Messages/Text/ZantoEmojiTextAttachment.h"

#include "Engine/ZantoFaceUtil.h"
#include "Platform/UIKit/BundleImage.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

// Built once; with Unicode properties \w also matches CJK letters, so a name like "[微笑]" is a
// single match.
const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(
        u"\\[\\w+\\]"_s, QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QImage ZantoEmojiTextAttachment::emojiImage(const QString &faceIcon)
{
    QImage image = ZantoPlatform::BundleImage::named(faceIcon);
    if (image.isNull()) {
        // Keeps the layout when the artwork is missing.
        image = QImage(int(EmojiSize), int(EmojiSize), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    return image;
}

QTextImageFormat ZantoEmojiTextAttachment::format(QTextDocument *document, const QString &emojiName,
                                                  const QString &faceIcon)
{
    const QString url = u"zanto-emoji:"_s + faceIcon;
    // One resource per icon URL, shared by every emoji with that icon; without a document nothing
    // is registered, but the format is still returned.
    if (document && document->resource(QTextDocument::ImageResource, QUrl(url)).isNull())
        document->addResource(QTextDocument::ImageResource, QUrl(url), emojiImage(faceIcon));
    QTextImageFormat fmt;
    fmt.setName(url);
    fmt.setWidth(EmojiSize);
    fmt.setHeight(EmojiSize);
    fmt.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    fmt.setProperty(EmojiNameProperty, emojiName);
    return fmt;
}

void ZantoEmojiTextAttachment::insertEmoji(QTextCursor &cursor, const QString &emojiName, const QString &faceIcon)
{
    cursor.insertImage(format(cursor.document(), emojiName, faceIcon));
}

void ZantoEmojiTextAttachment::insertTextWithEmoji(QTextCursor &cursor, const QString &text)
{
    const ZantoFaceUtil *faces = ZantoFaceUtil::sharedFaceUtil();
    QTextCharFormat plain = cursor.charFormat();
    // Text inserted right after an image would take on the image's format, so plain text falls
    // back to a default format.
    if (plain.isImageFormat())
        plain = QTextCharFormat();
    qsizetype at = 0;
    auto it = namePattern().globalMatch(text);
    cursor.beginEditBlock();
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(0);
        const QString code = faces->getFaceMsgByName(name);
        // An unknown name leaves `at` unchanged, so it goes out as plain text with the next slice:
        // for "a[x]b" with [x] unknown, the loop inserts nothing and the tail inserts "a[x]b".
        if (code.isEmpty())
            continue;
        if (match.capturedStart() > at)
            cursor.insertText(text.mid(at, match.capturedStart() - at), plain);
        insertEmoji(cursor, name, faces->getFaceIconByFaceMsg(code));
        // For "hi[微笑]!" the match spans 2 to 6: "hi" goes in, then the image, `at` becomes 6 and
        // "!" is the tail.
        at = match.capturedEnd();
    }
    if (at < text.size())
        cursor.insertText(text.mid(at), plain);
    cursor.endEditBlock();
}

QString ZantoEmojiTextAttachment::plainString(const QTextDocument *document, int from, int to)
{
    QString out;
    if (!document)
        return out;
    // characterCount includes the final paragraph separator, so the default end stops before it.
    const int end = to < 0 ? int(document->characterCount()) - 1 : to;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.position() > end)
            break;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fStart = fragment.position();
            const int fEnd = fStart + fragment.length();
            if (fEnd <= from || fStart >= end)
                continue;
            const QString text = fragment.text();
            const QVariant name = fragment.charFormat().property(EmojiNameProperty);
            // Clips the fragment to [from, end) and indexes its text by the offset from the
            // fragment's start.
            for (int i = std::max(from, fStart); i < std::min(end, fEnd); ++i) {
                const QChar c = text.at(i - fStart);
                if (c == QChar::ObjectReplacementCharacter && name.isValid())
                    out += name.toString();
                else
                    out += c;
            }
        }
        // A block's length counts its separator, so breakAt is that separator's position: a block
        // "ab" at 0 has breakAt 2, written as "\n" only when another block follows and 2 lies in
        // [from, end).
        const int breakAt = block.position() + block.length() - 1;
        if (block.next().isValid() && breakAt >= from && breakAt < end)
            out += u'\n';
    }
    return out;
}
