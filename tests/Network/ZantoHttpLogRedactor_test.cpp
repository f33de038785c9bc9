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
        // The push device token is a string; a channel's id is a number and stays.
        {R"j({"channelid":"1234567890123","puserId":true})j", uR"j({"channelid":"***(13)","puserId":"***(4)"})j"_s},
        {R"j({"channelId":1234567890123,"puserId":"8a7b6c5d4e3f"})j",
         uR"j({"channelId":1234567890123,"puserId":"***(12)"})j"_s},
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
        // A secret word with anything before or after it is a secret key.
        {R"j({"userId":"qev1001","count":5,"tokens":"not-a-secret-key","link":"https://h/a?design=1&x-token=2"})j",
         uR"j({"count":5,"link":"https://h/a?design=1&x-token=***(1)","tokens":"…-key(16)","userId":"qev1001"})j"_s},
        {R"j({"client_secret":"cs_live_0123456789abcdef","X-Api-Key":7,"authInfo":{"k":"v"},"author":"Li"})j",
         uR"j({"X-Api-Key":"***(1)","authInfo":{"k":"***(1)"},"author":"Li","client_secret":"…cdef(24)"})j"_s},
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
        // Nothing secret but "tokenCount", a name holding a secret word.
        {u"the basic plan, bearer of news; tokenCount: 3; sid=abc"_s,
         u"the basic plan, bearer of news; tokenCount: ***(1); sid=abc"_s},
        {u"http://h:8080/p@x"_s, u"http://h:8080/p@x"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoHttpLogRedactor::redactText(c.in), c.out) << c.in.toStdString();
}

