#include "Core/ZantoDisplayText.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString s16(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(ZantoDisplayText, CutKeepsPairsAndEmotionCodesWhole)
{
    struct Case
    {
        QString text;
        qint64 len;
        QString expected;
    };
    const QString more = u"\u2026"_s;
    const Case cases[] = {
        {u"abc"_s, 3, u"abc"_s},
        {u"abcd"_s, 3, u"abc"_s + more},
        {s16(u"ab😀cd"), 3, u"ab"_s + more},         // not half an emoji
        {s16(u"ab😀cd"), 4, s16(u"ab😀") + more},
        {u"ab$12$cd"_s, 3, u"ab"_s + more},          // right after the opening "$"
        {u"ab$12$cd"_s, 4, u"ab"_s + more},          // among the digits
        {u"ab$12$cd"_s, 5, u"ab"_s + more},          // before the closing "$"
        {u"ab$12$cd"_s, 6, u"ab$12$"_s + more},      // the code whole
        {u"$5 and 7$"_s, 2, u"$5"_s + more},         // no code: cut as it falls
        {u"\n\n\n\n"_s, 2, u"\n\n"_s + more},
        {QString(), 3, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoDisplayText::cut(c.text, c.len), c.expected) << c.text.toStdString() << " " << c.len;

    // Megabytes of peer text come back as a row's worth.
    for (const QString &unit : {u"x"_s, u"$12$"_s, s16(u"😀"), u"\n"_s}) {
        const QString cut = ZantoDisplayText::cut(unit.repeated(1 << 20));
        EXPECT_LE(cut.size(), ZantoDisplayText::kLength + 1);
        EXPECT_GE(cut.size(), ZantoDisplayText::kLength - 4);
        EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
    }
}

TEST(ZantoDisplayText, NamesShowTheirCharactersInTypedOrder)
{
    struct Case
    {
        QString name;
        QString shown;
    };
    const Case cases[] = {
        {u"\u202Eabc"_s, u"abc"_s},                  // a right-to-left override
        {u"\u202Aa\u202Bb\u202Cc\u202Dd"_s, u"abcd"_s}, // embeddings and their end
        {u"\u2066x\u2067y\u2068z\u2069"_s, u"xyz"_s}, // isolates
        {u"\u05E9\u05DC\u05D5\u05DD 1"_s, u"\u05E9\u05DC\u05D5\u05DD 1"_s}, // right-to-left letters stay
        {u"a\u200Fb"_s, u"a\u200Fb"_s},              // a mark reorders nothing around it
        {u"李四"_s, u"李四"_s},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZantoDisplayText::name(c.name), c.shown) << c.name.toStdString();

    // Long names are cut like text, after the controls are gone.
    const QString cut = ZantoDisplayText::name(u"\u202E"_s + u"名"_s.repeated(10000));
    EXPECT_EQ(cut, u"名"_s.repeated(ZantoDisplayText::kLength) + u"\u2026"_s);
}
