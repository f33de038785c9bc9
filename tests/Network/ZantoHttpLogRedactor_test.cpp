#include "Network/internal/ZantoHttpLogRedactor.h"

#include <QtCore/QJsonDocument>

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
        {R"({"Authorization":"Bearer abcdefghijklmnop"})", uR"({"Authorization":"Bear…mnop(23)"})"_s},
        {R"({"Token":"tok-0123456789abcdef"})", uR"({"Token":"tok-…cdef(20)"})"_s},
        {R"({"accessToken":"AT-1234567890-zyxw"})", uR"({"accessToken":"AT-1…zyxw(18)"})"_s},
        {R"({"SIGN":"ABCDEF0123456789"})", uR"({"SIGN":"ABCD…6789(16)"})"_s},
        {R"({"upToken":12345678901234})", uR"({"upToken":"1234…1234(14)"})"_s},
        {R"({"channelid":1234567890123,"puserId":true})", uR"({"channelid":"1234…0123(13)","puserId":"***(4)"})"_s},
        {R"({"data":{"uptoken":{"key":"inner-secret-value","n":9876543210987}}})",
         uR"({"data":{"uptoken":{"key":"inne…alue(18)","n":"9876…0987(13)"}}})"_s},
        {R"({"token":["first-secret-aaaa",["second-secret-bbb"],null]})",
         uR"({"token":["firs…aaaa(17)",["seco…-bbb(17)"],null]})"_s},
        {R"([{"ACCESSTOKEN":{"value":"nested-access-9999"}}])", uR"([{"ACCESSTOKEN":{"value":"nest…9999(18)"}}])"_s},
        // The host's header values for the web pages, from the configuration answer.
        {R"({"data":{"webviewHeadParams":{"X-Auth":"host-credential-0001","Cookie":"sid=abcdef123456789"}}})",
         uR"({"data":{"webviewHeadParams":{"Cookie":"sid=…6789(19)","X-Auth":"host…0001(20)"}}})"_s},
        // Nothing secret: unchanged.
        {R"({"userId":"qev1001","count":5,"tokens":"not-a-secret-key"})",
         uR"({"count":5,"tokens":"not-a-secret-key","userId":"qev1001"})"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZantoHttpLogRedactor::describe(ZantoHttpLogRedactor::redactJson(parsed(c.in))), c.out) << c.in;
        // The same answer as a dictionary (request parameters, merged results).
        const QJsonValue v = parsed(c.in);
        if (v.isObject())
            EXPECT_EQ(ZantoHttpLogRedactor::describe(ZantoHttpLogRedactor::redactMap(v.toObject().toVariantMap())),
                      c.out)
                << c.in;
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
        {uR"({"Token":"tok-0123456789abcdef","x":)"_s, uR"({"Token":"tok-…cdef(20)","x":)"_s},
        {uR"({"accessToken": 12345678901234,)"_s, uR"({"accessToken": "1234…1234(14)",)"_s},
        {uR"({"AUTHORIZATION":"Bearer abcdefghijklmnop)"_s, uR"({"AUTHORIZATION":"Bear…mnop(23))"_s},
        {u"https://h/x?UpToken=abcdefghijklmnopq&a=1"_s, u"https://h/x?UpToken=abcd…nopq(17)&a=1"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoHttpLogRedactor::redactText(c.in), c.out) << c.in.toStdString();
}

} // namespace
