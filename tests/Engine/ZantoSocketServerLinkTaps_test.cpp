// Tapped links: the choice sheets, the mail and phone URLs built strictly,
// web links for http(s) only, and nothing without a screen layer.
#include "SessionTestSupport.h"

#include "Engine/ZantoEngineNotifications.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for the screen layer by recording each request. `canMail` decides what
// `presentMailComposer` reports.
class RecordingScreens : public ZantoLinkTapScreens
{
public:
    struct Sheet
    {
        QString title, action, cancel;
        // Called with the chosen button index; the tests pass 0 for the action and 1 for cancel.
        std::function<void(qint64)> done;
    };
    QList<Sheet> sheets;
    QList<QUrl> mails, phones, webPages;
    QList<QObject *> webControllers;
    QStringList alerts;
    bool canMail = true;

    void showActionSheet(const QString &title, const QString &actionTitle, const QString &cancelTitle,
                         std::function<void(qint64)> done) override
    {
        // The callback is stored rather than called, so each test decides when and how often a
        // choice is made.
        sheets.append({title, actionTitle, cancelTitle, std::move(done)});
    }
    bool presentMailComposer(QObject *, const QUrl &mailto) override
    {
        mails.append(mailto);
        // Returning false makes the tap fall back to the no-account alert.
        return canMail;
    }
    void showAlert(const QString &title, const QString &message, const QString &buttonTitle) override
    {
        // Title, message and button are joined with '|' so one string comparison checks all three.
        alerts.append(title + u'|' + message + u'|' + buttonTitle);
    }
    void openPhoneUrl(const QUrl &tel) override { phones.append(tel); }
    void pushWebPage(QObject *controller, const QUrl &url) override
    {
        webControllers.append(controller);
        webPages.append(url);
    }
};

} // namespace

class ZantoSocketServerLinkTapsTest : public SessionTestCase
{
protected:
    void SetUp() override
    {
        SessionTestCase::SetUp();
        screens = std::make_shared<RecordingScreens>();
        // The screens are installed before `registerNotification` adds the observer that reacts to
        // link taps.
        ZantoSessionUiHooks::setLinkTapScreens(screens);
        server->registerNotification();
    }

    static void tap(qint64 type, const QString &value, QObject *controller = nullptr)
    {
        // `linkType` selects the handling: 0 mail, 1 web, 2 phone. Any other value, such as 3, is
        // refused.
        QVariantMap info{{u"linkType"_s, type}, {u"linkValue"_s, value}};
        if (controller)
            info.insert(u"controller"_s, QVariant::fromValue(controller));
        // Assertions follow each tap directly, which relies on the post reaching the observer
        // before it returns.
        ZantoPlatform::NotificationCenter::defaultCenter().post(ZantoClickLinkNotificationName, info);
    }

    std::shared_ptr<RecordingScreens> screens;
};

TEST_F(ZantoSocketServerLinkTapsTest, MailAddressOffersASheetAndFallsBackToAnAlert)
{
    tap(0, u"li.si@example.com"_s);
    ASSERT_EQ(screens->sheets.size(), 1);
    EXPECT_EQ(screens->sheets[0].title, u"li.si@example.com\n可能是一个Email地址，你可以"_s);
    EXPECT_EQ(screens->sheets[0].action, u"发送邮件"_s);
    EXPECT_EQ(screens->sheets[0].cancel, u"取消"_s);

    // Cancel produces neither a mail composer nor an alert.
    screens->sheets[0].done(1); // 取消
    EXPECT_TRUE(screens->mails.isEmpty());
    EXPECT_TRUE(screens->alerts.isEmpty());

    screens->sheets[0].done(0);
    ASSERT_EQ(screens->mails.size(), 1);
    EXPECT_EQ(screens->mails[0].toString(), u"mailto:li.si@example.com"_s);
    EXPECT_TRUE(screens->alerts.isEmpty());

    screens->canMail = false;
    screens->sheets[0].done(0);
    ASSERT_EQ(screens->alerts.size(), 1);
    // The alert is raised when the composer reports false.
    EXPECT_EQ(screens->alerts[0], u"无邮件账户|请设置邮件账户来发送电子邮件|好的"_s);
}

TEST_F(ZantoSocketServerLinkTapsTest, PhoneNumberCallsWithDigitsOnly)
{
    // Spaces, parentheses and hyphens are dropped from the dialled URL, while the leading '+' is
    // kept.
    tap(2, u"+86 (010) 1234-5678"_s);
    ASSERT_EQ(screens->sheets.size(), 1);
    EXPECT_EQ(screens->sheets[0].title, u"+86 (010) 1234-5678\n可能是一个电话号码，你可以"_s);
    EXPECT_EQ(screens->sheets[0].action, u"呼叫"_s);
    screens->sheets[0].done(0);
    // Each call of the sheet's callback dials again; nothing marks the sheet as used.
    screens->sheets[0].done(0); // twice: called twice
    ASSERT_EQ(screens->phones.size(), 2);
    EXPECT_EQ(screens->phones[0].toString(), u"tel:+8601012345678"_s);
}

