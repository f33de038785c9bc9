/*
 * Tests the emoticon table and its two text conversions: replaceFaceMsg turns each table code such
 * as $12$ into its bracketed name, and replaceFaceName turns each bracketed table name back into
 * its code. The table has 154 rows in keyboard order, held in three parallel lists of names, codes
 * and item maps, and each item's image is bq plus the code's number. Two names sit on two rows
 * each, so encoding such a name gives its later row, and a round trip from the earlier code does
 * not return that code. Further tests cover number extraction from a code and the listing of regex
 * captures.
 */
#include "Engine/ZantoFaceUtil.h"

#include "support/TestSupport.h"

#include <QtCore/QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each test builds its own ZantoFaceUtil as a fixture member.
class ZantoFaceUtilTest : public ZantoTestCase
{
protected:
    ZantoFaceUtil face;
};

// One input and the text it must convert to, used by both the decode and the encode tables.
struct Conversion
{
    QString input;
    QString expected;
};

TEST_F(ZantoFaceUtilTest, SharedInstanceIsBuiltOnce)
{
    ZantoFaceUtil *shared = ZantoFaceUtil::sharedFaceUtil();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, ZantoFaceUtil::sharedFaceUtil());
    // The shared instance holds the same table: code 0 decodes to the first row's name.
    EXPECT_EQ(shared->replaceFaceMsg(u"$0$"_s), u"[呲牙]"_s);
}

TEST_F(ZantoFaceUtilTest, TableHoldsEveryCodeOnceInKeyboardOrder)
{
    const QStringList &names = face.faceNameList();
    const QStringList &codes = face.faceMsgList();
    const QList<QVariantMap> &items = face.getFaceIconList();
    ASSERT_EQ(names.size(), 154);
    ASSERT_EQ(codes.size(), 154);
    ASSERT_EQ(items.size(), 154);

    QSet<QString> seenCodes;
    for (qsizetype row = 0; row < codes.size(); ++row) {
        seenCodes.insert(codes.at(row));
        // The row is passed as the fallback index, and the number taken from the code must print
        // back as that very code.
        const qint64 number = ZantoFaceUtil::getFaceFileName(codes.at(row), row);
        EXPECT_EQ(codes.at(row), u"$%1$"_s.arg(number));
        EXPECT_EQ(items.at(row).value(u"faceName"_s).toString(), names.at(row));
        EXPECT_EQ(items.at(row).value(u"faceMsg"_s).toString(), codes.at(row));
        EXPECT_EQ(items.at(row).value(u"faceIcon"_s).toString(), u"bq%1.png"_s.arg(number));
        EXPECT_EQ(face.getFaceIconByFaceMsg(codes.at(row)), u"bq%1.png"_s.arg(number));
    }
    // Codes 0 to 153 all occur, and with 154 rows each code is on exactly one row.
    for (int code = 0; code <= 153; ++code)
        EXPECT_TRUE(seenCodes.contains(u"$%1$"_s.arg(code))) << code;

    // Only [西瓜] and [蛋糕] occur twice; both rows stay on the keyboard.
    QSet<QString> uniqueNames(names.cbegin(), names.cend());
    // 154 rows but 152 distinct names, because two names take two rows each.
    EXPECT_EQ(uniqueNames.size(), 152);
    EXPECT_EQ(names.count(u"[西瓜]"_s), 2);
    EXPECT_EQ(names.count(u"[蛋糕]"_s), 2);
}

TEST_F(ZantoFaceUtilTest, RowsStartAndEndEachRunOfCodes)
{
    // {row, code, name}: the first and last row of every run of codes.
    struct Row
    {
        int row;
        QString code;
        QString name;
    };
    // Codes come in blocks: rows 14 to 70 carry codes 94 to 150, and rows 89 to 153 carry codes 29
    // to 93, so row 132 holds $72$, the second [西瓜], and row 134 holds $74$, the second [蛋糕].
    const Row rows[] = {
        {0, u"$0$"_s, u"[呲牙]"_s},     {13, u"$13$"_s, u"[猪]"_s},
        {14, u"$94$"_s, u"[撇嘴]"_s},   {56, u"$136$"_s, u"[西瓜]"_s},
        {63, u"$143$"_s, u"[蛋糕]"_s},  {70, u"$150$"_s, u"[拥抱]"_s},
        {71, u"$14$"_s, u"[玫瑰]"_s},   {72, u"$24$"_s, u"[凋谢]"_s},
        {73, u"$25$"_s, u"[瓢虫]"_s},   {74, u"$15$"_s, u"[便便]"_s},
        {82, u"$23$"_s, u"[抱拳]"_s},   {83, u"$26$"_s, u"[勾引]"_s},
        {85, u"$28$"_s, u"[爱你]"_s},   {86, u"$151$"_s, u"[拳头]"_s},
        {88, u"$153$"_s, u"[NO]"_s},    {89, u"$29$"_s, u"[咖啡]"_s},
        {94, u"$34$"_s, u"[笑cry]"_s},  {132, u"$72$"_s, u"[西瓜]"_s},
        {134, u"$74$"_s, u"[蛋糕]"_s},  {148, u"$88$"_s, u"[blingbling]"_s},
        {153, u"$93$"_s, u"[粑粑]"_s},
    };
    for (const Row &expected : rows) {
        EXPECT_EQ(face.faceMsgList().at(expected.row), expected.code) << expected.row;
        EXPECT_EQ(face.faceNameList().at(expected.row), expected.name) << expected.row;
    }
}

