/*
 * Checks that zanto_integerAtIndex turns mixed list entries into integers. It answers 0 for
 * entries it cannot read and for indices out of range, and logs one entry for each out-of-range
 * index.
 */
#include "Core/ZantoArrayExt.h"
#include "Core/ZantoLog.h"
#include "support/TestSupport.h"

#include <QtCore/QJsonArray>

using namespace Qt::Literals::StringLiterals;

class ArrayExtTest : public ZantoTestCase
{
};

TEST_F(ArrayExtTest, IntegerAtIndexCoercesAndChecksBounds)
{
    const QVariantList list{7, u"8"_s, u"x"_s, 9.9, QVariant()};
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(list, 0), 7);
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(list, 1), 8);
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(list, 2), 0);
    // The 9.9 entry gives 9, so a fractional number is cut off, not rounded to 10.
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(list, 3), 9);
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(list, 4), 0);

    // Cleared here so the count below holds only the two out-of-range calls.
    ZantoLogTesting::clearBuffer();
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(list, 5), 0);
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(QJsonArray{1, 2}, -1), 0);
    EXPECT_EQ(ZantoLogTesting::allBufferedEntries().size(), 2);
    EXPECT_EQ(ZantoArrayExt::zanto_integerAtIndex(QJsonArray{1, u"22"_s}, 1), 22);
}
