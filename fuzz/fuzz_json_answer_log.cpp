// The JSON answer handling with the log redactor: an answer carrying a
// secret under one of the keys the log masks ("sign", "token", "upToken",
// "channelId", "puserId") is parsed as the request core parses it (strict
// parse, one repair) and logged as it logs it: the text of an answer that
// does not parse, the redacted value of one that does. The secret must never
// appear whole in a log line.
//
// The input: byte 0 picks the key, the rest is split at the first 0x00 into
// a prefix and a suffix around  "<key>" : "<secret>"  (the secret's span is
// never touched, whatever the two halves hold).

#include "FuzzLogCapture.h"

#include "Network/ZantoHttpLogRedactor.h"
#include "Network/internal/ZantoJsonReplySerializer.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

const QString kSecret = QStringLiteral("Zs3cr3tT0k3nV4lu3Qx9Lm");

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Whether the parsed answer holds the secret as the value of a masked key
// (a prefix can turn the planted key into part of another key's name, and
// then the value is no secret any more).
bool holdsSecret(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (ZantoHttpLogRedactor::isSecretKey(it.key()) && it.value().toString() == kSecret)
                return true;
            if (holdsSecret(it.value()))
                return true;
        }
    } else if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            if (holdsSecret(v))
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const keys[] = {"sign", "token", "upToken", "channelId", "puserId"};
    const QString key = QString::fromLatin1(keys[data[0] % 5]);
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype cut = rest.indexOf('\0');
    const QString prefix = QString::fromUtf8(cut < 0 ? rest : rest.left(cut));
    const QString suffix = cut < 0 ? QString() : QString::fromUtf8(rest.mid(cut + 1));
    if (prefix.contains(kSecret.left(6)) || suffix.contains(kSecret.left(6)))
        return 0;
    const QString spacing = (data[0] & 0x08) ? QStringLiteral(" ") : QString();
    const QString text = prefix + u'"' + key + u'"' + spacing + u':' + spacing + u'"' + kSecret + u'"' + suffix;

    FuzzLogCapture::lines().clear();
    const ZantoJsonReplySerializer::Result parsed = ZantoJsonReplySerializer::parseText(text);
    // What the request core writes for an answer that parsed.
    if (!parsed.error.isError() && !parsed.value.isUndefined()) {
        const QString line = ZantoHttpLogRedactor::describe(ZantoHttpLogRedactor::redactJson(parsed.value));
        if (holdsSecret(parsed.value))
            check(!line.contains(kSecret));
    } else {
        for (const QString &line : FuzzLogCapture::lines())
            check(!line.contains(kSecret));
    }
    // The redactor on the text itself, as the failure line uses it.
    check(!ZantoHttpLogRedactor::redactText(text).contains(kSecret));
    return 0;
}