TEST_F(ZantoFaceUtilTest, DecodesTableCodesAndLeavesEverythingElse)
{
    // Only a code written exactly as in the table decodes: $154$, $-1$, $007$, $00$, full-width
    // digits and overlong numbers stay as written. Matching runs left to right and uses up the
    // closing $, so in "$1$2$" the middle $ ends $1$ and cannot open $2$.
    const Conversion cases[] = {
        {u"$0$"_s, u"[呲牙]"_s},
        {u"$153$"_s, u"[NO]"_s},
        {u"$93$"_s, u"[粑粑]"_s},
        {u"$154$"_s, u"$154$"_s},
        {u"$-1$"_s, u"$-1$"_s},
        {u"$$"_s, u"$$"_s},
        {u"$12"_s, u"$12"_s},
        {u"12$"_s, u"12$"_s},
        {u"$1a$"_s, u"$1a$"_s},
        {u"$007$"_s, u"$007$"_s},
        {u"$00$"_s, u"$00$"_s},
        {u"$ 1$"_s, u"$ 1$"_s},
        {u"$１$"_s, u"$１$"_s}, // full-width digit
        {u"$99999999999999999999$"_s, u"$99999999999999999999$"_s},
        {u""_s, u""_s},
        {u"没有表情"_s, u"没有表情"_s},
        // several in a row, and a duplicate name reached from both codes
        {u"$0$$153$$1$"_s, u"[呲牙][NO][调皮]"_s},
        {u"$136$ $72$ $143$ $74$"_s, u"[西瓜] [西瓜] [蛋糕] [蛋糕]"_s},
        {u"$12$$12$$12$"_s, u"[微笑][微笑][微笑]"_s},
        // inside Chinese text, next to codes that are not in the table
        {u"你好$12$世界$154$再见$4$！"_s, u"你好[微笑]世界$154$再见[再见]！"_s},
        {u"价格$5$元"_s, u"价格[大哭]元"_s},
        // a "$" shared by two codes belongs to the first one only
        {u"$1$2$"_s, u"[调皮]2$"_s},
        {u"$$1$"_s, u"$[调皮]"_s},
        {u"$2$ $1$2$"_s, u"[流汗] [调皮]2$"_s},
        // names already in the text stay as they are
        {u"[呲牙]$0$"_s, u"[呲牙][呲牙]"_s},
    };
    for (const Conversion &c : cases)
        EXPECT_EQ(face.replaceFaceMsg(c.input), c.expected) << c.input.toStdString();

    // A null input gives a null result, but an empty input gives an empty, non-null string.
    EXPECT_TRUE(face.replaceFaceMsg(QString()).isNull());
    EXPECT_FALSE(face.replaceFaceMsg(u""_s).isNull());
}

TEST_F(ZantoFaceUtilTest, EncodesTableNamesAndLeavesEverythingElse)
{
    // Only a bracketed run of word characters that is also a table name encodes. "[ok]" fits the
    // pattern but misses the case-sensitive table, and in "[[呲牙]]" only the inner pair matches.
    const Conversion cases[] = {
        {u"[呲牙]"_s, u"$0$"_s},
        {u"[NO]"_s, u"$153$"_s},
        {u"[OK]"_s, u"$27$"_s},
        {u"[笑cry]"_s, u"$34$"_s},
        {u"[blingbling]"_s, u"$88$"_s},
        // a repeated name encodes to its later row
        {u"[西瓜]"_s, u"$72$"_s},
        {u"[蛋糕]"_s, u"$74$"_s},
        // the pattern ignores case, the table does not
        {u"[ok]"_s, u"[ok]"_s},
        {u"[foo]"_s, u"[foo]"_s},
        {u"[不存在]"_s, u"[不存在]"_s},
        {u"[]"_s, u"[]"_s},
        {u"[呲牙"_s, u"[呲牙"_s},
        {u"呲牙]"_s, u"呲牙]"_s},
        {u"[呲 牙]"_s, u"[呲 牙]"_s},
        {u"[[呲牙]]"_s, u"[$0$]"_s},
        {u""_s, u""_s},
        {u"[微笑][微笑][微笑]"_s, u"$12$$12$$12$"_s},
        {u"你好[微笑]，[不存在]再见[再见]！"_s, u"你好$12$，[不存在]再见$4$！"_s},
        // codes already in the text stay as they are
        {u"$0$[呲牙]"_s, u"$0$$0$"_s},
    };
    for (const Conversion &c : cases)
        EXPECT_EQ(face.replaceFaceName(c.input), c.expected) << c.input.toStdString();

    EXPECT_TRUE(face.replaceFaceName(QString()).isNull());
}