// What a message highlights opens as it is: digits of other scripts dial,
// a look-alike host opens as the host it is, a path keeps its brackets.
TEST_F(ZantoSocketServerLinkTapsTest, HighlightedLinksOpenAsTheyAreShown)
{
    // Arabic-Indic digits and, on the next line, fullwidth digits dial as their ASCII digits.
    tap(2, u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667"_s);
    tap(2, u"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18"_s);
    tap(2, u"+86 138-0013-8000"_s);
    ASSERT_EQ(screens->sheets.size(), 3);
    for (const auto &sheet : std::as_const(screens->sheets))
        sheet.done(0);
    ASSERT_EQ(screens->phones.size(), 3);
    EXPECT_EQ(screens->phones[0].toString(), u"tel:01234567"_s);
    EXPECT_EQ(screens->phones[1].toString(), u"tel:12345678"_s);
    EXPECT_EQ(screens->phones[2].toString(), u"tel:+8613800138000"_s);

    // The first letter is Cyrillic. With or without a scheme, the host is kept and shows in
    // punycode form.
    tap(1, u"http://\u0430pple.com/"_s);
    tap(1, u"\u0430pple.com"_s);
    tap(1, u"https://en.wikipedia.org/wiki/Foo_(bar)_baz"_s);
    ASSERT_EQ(screens->webPages.size(), 3);
    EXPECT_EQ(screens->webPages[0].host(QUrl::EncodeUnicode), u"xn--pple-43d.com"_s);
    EXPECT_EQ(screens->webPages[1].host(QUrl::EncodeUnicode), u"xn--pple-43d.com"_s);
    // Parentheses inside the path survive unchanged.
    EXPECT_EQ(screens->webPages[2].path(), u"/wiki/Foo_(bar)_baz"_s);
}

TEST_F(ZantoSocketServerLinkTapsTest, WebLinksOpenOnTheNamedOrTopmostScreen)
{
    QObject controller;
    // A controller given with the tap is passed through; without one, the page gets a null
    // controller.
    tap(1, u"https://example.com/a?b=1"_s, &controller);
    tap(1, u"www.example.com"_s);
    // Addresses written without a scheme, as message texts have them.
    tap(1, u"example.org/doc"_s);
    tap(1, u"example.org:8080/x?y=1"_s);
    ASSERT_EQ(screens->webPages.size(), 4);
    EXPECT_EQ(screens->webPages[0].toString(), u"https://example.com/a?b=1"_s);
    EXPECT_EQ(screens->webControllers[0], &controller);
    EXPECT_EQ(screens->webPages[1].toString(), u"http://www.example.com"_s);
    EXPECT_EQ(screens->webControllers[1], nullptr);
    EXPECT_EQ(screens->webPages[2].toString(), u"http://example.org/doc"_s);
    EXPECT_EQ(screens->webPages[3].toString(), u"http://example.org:8080/x?y=1"_s);
}

TEST_F(ZantoSocketServerLinkTapsTest, UnsafeOrForeignLinksAreDropped)
{
    // Refused are mail addresses with a query, a space or an encoded line break; phone values with
    // a ';' or only two digits; any scheme other than http or https; and link type 3. None produce
    // a sheet or a page.
    const QList<QPair<qint64, QString>> refused{
        {0, u"a@b.c?attach=/etc/passwd"_s},
        {0, u"a b@example.com"_s},
        {0, u"a%0a@example.com"_s},
        {2, u"123;rm -rf"_s},
        {2, u"12"_s},
        {1, u"javascript:alert(1)"_s},
        {1, u"data:text/html,x"_s},
        {1, u"file:///etc/passwd"_s},
        {1, u"ftp://example.com/x"_s},
        {3, u"custom"_s},
    };
    for (const auto &[type, value] : refused)
        tap(type, value);
    EXPECT_TRUE(screens->sheets.isEmpty());
    EXPECT_TRUE(screens->webPages.isEmpty());
}

TEST_F(ZantoSocketServerLinkTapsTest, NothingHappensWithoutScreensOrAfterTheConnectionEnded)
{
    // With no screen layer, the tap is ignored.
    ZantoSessionUiHooks::setLinkTapScreens(nullptr);
    tap(1, u"https://example.com"_s);
    ZantoSessionUiHooks::setLinkTapScreens(screens);
    // Reinstalling the screens does not help once the connection has ended, because the tap
    // observer is gone.
    server->disconnectTesvo(); // removes the observers
    tap(1, u"https://example.com"_s);
    EXPECT_TRUE(screens->webPages.isEmpty());
}
