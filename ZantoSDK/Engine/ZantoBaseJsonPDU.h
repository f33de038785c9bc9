#pragma once

#include "Engine/ZantoBasePDU.h"

#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include <optional>

// Base of the units whose body is one JSON object: a signed 32-bit length,
// then that many bytes of compact UTF-8 JSON (length 0 and nothing else when
// the unit has no JSON).
class ZantoBaseJsonPDU : public ZantoBasePDU
{
public:
    ZantoBaseJsonPDU();

    bool encode(QByteArray &buffer) override;
    // False also for a negative length or one that runs past the unit.
    bool decode(const QByteArray &data) override;

    void setParamdict(const QJsonObject &dict);
    void setParamdict(const QVariantMap &dict);
    // The body as compact JSON text already made (parsed only if read back).
    void setParamJson(const QByteArray &json);
    // The body, parsed on first use: empty when the unit has no JSON,
    // nullopt when the JSON text is not an object.
    std::optional<QJsonObject> getParamDict();

    QByteArray jsonData() const { return m_jsonData; }

protected:
    // Typed reads of received JSON: wrong or missing types read as empty/0.
    QString textValue(const QString &key);
    qint64 integerValue(const QString &key);

private:
    QByteArray m_jsonData;
    std::optional<QJsonObject> m_jsonDict;
};