TEST_F(ZantoFaceUtilTest, RoundTripsKeepTextAndCodes)
{
    // Every name survives encode then decode, alone and inside text.
    QString text = u"开头"_s;
    // Each name alone, and then all names joined in one text with a filler character, must come
    // back unchanged after encoding and decoding.
    for (const QString &name : face.faceNameList()) {
        EXPECT_EQ(face.replaceFaceMsg(face.replaceFaceName(name)), name);
        text += name + u"字"_s;
    }
    EXPECT_EQ(face.replaceFaceMsg(face.replaceFaceName(text)), text);

    // Every code survives decode then encode, except the earlier rows of the
    // two repeated names, which come back as the later rows' codes.
    for (const QString &code : face.faceMsgList()) {
        // $136$ and $143$ decode to the repeated names, which encode to the later rows' codes $72$
        // and $74$.
        QString expected = code;
        if (code == u"$136$"_s)
            expected = u"$72$"_s;
        else if (code == u"$143$"_s)
            expected = u"$74$"_s;
        EXPECT_EQ(face.replaceFaceName(face.replaceFaceMsg(code)), expected) << code.toStdString();
    }
    const QString codes = u"你好$0$世界$153$和$154$"_s;
    // $154$ is in neither direction's table, so it passes through both unchanged.
    EXPECT_EQ(face.replaceFaceName(face.replaceFaceMsg(codes)), codes);
}

TEST_F(ZantoFaceUtilTest, LooksUpNamesCodesAndImages)
{
    EXPECT_EQ(face.getFaceMsgByName(u"[微笑]"_s), u"$12$"_s);
    EXPECT_EQ(face.getFaceMsgByName(u"[西瓜]"_s), u"$72$"_s);
    // A name missing from the table, or a null name, gives a null code.
    EXPECT_TRUE(face.getFaceMsgByName(u"[foo]"_s).isNull());
    EXPECT_TRUE(face.getFaceMsgByName(QString()).isNull());
    // The earlier row of a repeated name still has its own image, named after its own code.
    EXPECT_EQ(face.getFaceIconByFaceMsg(u"$136$"_s), u"bq136.png"_s);
    EXPECT_TRUE(face.getFaceIconByFaceMsg(u"$154$"_s).isNull());
    // a code is no name and a name is no code
    EXPECT_TRUE(face.getFaceMsgByName(u"$0$"_s).isNull());
    EXPECT_TRUE(face.getFaceIconByFaceMsg(u"[呲牙]"_s).isNull());

    struct Number
    {
        QString code;
        qint64 index;
        qint64 expected;
    };
    // From these cases: "$1a$" gives 1, "$$$153" gives 153, "$-5$" keeps its sign, text with no
    // number gives 0, and only a null code returns the index passed in.
    const Number numbers[] = {
        {u"$12$"_s, 3, 12}, {u"$0$"_s, 3, 0},   {QString(), 7, 7},
        {u"$1a$"_s, 3, 1},  {u"abc"_s, 3, 0},   {u""_s, 3, 0},
        {u"$-5$"_s, 3, -5}, {u"$$$153"_s, 3, 153},
    };
    for (const Number &n : numbers)
        EXPECT_EQ(ZantoFaceUtil::getFaceFileName(n.code, n.index), n.expected) << n.code.toStdString();
}

TEST_F(ZantoFaceUtilTest, CaptureComponentsListEveryGroupOfEveryMatch)
{
    struct Capture
    {
        QString text;
        QString pattern;
        QStringList expected;
    };
    // Each match adds the whole match and then each group in order. A group that took no part adds
    // an empty string, and matching ignores case, as "a" finds both A's. An invalid pattern or
    // null text gives an empty list.
    const Capture cases[] = {
        {u"a1b22"_s, u"([a-z])(\\d+)"_s, {u"a1"_s, u"a"_s, u"1"_s, u"b22"_s, u"b"_s, u"22"_s}},
        {u"y"_s, u"(x)?(y)"_s, {u"y"_s, u""_s, u"y"_s}},
        {u"AbA"_s, u"a"_s, {u"A"_s, u"A"_s}},
        // word characters follow Unicode: Chinese names match
        {u"x[呲牙]y[笑cry]"_s, u"\\[\\w+\\]"_s, {u"[呲牙]"_s, u"[笑cry]"_s}},
        {u"$12$x$7$"_s, u"\\$(\\d+)\\$"_s, {u"$12$"_s, u"12"_s, u"$7$"_s, u"7"_s}},
        {u"nothing"_s, u"\\d"_s, {}},
        {u"abc"_s, u"("_s, {}},
        {QString(), u"a"_s, {}},
    };
    for (const Capture &c : cases)
        EXPECT_EQ(ZantoFaceUtil::arrayOfCaptureComponentsOfString(c.text, c.pattern), c.expected)
            << c.text.toStdString() << " ~ " << c.pattern.toStdString();
}

} // namespace
