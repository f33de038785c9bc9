#include "Network/internal/ZantoHttpLogRedactor.h"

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
// everything nested under a secret key are masked; other values stay.
TEST(HttpLogRedactor, SecretValuesAreMaskedWhateverTheirCaseTypeAndDepth)
{
    struct Case
    {
        const char *in;
        QString out;
    };
    const QList<Case> cases{
        {R"j({"Authorization":"Bearer abcdefghijklmnop"})j", uR"j({"Authorization":"Bear…mnop(23)"})j"_s},
        {R"j({"Token":"tok-0123456789abcdef"})j", uR"j({"Token":"tok-…cdef(20)"})j"_s},
        {R"j({"accessToken":"AT-1234567890-zyxw"})j", uR"j({"accessToken":"AT-1…zyxw(18)"})j"_s},
        {R"j({"SIGN":"ABCDEF0123456789"})j", uR"j({"SIGN":"ABCD…6789(16)"})j"_s},
        {R"j({"upToken":12345678901234})j", uR"j({"upToken":"1234…1234(14)"})j"_s},
        {R"j({"channelid":1234567890123,"puserId":true})j", uR"j({"channelid":"1234…0123(13)","puserId":"***(4)"})j"_s},
        {R"j({"data":{"uptoken":{"key":"inner-secret-value","n":9876543210987}}})j",
         uR"j({"data":{"uptoken":{"key":"inne…alue(18)","n":"9876…0987(13)"}}})j"_s},
        {R"j({"token":["first-secret-aaaa",["second-secret-bbb"],null]})j",
         uR"j({"token":["firs…aaaa(17)",["seco…-bbb(17)"],null]})j"_s},
        {R"j([{"ACCESSTOKEN":{"value":"nested-access-9999"}}])j", uR"j([{"ACCESSTOKEN":{"value":"nest…9999(18)"}}])j"_s},
        // The host's header values for the web pages, from the configuration answer.
        {R"j({"data":{"webviewHeadParams":{"X-Auth":"host-credential-0001","Cookie":"sid=abcdef123456789"}}})j",
         uR"j({"data":{"webviewHeadParams":{"Cookie":"sid=…6789(19)","X-Auth":"host…0001(20)"}}})j"_s},
        // Nothing secret: unchanged.
        {R"j({"userId":"qev1001","count":5,"tokens":"not-a-secret-key"})j",
         uR"j({"count":5,"tokens":"not-a-secret-key","userId":"qev1001"})j"_s},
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

// Text that does not parse: quoted values and numbers after a secret key in
// any case are masked, and form pairs too.
TEST(HttpLogRedactor, UnparseableTextIsMaskedWhateverTheKeysCase)
{
    struct Case
    {
        QString in;
        QString out;
    };
    const QList<Case> cases{
        {uR"j({"Token":"tok-0123456789abcdef","x":)j"_s, uR"j({"Token":"tok-…cdef(20)","x":)j"_s},
        {uR"j({"accessToken": 12345678901234,)j"_s, uR"j({"accessToken": "1234…1234(14)",)j"_s},
        {uR"j({"AUTHORIZATION":"Bearer abcdefghijklmnop)j"_s, uR"j({"AUTHORIZATION":"Bear…mnop(23))j"_s},
        {u"https://h/x?UpToken=abcdefghijklmnopq&a=1"_s, u"https://h/x?UpToken=abcd…nopq(17)&a=1"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoHttpLogRedactor::redactText(c.in), c.out) << c.in.toStdString();
}

} // namespace
