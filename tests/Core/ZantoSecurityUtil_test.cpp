#include "Core/ZantoLog.h"
#include "Core/ZantoSDKSettings.h"
#include "Core/ZantoSecurityUtil.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

class ZantoSecurityUtilTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ZantoSDKSettings::reset();
        ZantoLogTesting::clearBuffer();
    }
    void TearDown() override
    {
        ZantoSDKSettings::reset();
        ZantoLogTesting::clearBuffer();
        ZantoTestCase::TearDown();
    }
};

TEST_F(ZantoSecurityUtilTest, Md5MatchesTheRfc1321Vectors)
{
    const std::pair<QString, QString> vectors[] = {
        {u"a"_s, u"0cc175b9c0f1b6a831c399e269772661"_s},
        {u"abc"_s, u"900150983cd24fb0d6963f7d28e17f72"_s},
        {u"message digest"_s, u"f96b697d7cb7938d525a2f31aaf161d0"_s},
        {u"abcdefghijklmnopqrstuvwxyz"_s, u"c3fcd3d76192e4007dfb496cca67e13b"_s},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"_s, u"d174ab98d277d9f5a5611c2c9f419d9f"_s},
        {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890"_s,
         u"57edf4a22be3c955ac49da2e2107b67a"_s},
        // UTF-8 bytes of the text (checked with Python's hashlib).
        {u"用户"_s, u"1fd02a90c38333badc226309fea6fecb"_s},
        // Up to the first NUL only.
        {u"ab\0cd"_s, u"187ef4436122d1cc2f40dc2b92f0eba0"_s},
    };
    for (const auto &[text, digest] : vectors)
        EXPECT_EQ(ZantoSecurityUtil::md5(text), digest) << text.toStdString();

    // Blank texts give nil (the empty string's digest is never produced).
    for (const QString &blank : {QString(), u""_s, u"   "_s, u"\n\t"_s, u"\u2006"_s})
        EXPECT_TRUE(ZantoSecurityUtil::md5(blank).isNull());
}

TEST_F(ZantoSecurityUtilTest, DesBlockCipherMatchesTheClassicVector)
{
    const QByteArray key = QByteArray::fromHex("133457799BBCDFF1");
    EXPECT_EQ(ZantoSecurityUtil::desEncryptBlocks(key, QByteArray::fromHex("0123456789ABCDEF")).toHex(),
              QByteArray("85e813540f0ab405"));
    EXPECT_TRUE(ZantoSecurityUtil::desEncryptBlocks(key.left(7), QByteArray(8, 'x')).isEmpty());
    EXPECT_TRUE(ZantoSecurityUtil::desEncryptBlocks(key, QByteArray(9, 'x')).isEmpty());
}

TEST_F(ZantoSecurityUtilTest, DesTextFormMatchesOpenSsl)
{
    // Expected values from: printf '%s' TEXT | openssl enc -des-ecb -K HEXKEY
    //   -provider legacy -provider default | base64
    struct Case
    {
        QString text;
        QString key;
        QString base64;
    };
    const Case cases[] = {
        {u"hello"_s, QString(), u"E7ZG9hHoNAw="_s},                       // default key "ZantoDes..."
        {u"hello"_s, u" "_s, u"E7ZG9hHoNAw="_s},                          // blank key: default key
        {u"12345678"_s, u"ZantoDesKey00016"_s, u"zGXHGVYkVPPnSM/G3CwVlg=="_s}, // full padding block
        {u"用户ID:u1001"_s, QString(), u"joMBMSYwJ5q+3HUzRZEUFg=="_s},
        {u"qev_user_42"_s, u"secret12XYZ"_s, u"AZ41hlca1TEFs9qoG/LP+g=="_s}, // first 8 key bytes
        {u"hello"_s, u"abc"_s, u"HQr0Oij2kbo="_s},                        // short key, zero-padded
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoSecurityUtil::encryptUseDES(c.text, c.key), c.base64) << c.text.toStdString();
    EXPECT_EQ(ZantoSecurityUtil::encryptUseDES(u"hello"_s), u"E7ZG9hHoNAw="_s);

    // The default key is a setting.
    ZantoSDKSettings::setDesKey(u"abc"_s);
    EXPECT_EQ(ZantoSecurityUtil::encryptUseDES(u"hello"_s), u"HQr0Oij2kbo="_s);
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().isEmpty()); // keys and texts are not logged
}

TEST_F(ZantoSecurityUtilTest, DesRefusesBlankAndOversizedTexts)
{
    EXPECT_TRUE(ZantoSecurityUtil::encryptUseDES(QString(), u"k"_s).isNull());
    EXPECT_TRUE(ZantoSecurityUtil::encryptUseDES(u" \n"_s).isNull());
    EXPECT_TRUE(ZantoLogTesting::allBufferedEntries().isEmpty());

    // 1,023 bytes pad to 1,024 and fit the cipher's output buffer.
    EXPECT_FALSE(ZantoSecurityUtil::encryptUseDES(QString(1023, u'x')).isNull());
    for (int size : {1024, 2000}) {
        ZantoLogTesting::clearBuffer();
        EXPECT_TRUE(ZantoSecurityUtil::encryptUseDES(QString(size, u'x')).isNull()) << size;
        const QStringList lines = ZantoLogTesting::allBufferedEntries();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().endsWith(u"]\r[DEBUG] DES加密失败\r\r"_s)) << lines.first().toStdString();
    }
    // An unpaired surrogate cannot be encoded and is dropped.
    EXPECT_EQ(ZantoSecurityUtil::encryptUseDES(u"hel\xd800lo"_s), u"E7ZG9hHoNAw="_s);
}
