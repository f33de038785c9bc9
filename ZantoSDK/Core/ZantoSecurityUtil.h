#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

class ZantoSecurityUtil
{
public:
    // Lowercase hexadecimal MD5 of the UTF-8 bytes of `text` up to its first
    // NUL; null for a blank text.
    static QString md5(const QString &text);

    // encryptUseDES(text, key) with the default key (ZantoSDKSettings::desKey()).
    static QString encryptUseDES(const QString &text);
    // Single DES, ECB, PKCS#7 padding, Base64 of the result. The key is the
    // first 8 UTF-8 bytes of `key` (a blank key: the default key; a shorter
    // one is padded with zero bytes). Null for a blank text, and null with
    // the log line "DES加密失败" when the padded text exceeds the cipher's
    // 1,024-byte output buffer (1,024 UTF-8 bytes or more).
    static QString encryptUseDES(const QString &text, const QString &key);

    // The raw cipher: DES in ECB mode over whole 8-byte blocks with an
    // 8-byte key. Empty when the sizes are wrong.
    static QByteArray desEncryptBlocks(const QByteArray &key, const QByteArray &blocks);
};
