// What a message highlights as a web address is exactly what a tap on it
// opens, or it is not highlighted: the rich text's links, tapped, go through
// the session's link handler and the router to the web screen they open.
#include "ChatListTestSupport.h"

#include "Widgets/ZantoRichData.h"

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

// Only being created matters; the creator records the URL before returning it.
class OpenedPage : public ViewController
{
};

class ZantoLinkTapsTest : public ChatListTestCase
{
protected:
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        // Swaps the web page creator for one that records each requested url, in order, so a tap's
        // result can be read without a real web screen.
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, [this](const QVariantMap &properties) {
            opened.append(properties.value(u"url"_s).toString());
            return ViewController::make<OpenedPage>().release();
        });
        // Paired with unRegisterNotification in TearDown.
        ZantoSocketServer::sharedSocketServer()->registerNotification();
    }

    void TearDown() override
    {
        ZantoSocketServer::sharedSocketServer()->unRegisterNotification();
        // TearDown undoes SetUp in reverse order. An empty creator is left behind, so later tests
        // do not record into this fixture's list.
        ZantoPageRouter::setScreenCreator(ZantoPageRouter::Screen::WebPage, {});
        ChatListTestCase::TearDown();
    }

    // Filled by the creator above and cleared at the start of each case.
    QStringList opened;
};

} // namespace

TEST_F(ZantoLinkTapsTest, WhatIsHighlightedIsExactlyWhatATapOpens)
{
    struct Case
    {
        const char *name;
        QString text;
        QString highlighted; // empty: nothing is
        // Empty when no tap may open anything.
        QString opens;
    };
    // Each case expects at most one highlighted address, which the list comparisons below rely on.
    const QList<Case> cases{
        {"an address with its scheme", u"看 https://example.com/a?b=1 吧"_s, u"https://example.com/a?b=1"_s,
         u"https://example.com/a?b=1"_s},
        {"an address without one", u"去www.example.com/x看"_s, u"www.example.com/x"_s, u"http://www.example.com/x"_s},
        {"a right-to-left override shows another address", u"打开 http://\u202E4592:2.0.0.721/abc 看看"_s, {}, {}},
        {"a right-to-left isolate", u"\u2067www.example.com/x\u2069"_s, {}, {}},
        {"an override ends with its paragraph", u"\u202Eabc\nwww.example.com"_s, u"www.example.com"_s,
         u"http://www.example.com"_s},
        {"a zero-width space inside the host", u"http://exam\u200Bple.com/x"_s, {}, {}},
        {"a zero-width space, no scheme", u"exam\u200Bple.com"_s, {}, {}},
        {"a direction mark after it", u"www.example.com\u200F/x"_s, {}, {}},
        {"a websocket address", u"ws://example.com/chat"_s, {}, {}},
        {"a file share", u"smb://files.example.com/share"_s, {}, {}},
        {"a backslash share path", u"\\\\files.example.com\\share"_s, {}, {}},
        {"an ftp address", u"ftp://example.com/file.txt"_s, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        ZantoRichData data;
        data.setBoundsSize(QSizeF(300, 10000));
        data.layoutWithText(c.text);
        const ZantoAttributedText &shown = data.resultAttributedText();
        QStringList highlighted;
        for (int pos = 0; pos < shown.length();) {
            const auto [start, length] = shown.highlightRangeAt(pos);
            if (start < 0) {
                ++pos;
                continue;
            }
            highlighted.append(shown.string().mid(start, length));
            // The user taps it.
            shown.highlight(shown.highlightIdAt(start))->tapAction(shown.string(), start, length);
            pos = start + length;
        }
        // An empty expectation means no highlight and no opened page at all.
        EXPECT_EQ(highlighted, c.highlighted.isEmpty() ? QStringList() : QStringList{c.highlighted});
        EXPECT_EQ(opened, c.opens.isEmpty() ? QStringList() : QStringList{c.opens});
        // Whatever is highlighted opens as it reads (with "http://" when it has no scheme).
        for (qsizetype i = 0; i < highlighted.size() && i < opened.size(); ++i) {
            const QString reads = highlighted[i].contains(u"://"_s) ? highlighted[i] : u"http://"_s + highlighted[i];
            EXPECT_EQ(QUrl(opened[i]).toString(QUrl::FullyEncoded), QUrl(reads).toString(QUrl::FullyEncoded));
        }
    }
}
