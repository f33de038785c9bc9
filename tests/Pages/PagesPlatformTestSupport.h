#pragma once

// The profile and history tests: the list fixture (store of "qev1001", host
// window and navigation) with a local platform of their own whose seed adds
// address books and server history to the default seed.

#include "ChatList/ChatListTestSupport.h"

#include "Widgets/ZantoProgressHUD.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

class PagesPlatformTestCase : public ChatListTestCase
{
protected:
    // Starts the suite's platform with the default seed plus `extra` keys.
    static void startPlatform(const QJsonObject &extra)
    {
        QFile base(QStringLiteral(ZANTO_SOURCE_DIR "/tools/localplatform/seed.json"));
        ASSERT_TRUE(base.open(QIODevice::ReadOnly));
        QJsonObject seed = QJsonDocument::fromJson(base.readAll()).object();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            seed.insert(it.key(), it.value());
        seedDir = new QTemporaryDir;
        const QString path = seedDir->filePath(QStringLiteral("seed.json"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(seed).toJson());
        out.close();
        server = new LocalPlatform;
        server->setSeedFile(path);
        ASSERT_TRUE(server->start());
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        delete seedDir;
        seedDir = nullptr;
    }

    void SetUp() override
    {
        ChatListTestCase::SetUp();
        m_openApi.qevOpenAPIDomain = server->httpBase();
        ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([this] { return &m_openApi; });
        post(QStringLiteral("/test/clearRequests"), {});
        post(QStringLiteral("/test/clearCanned"), {});
    }

    static QByteArray post(const QString &path, const QJsonObject &body)
    {
        static QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(server->httpBase() + path)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson());
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    // The JSON bodies the platform received on `path`, oldest first.
    static QList<QJsonObject> bodies(const QString &path)
    {
        static QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server->httpBase() + QStringLiteral("/test/requests?path=") + path)));
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        QList<QJsonObject> out;
        for (const QJsonValue &entry : QJsonDocument::fromJson(reply->readAll()).array())
            out.append(QJsonDocument::fromJson(entry.toObject().value(QStringLiteral("body")).toString().toUtf8()).object());
        reply->deleteLater();
        return out;
    }

    // The next answer on `path` is a refusal with `message`.
    static void refuseNext(const QString &path, const QString &message)
    {
        const QJsonObject answer{{QStringLiteral("success"), 0}, {QStringLiteral("message"), message}};
        post(QStringLiteral("/test/setReply"),
             {{QStringLiteral("path"), path},
              {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}});
    }

    // Texts of the toasts showing on the host window.
    QStringList shownToasts() const
    {
        QStringList texts;
        const QList<ZantoProgressHUD *> huds = ZantoProgressHUD::allHUDsForView(window.get());
        for (ZantoProgressHUD *hud : huds)
            texts.append(hud->detailsLabelText());
        return texts;
    }

    static inline LocalPlatform *server = nullptr;
    static inline QTemporaryDir *seedDir = nullptr;

private:
    ZantoParamConfig m_openApi;
};
