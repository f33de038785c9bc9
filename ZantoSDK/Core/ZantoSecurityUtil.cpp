/*
 * Hashes and encrypts text: md5() gives the lowercase hex MD5 of the UTF-8 bytes, and
 * encryptUseDES() drops unpaired surrogates, encodes UTF-8, applies PKCS#7 padding, derives an
 * 8-byte key and passes whole blocks to desEncryptBlocks(), returning Base64 of the ciphertext. A
 * blank text (null, empty, or only white space and U+2006) gives a null result in both.
 */
#include "Core/ZantoSecurityUtil.h"

#include "Core/ZantoLog.h"
#include "Core/ZantoSDKSettings.h"

#include <QtCore/QCryptographicHash>

#include <nettle/des.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isBlank(const QString &text)
{
    if (text.isNull())
        return true;
    for (QChar c : text) {
        if (!c.isSpace() && c != QChar(0x2006))
            return false;
    }
    return true;
}

// The platform's cipher call wrote into a buffer of this size.
constexpr qsizetype kDesOutputLimit = 1024;

} // namespace

QString ZantoSecurityUtil::md5(const QString &text)
{
    if (isBlank(text))
        return QString();
    QByteArray bytes = text.toUtf8();
    // Hashing stops at the first NUL, so "ab\0cd" hashes the same as "ab".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString ZantoSecurityUtil::encryptUseDES(const QString &text)
{
    return encryptUseDES(text, QString());
}

QString ZantoSecurityUtil::encryptUseDES(const QString &text, const QString &key)
{
    if (isBlank(text))
        return QString();
    const QString keyText = isBlank(key) ? ZantoSDKSettings::desKey() : key;

    // Unpaired surrogates cannot be encoded: drop them, as the platform's
    // lossy conversion does, instead of writing replacement characters.
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(text.at(++i));
        } else if (!c.isSurrogate()) {
            clean.append(c);
        }
    }
    const QByteArray plain = clean.toUtf8();

    // Always adds 1 to 8 bytes: 5 bytes of text get three bytes of value 3, and exactly 8 bytes
    // get a full extra block of 8s.
    const qsizetype padding = DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE;
    const qsizetype padded = plain.size() + padding;
    // 1,023 UTF-8 bytes still fit, since one byte of padding makes 1,024; 1,024 bytes pad to 1,032
    // and fail.
    if (padded > kDesOutputLimit) {
        ZLOG_DEBUG(u"DES加密失败"_s);
        return QString();
    }

    // The cut is byte-wise, so a multibyte character may be split; a key "abc" becomes those three
    // bytes plus five zero bytes.
    QByteArray keyBytes = keyText.toUtf8().left(DES_KEY_SIZE);
    keyBytes.append(QByteArray(DES_KEY_SIZE - keyBytes.size(), '\0'));

    QByteArray buffer = plain;
    buffer.append(QByteArray(padding, static_cast<char>(padding)));
    const QByteArray out = desEncryptBlocks(keyBytes, buffer);
    if (out.isEmpty()) {
        ZLOG_DEBUG(u"DES加密失败"_s);
        return QString();
    }
    return QString::fromLatin1(out.toBase64());
}

QByteArray ZantoSecurityUtil::desEncryptBlocks(const QByteArray &key, const QByteArray &blocks)
{
    if (key.size() != DES_KEY_SIZE || blocks.isEmpty() || blocks.size() % DES_BLOCK_SIZE != 0)
        return QByteArray();
    des_ctx ctx;
    // Weak keys are accepted, as the platform's cipher accepts them.
    des_set_key(&ctx, reinterpret_cast<const uint8_t *>(key.constData()));
    QByteArray out(blocks.size(), Qt::Uninitialized);
    des_encrypt(&ctx, static_cast<size_t>(blocks.size()), reinterpret_cast<uint8_t *>(out.data()),
                reinterpret_cast<const uint8_t *>(blocks.constData()));
    // The key schedule holds the key: do not leave it on the stack.
    volatile unsigned char *wipe = reinterpret_cast<volatile unsigned char *>(&ctx);
    for (size_t i = 0; i < sizeof ctx; ++i)
        wipe[i] = 0;
    return out;
}
