/*
 * Tests the data-root helpers: contains decides membership after resolving "..", symbolic links
 * and shared name prefixes, isSafeName accepts only single path components, and setPath normalises
 * the path and creates the folder.
 */
#include "Platform/DataRoot.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::DataRoot;

class DataRootTest : public ZantoTestCase {};

TEST_F(DataRootTest, ContainmentResolvesDotDotAndSymbolicLinks)
{
    const QString root = dataRoot();
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(root + u"/u1/chat"_s));
    // The "escape" link lives inside the root but points at a temporary folder outside it, so
    // paths through it must count as outside.
    ASSERT_TRUE(QFile::link(outside.path(), root + u"/escape"_s));

    struct Case
    {
        QString path;
        bool inside;
    };
    const Case cases[] = {
        {root, true},
        {root + u"/u1/chat/a.jpg"_s, true},
        {root + u"/not/yet/there.txt"_s, true},
        {root + u"/u1/../u2"_s, true},
        {root + u"/../x"_s, false},
        {root + u"/u1/chat/../../../x"_s, false},
        {root + u"x/sibling"_s, false}, // same prefix, other directory
        {root + u"/escape/file"_s, false},
        {root + u"/escape/../still-outside"_s, false},
        {u"/etc/passwd"_s, false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DataRoot::contains(c.path), c.inside) << c.path.toStdString();
}

TEST_F(DataRootTest, SafeNames)
{
    for (const QString &name : {u"u1"_s, u"a.b"_s, u"..a"_s, u"用户"_s, u"x-y_z"_s})
        EXPECT_TRUE(DataRoot::isSafeName(name)) << name.toStdString();
    for (const QString &name : {QString(), u""_s, u"."_s, u".."_s, u"a/b"_s, u"/"_s, u"a\\b"_s, u"a\0b"_s, u"a\nb"_s})
        EXPECT_FALSE(DataRoot::isSafeName(name)) << name.toStdString();
}

TEST_F(DataRootTest, SetPathNormalisesAndCreates)
{
    QTemporaryDir base;
    const QString mine = dataRoot();
    DataRoot::setPath(base.path() + u"/a/../root/"_s);
    EXPECT_EQ(DataRoot::path(), base.path() + u"/root"_s);
    EXPECT_TRUE(QDir(base.path() + u"/root"_s).exists());
    // Restores the fixture's root so later tests are unaffected.
    DataRoot::setPath(mine);
}