// Secrets by kind: every name that holds a secret word, wherever it stands
// (query, pair, header line, JSON, JSON escaped in a string, a map with
// single quotes), and plain text that only looks like one.
TEST(HttpLogRedactor, SecretsAreMaskedByKindAndPlainTextStaysWhole)
{
    struct Case
    {
        QString in;
        QString out;
    };
    const QList<Case> cases{
        // URL query parameters: any name holding a secret word.
        {u"https://h/cb?access_token=AbCdEf1234567890xyz&state=1"_s, u"https://h/cb?access_token=…0xyz(19)&state=1"_s},
        {u"https://h/t?grant=x&refresh_token=rt-0011223344556677"_s, u"https://h/t?grant=x&refresh_token=…6677(19)"_s},
        {u"https://h/v1/items?api_key=k123456&q=a"_s, u"https://h/v1/items?api_key=***(7)&q=a"_s},
        {u"https://h/v1?apiKey=K-9f8e7d6c5b4a"_s, u"https://h/v1?apiKey=***(14)"_s},
        {u"POST https://h/oauth?client_secret=cs_live_0123456789abcdef"_s, u"POST https://h/oauth?client_secret=…cdef(24)"_s},
        {u"https://h/img.png?signature=3a4b5c6d7e8f&w=10"_s, u"https://h/img.png?signature=***(12)&w=10"_s},
        {u"https://h/login?user=li&passwd=hunter22"_s, u"https://h/login?user=li&passwd=***(8)"_s},
        {u"https://h/login?pwd=abc"_s, u"https://h/login?pwd=***(3)"_s},
        {u"https://s3/h/o?X-Amz-Credential=AKIA1234%2F2026&sig=ZXCVBNMASDFGHJKL0"_s, u"https://s3/h/o?X-Amz-Credential=***(15)&sig=…JKL0(17)"_s},
        {u"https://h/p?sessionId=s%3Aabc123"_s, u"https://h/p?sessionId=***(10)"_s},
        {u"https://h/cas?ticket=ST-12345-abcdef"_s, u"https://h/cas?ticket=***(15)"_s},
        {u"https://h/api?sign=abc&t=1"_s, u"https://h/api?sign=***(3)&t=1"_s},
        {u"https://h/a?tokens=abc&design=x&signal=1&x-token=2"_s, u"https://h/a?tokens=***(3)&design=x&signal=1&x-token=***(1)"_s},
        {u"https://h/up?UPTOKEN=Up-0123456789abcdefgh"_s, u"https://h/up?UPTOKEN=…efgh(21)"_s},
        {u"https://h/cb?oauth_verifier=v123&authKey=a1b2c3"_s, u"https://h/cb?oauth_verifier=***(4)&authKey=***(6)"_s},
        // A session id under its short names.
        {u"https://h/p?sid=abc123def456&lang=zh"_s, u"https://h/p?sid=***(12)&lang=zh"_s},
        {u"GET /x?PHPSESSID=9f8e7d6c5b4a3f2e1d0c"_s, u"GET /x?PHPSESSID=…1d0c(20)"_s},
        // A typed password holds any character: to the next blank, or its
        // closing quote.
        {u"user=li password=p;a,s#s<w>'d! next=1"_s, u"user=li password=***(13) next=1"_s},
        {u"login: password=\"my secret, pass\" failed"_s, u"login: password=\"***(15)\" failed"_s},
        {u"https://h/login?pwd=a%26b;c#d&x=1"_s, u"https://h/login?pwd=***(9)&x=1"_s},
        // The password of an address may hold "@".
        {u"ftp://li:p@ss:w0rd@files.h/in"_s, u"ftp://li:***(9)@files.h/in"_s},
        // key=value and key: value pairs.
        {u"access_token: AbCdEf1234567890xyz, expires_in: 3600"_s, u"access_token: …0xyz(19), expires_in: 3600"_s},
        {u"Client-Secret = shh"_s, u"Client-Secret = ***(3)"_s},
        {u"PASSWD: letmein"_s, u"PASSWD: ***(7)"_s},
        {u"login failed for li, userPassword=hunter2"_s, u"login failed for li, userPassword=***(7)"_s},
        {u"sign: ABCDEF0123456789ABCDEF, size: 12"_s, u"sign: …CDEF(22), size: 12"_s},
        {u"session_ticket=\"abcdefghijklmnopqrstuvwx\""_s, u"session_ticket=\"…uvwx(24)\""_s},
        // Header lines.
        {u"X-Auth-Token: 9f8e7d6c5b4a3f2e1d0c"_s, u"X-Auth-Token: …1d0c(20)"_s},
        {u"X-Api-Key: key_live_abcdef\r\nAccept: */*"_s, u"X-Api-Key: ***(15)\r\nAccept: */*"_s},
        {u"Proxy-Authorization: Basic dXNlcjpwYXNz"_s, u"Proxy-Authorization: …YXNz(18)"_s},
        {u"Cookie: SESSION=0123456789abcdef; theme=dark"_s, u"Cookie: …dark(36)"_s},
        {u"x-csrf-token: 0a1b2c3d4e5f"_s, u"x-csrf-token: ***(12)"_s},
        // The same names as JSON keys, nested, and numbers.
        {u"{\"access_token\":\"AbCdEf1234567890xyz\",\"expires_in\":3600}"_s, u"{\"access_token\":\"…0xyz(19)\",\"expires_in\":3600}"_s},
        {u"{\"refresh_token\":\"rt-0011223344556677\"}"_s, u"{\"refresh_token\":\"…6677(19)\"}"_s},
        {u"{\"api_key\":\"k123456\",\"client_secret\":\"cs_live_0123456789abcdef\"}"_s, u"{\"api_key\":\"***(7)\",\"client_secret\":\"…cdef(24)\"}"_s},
        {u"{\"signature\":\"3a4b5c6d7e8f\",\"passwd\":\"hunter22\"}"_s, u"{\"signature\":\"***(12)\",\"passwd\":\"***(8)\"}"_s},
        {u"{\"X-Auth-Token\":\"9f8e7d6c5b4a3f2e1d0c\",\"x-api-key\":\"key_live_abcdef\"}"_s, u"{\"X-Auth-Token\":\"…1d0c(20)\",\"x-api-key\":\"***(15)\"}"_s},
        {u"{\"sessionTicket\":12345678,\"ok\":true}"_s, u"{\"sessionTicket\":\"***(8)\",\"ok\":true}"_s},
        {u"{\"data\":{\"authInfo\":{\"k\":\"v1\"},\"n\":2}}"_s, u"{\"data\":{\"authInfo\":\"***(10)\",\"n\":2}}"_s},
        {u"{\"sign\":\"abc\",\"ts\":1}"_s, u"{\"sign\":\"***(3)\",\"ts\":1}"_s},
        // JSON escaped inside a string.
        {u"{\"body\":\"{\\\"access_token\\\":\\\"AbCdEf1234567890xyz\\\"}\"}"_s, u"{\"body\":\"{\\\"access_token\\\":\\\"…0xyz(19)\\\"}\"}"_s},
        {u"payload={\\\"client_secret\\\":\\\"shh\\\",\\\"id\\\":7}"_s, u"payload={\\\"client_secret\\\":\\\"***(3)\\\",\\\"id\\\":7}"_s},
        {u"{\\\"sessionId\\\":123456}"_s, u"{\\\"sessionId\\\":\\\"***(6)\\\"}"_s},
        // Maps printed with single quotes.
        {u"{'token': 'AbCdEf1234567890xyz', 'user': 'li'}"_s, u"{'token': '…0xyz(19)', 'user': 'li'}"_s},
        {u"{'Password': 'hunter2'}"_s, u"{'Password': '***(7)'}"_s},
        {u"{'refresh_token': 998877665544}"_s, u"{'refresh_token': '***(12)'}"_s},
        // Credentials after their scheme.
        {u"login with Basic dXNlcjpwYXNz failed"_s, u"login with Basic ***(12) failed"_s},
        {u"retry: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig"_s, u"retry: Bearer ….sig(32)"_s},
        // The push binding's device token.
        {u"{\"userId\":\"qev1001\",\"channelId\":\"8a7b6c5d4e3f2a1b0c9d\",\"puserId\":\"8a7b6c5d4e3f\"}"_s, u"{\"userId\":\"qev1001\",\"channelId\":\"…0c9d(20)\",\"puserId\":\"***(12)\"}"_s},
        {u"bind?channelId=8a7b6c5d4e3f2a1b0c9d&puserId=8a7b6c5d4e3f"_s, u"bind?channelId=…0c9d(20)&puserId=***(12)"_s},
        // Keys written escaped: "\\u" in JSON (also in escaped JSON) and
        // percent-encoding, also of a whole address inside a value.
        {u"{\"\\u0074oken\":\"tok-0123456789abcdef\"}"_s, u"{\"\\u0074oken\":\"…cdef(20)\"}"_s},
        {u"{\"access\\u005Ftoken\":\"AbCdEf1234567890xyz\",\"n\":1}"_s, u"{\"access\\u005Ftoken\":\"…0xyz(19)\",\"n\":1}"_s},
        {u"{\\\"pass\\\\u0077ord\\\":\\\"hunter2\\\"}"_s, u"{\\\"pass\\\\u0077ord\\\":\\\"***(7)\\\"}"_s},
        {u"https://h/cb?access%5Ftoken=AbCdEf1234567890xyz&state=1"_s, u"https://h/cb?access%5Ftoken=…0xyz(19)&state=1"_s},
        {u"https://h/cb?Access%5fToken=AbCdEf1234567890xyz"_s, u"https://h/cb?Access%5fToken=…0xyz(19)"_s},
        {u"https://h/login?next=https%3A%2F%2Fapp%2Fcb%3Faccess_token%3DAbCdEf1234567890xyz%26state%3D1"_s,
         u"https://h/login?next=https%3A%2F%2Fapp%2Fcb%3Faccess_token%3D…0xyz(19)%26state%3D1"_s},
        // Bearer however it is joined to its token; a plain word after
        // "bearer" is prose.
        {u"retry with Bearer:AbCdEf1234567890xyz now"_s, u"retry with Bearer:…0xyz(19) now"_s},
        {u"retry with bearer=abcdefghijklmnopqrstuvwx"_s, u"retry with bearer=…uvwx(24)"_s},
        {u"https://h/x?h=Bearer%20AbCdEf1234567890xyz&y=2"_s, u"https://h/x?h=Bearer%20…0xyz(19)&y=2"_s},
        {u"header Bearer+AbCdEf1234567890xyz"_s, u"header Bearer+…0xyz(19)"_s},
        {u"{\"Bearer\":\"AbCdEf1234567890xyz\"}"_s, u"{\"Bearer\":\"…0xyz(19)\"}"_s},
        // Digest credentials and challenges: response, nonce, cnonce, opaque.
        {u"Digest username=\"li\", realm=\"zanto\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/api\", "
         "qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""_s,
         u"Digest username=\"li\", realm=\"zanto\", nonce=\"…c093(34)\", uri=\"/api\", "
         "qop=auth, nc=00000001, cnonce=\"***(8)\", response=\"…4ef1(32)\", "
         "opaque=\"…0e41(32)\""_s},
        {u"{\"hdr\":\"Digest username=\\\"li\\\", response=\\\"6629fae49393a05397450978507c4ef1\\\"\"}"_s,
         u"{\"hdr\":\"Digest username=\\\"li\\\", response=\\\"…4ef1(32)\\\"\"}"_s},
        {u"Digest response=6629fae49393a05397450978507c4ef1,nonce=abc"_s, u"Digest response=…4ef1(32),nonce=***(3)"_s},
        // Multipart fields by their name.
        {u"--XyZ\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ntok-0123456789abcdef\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\nContent-Type: text/plain\r\n\r\nhunter2\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello there\r\n--XyZ--"_s,
         u"--XyZ\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n…cdef(20)\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\nContent-Type: text/plain\r\n\r\n***(7)\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello there\r\n--XyZ--"_s},
        {u"{\"body\":\"--b\\r\\nContent-Disposition: form-data; name=\\\"upToken\\\"\\r\\n\\r\\nUp-0123456789abcdefgh\\r\\n--b--\"}"_s,
         u"{\"body\":\"--b\\r\\nContent-Disposition: form-data; name=\\\"upToken\\\"\\r\\n\\r\\n…efgh(21)\\r\\n--b--\"}"_s},
        // A PEM block's body, also escaped in JSON and cut short.
        {u"key loaded:\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcw\nggSjAgEAAoIBAQC7\n-----END PRIVATE KEY-----\n"_s,
         u"key loaded:\n-----BEGIN PRIVATE KEY-----\n…AQC7(53)\n-----END PRIVATE KEY-----\n"_s},
        {u"{\"pem\":\"-----BEGIN RSA PRIVATE KEY-----\\nMIIEpAIBAAKCAQEA0Z3VS5JJcds3xfn\\n-----END RSA PRIVATE KEY-----\"}"_s,
         u"{\"pem\":\"-----BEGIN RSA PRIVATE KEY-----\\n…3xfn(31)\\n-----END RSA PRIVATE KEY-----\"}"_s},
        {u"-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIIrYSSNQFaA2Hwf1duRSxKtLYX5C"_s,
         u"-----BEGIN EC PRIVATE KEY-----\n…YX5C(36)"_s},
        // JSON web tokens in prose and under any key, also cut short.
        {u"sso gave eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJxZXYxMDAxIn0.c2lnbmF0dXJlLXZhbHVl for li"_s,
         u"sso gave …bHVl(65) for li"_s},
        {u"{\"jwt\":\"eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJxZXYxMDAxIn0.c2lnbmF0dXJl\"}"_s, u"{\"jwt\":\"…dXJl(57)\"}"_s},
        {u"{\"data\":\"eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJxZXYxMDAxIn0\"}"_s, u"{\"data\":\"…xIn0(44)\"}"_s},
        // OAuth: the client assertion and the authorisation code.
        {u"grant_type=client_credentials&client_assertion=MIIBfakeassertion1234"_s,
         u"grant_type=client_credentials&client_assertion=…1234(21)"_s},
        {u"https://app/cb?code=SplxlOBeZQQYbYS6WxSbIA&state=xyz"_s, u"https://app/cb?code=…SbIA(22)&state=xyz"_s},
        {u"{\"code\":\"4/0AX4XfWh7Hq2kLmN\"}"_s, u"{\"code\":\"…kLmN(18)\"}"_s},
        // Plain text: words that only begin like a secret one stay whole.
        {u"the standard bearer position"_s, u"the standard bearer position"_s},
        {u"the bearer: of news"_s, u"the bearer: of news"_s},
        {u"{\"code\":0,\"msg\":\"ok\"}"_s, u"{\"code\":0,\"msg\":\"ok\"}"_s},
        {u"code=200&reason=ERR_TIMEOUT; {\"code\":\"5\"}"_s, u"code=200&reason=ERR_TIMEOUT; {\"code\":\"5\"}"_s},
        {u"Digest of the week: 3 items"_s, u"Digest of the week: 3 items"_s},
        {u"name=\"note\" is not secret; please use name=tokenizer"_s, u"name=\"note\" is not secret; please use name=tokenizer"_s},
        {u"q=hello%20world%26more"_s, u"q=hello%20world%26more"_s},
        {u"a basic question about the plan"_s, u"a basic question about the plan"_s},
        {u"Basic question: is it on?"_s, u"Basic question: is it on?"_s},
        {u"{\"channelId\":5}"_s, u"{\"channelId\":5}"_s},
        {u"channelId=5&page=2"_s, u"channelId=5&page=2"_s},
        {u"please sign: here"_s, u"please sign: here"_s},
        {u"design=1&signal=2&signer=li&sigma=3"_s, u"design=1&signal=2&signer=li&sigma=3"_s},
        {u"author: Li, authority=root"_s, u"author: Li, authority=root"_s},
        {u"assignment: done"_s, u"assignment: done"_s},
        {u"{\"userId\":\"qev1001\",\"count\":5}"_s, u"{\"userId\":\"qev1001\",\"count\":5}"_s},
        {u"the bearer of news"_s, u"the bearer of news"_s},
        {u"{\"msgText\":\"my token is gone\"}"_s, u"{\"msgText\":\"my token is gone\"}"_s},
        {u"signal: 3"_s, u"signal: 3"_s},
        {u"http://h:8080/p@x"_s, u"http://h:8080/p@x"_s},
        {u"{\"channelId\":1234567890123,\"name\":\"tokens\"}"_s, u"{\"channelId\":1234567890123,\"name\":\"tokens\"}"_s},
        {u"tokenizer is a word, not a key"_s, u"tokenizer is a word, not a key"_s},
        {u"{'channelId': 42}"_s, u"{'channelId': 42}"_s},
        {u"Basic plan: 8 users"_s, u"Basic plan: 8 users"_s},
        // Counts under a plural of a secret word; "side" and "sId" are no
        // session id.
        {u"https://h/a?tokens=3&max_tokens=100"_s, u"https://h/a?tokens=3&max_tokens=100"_s},
        {u"{\"tokens\":3,\"sessions\":\"12\"}"_s, u"{\"tokens\":3,\"sessions\":\"12\"}"_s},
        {u"side=left&sId=qev1001"_s, u"side=left&sId=qev1001"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoHttpLogRedactor::redactText(c.in).toStdString(), c.out.toStdString()) << c.in.toStdString();
}

} // namespace
