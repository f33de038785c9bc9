#include "Network/ZantoHttpLogRedactor.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QJsonValue parsed(const char *json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

// What a log line shows of an answer: key names in any case, numbers, and
// everything nested under a secret key are masked; every other string is
// scanned as text; other values stay. A mask shows the length, and the last
// four characters only from 16 characters on.
TEST(HttpLogRedactor, SecretValuesAreMaskedWhateverTheirCaseTypeAndDepth)
{
    struct Case
    {
        const char *in;
        QString out;
    };
    const QList<Case> cases{
        {R"j({"Authorization":"Bearer abcdefghijklmnop"})j", uR"j({"Authorization":"…mnop(23)"})j"_s},
        {R"j({"Token":"tok-0123456789abcdef"})j", uR"j({"Token":"…cdef(20)"})j"_s},
        {R"j({"accessToken":"AT-1234567890-zyxw"})j", uR"j({"accessToken":"…zyxw(18)"})j"_s},
        {R"j({"SIGN":"ABCDEF0123456789"})j", uR"j({"SIGN":"…6789(16)"})j"_s},
        {R"j({"sign":"ABCDEF012345678"})j", uR"j({"sign":"***(15)"})j"_s},
        {R"j({"upToken":12345678901234})j", uR"j({"upToken":"***(14)"})j"_s},
        {R"j({"channelid":1234567890123,"puserId":true})j", uR"j({"channelid":"***(13)","puserId":"***(4)"})j"_s},
        {R"j({"data":{"uptoken":{"key":"inner-secret-value","n":9876543210987}}})j",
         uR"j({"data":{"uptoken":{"key":"…alue(18)","n":"***(13)"}}})j"_s},
        {R"j({"token":["first-secret-aaaa",["second-secret-bbb"],null]})j",
         uR"j({"token":["…aaaa(17)",["…-bbb(17)"],null]})j"_s},
        {R"j([{"ACCESSTOKEN":{"value":"nested-access-9999"}}])j", uR"j([{"ACCESSTOKEN":{"value":"…9999(18)"}}])j"_s},
        // The host's header values for the web pages, from the configuration answer.
        {R"j({"data":{"webviewHeadParams":{"X-Auth":"host-credential-0001","Cookie":"sid=abcdef123456789"}}})j",
         uR"j({"data":{"webviewHeadParams":{"Cookie":"…6789(19)","X-Auth":"…0001(20)"}}})j"_s},
        {R"j({"Set-Cookie":"sid=abc; Path=/","PassWord":"hunter2"})j",
         uR"j({"PassWord":"***(7)","Set-Cookie":"***(15)"})j"_s},
        // Secrets inside the text of an ordinary key.
        {R"j({"url":"https://h/api?token=abcdefghijklmnopqrstu&x=1"})j",
         uR"j({"url":"https://h/api?token=…rstu(21)&x=1"})j"_s},
        {R"j({"message":"Bearer abcdefghijklmnopqrst expired","list":["Cookie: sid=abcdef0123456789; theme=dark"]})j",
         uR"j({"list":["Cookie: …dark(32)"],"message":"Bearer …qrst(20) expired"})j"_s},
        // Nothing secret: unchanged.
        {R"j({"userId":"qev1001","count":5,"tokens":"not-a-secret-key","link":"https://h/a?design=1&x-token=2"})j",
         uR"j({"count":5,"link":"https://h/a?design=1&x-token=2","tokens":"not-a-secret-key","userId":"qev1001"})j"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZantoHttpLogRedactor::describe(ZantoHttpLogRedactor::redactJson(parsed(c.in))), c.out) << c.in;
        // The same answer as a dictionary (request parameters, merged
        // results), whose log form redacts it on the way.
        const QJsonValue v = parsed(c.in);
        if (v.isObject())
            EXPECT_EQ(ZantoHttpLogRedactor::describe(v.toObject().toVariantMap()), c.out) << c.in;
    }
}

// Text: URLs, header lines, free text and JSON that does not parse. Secret
// keys match in any case; ordinary words and look-alike names stay.
TEST(HttpLogRedactor, SecretsInTextAreMasked)
{
    struct Case
    {
        QString in;
        QString out;
    };
    const QList<Case> cases{
        // Broken JSON: quoted values and numbers after a secret key.
        {uR"j({"Token":"tok-0123456789abcdef","x":)j"_s, uR"j({"Token":"…cdef(20)","x":)j"_s},
        {uR"j({"accessToken": 12345678901234,)j"_s, uR"j({"accessToken": "***(14)",)j"_s},
        {uR"j({"AUTHORIZATION":"Bearer abcdefghijklmnop)j"_s, uR"j({"AUTHORIZATION":"…mnop(23))j"_s},
        // URL query parameters.
        {u"https://h/x?UpToken=abcdefghijklmnopq&a=1"_s, u"https://h/x?UpToken=…nopq(17)&a=1"_s},
        {u"GET https://h/api?x=1&token=abcdefghijklmnopqrstu#top"_s, u"GET https://h/api?x=1&token=…rstu(21)#top"_s},
        {u"https://li:s3cret-pass@h/x"_s, u"https://li:***(11)@h/x"_s},
        // key=value and key: value pairs.
        {u"password=hunter2&user=li"_s, u"password=***(7)&user=li"_s},
        {u"PASSWORD: correct-horse-battery"_s, u"PASSWORD: …tery(21)"_s},
        {u"token=\"abcdefghijklmnopqrstuvwx\""_s, u"token=\"…uvwx(24)\""_s},
        {u"sign: ABCDEF0123456789ABCDEF, size: 12"_s, u"sign: …CDEF(22), size: 12"_s},
        // Credentials and cookies.
        {u"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig"_s, u"Authorization: ….sig(39)"_s},
        {u"authorization: Basic dXNlcjpwYXNz"_s, u"authorization: …YXNz(18)"_s},
        {u"请求失败, Bearer abcdefghijklmnopqrst retried"_s, u"请求失败, Bearer …qrst(20) retried"_s},
        {u"Cookie: sid=abcdef0123456789; theme=dark"_s, u"Cookie: …dark(32)"_s},
        {u"Set-Cookie: sid=0123456789abcdef0; Path=/; HttpOnly\r\nX: 1"_s, u"Set-Cookie: …Only(39)\r\nX: 1"_s},
        // Long text (picture data) shows its start, masked, and its length.
        {u"token=abcdefghijklmnopqrstu&data="_s + QString(300, u'A'),
         u"token=…rstu(21)&data="_s + QString(31, u'A') + u"…(333 chars)"_s},
        // Nothing secret: unchanged.
        {u"https://h/a?tokens=abc&design=x&signal=1&x-token=2"_s, u"https://h/a?tokens=abc&design=x&signal=1&x-token=2"_s},
        {u"the basic plan, bearer of news; tokenCount: 3; sid=abc"_s,
         u"the basic plan, bearer of news; tokenCount: 3; sid=abc"_s},
        {u"http://h:8080/p@x"_s, u"http://h:8080/p@x"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoHttpLogRedactor::redactText(c.in), c.out) << c.in.toStdString();
}

} // namespace
