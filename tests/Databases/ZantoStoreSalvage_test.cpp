// Damage costs only what is damaged: a bad page of a large store the product
// wrote loses at most the rows that lived on it, whatever page it is.
#include "ProductStore.h"
#include "StoreTestSupport.h"

#include "Databases/ZantoDatabaseUtil.h"

#include <QtCore/QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMessages = 20000;

class StoreSalvageTest : public StoreTestCase
{
protected:
    void SetUp() override
    {
        StoreTestCase::SetUp();
        ZantoDatabaseUtil::takeNotices();
    }
};

// The shared store is what the product leaves behind after a normal close.
TEST_F(StoreSalvageTest, TheProductStoreHoldsWhatItWasWritten)
{
    useRoot(u"product"_s);
    const QString path = ProductStore::freshCopy(kMessages, databasePath());
    ASSERT_EQ(path, databasePath());
    EXPECT_FALSE(QFileInfo::exists(path + u"-wal"_s));
    ZantoSqlProbe probe(path);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM message"_s).toInt(), kMessages);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(DISTINCT chatId) FROM message"_s).toInt(), ProductStore::kConversations);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM chatList"_s).toInt(), ProductStore::kConversations);
    EXPECT_EQ(probe.scalar(u"SELECT COUNT(*) FROM chatDraft"_s).toInt(), ProductStore::kDrafts);
    EXPECT_EQ(probe.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    EXPECT_EQ(probe.scalar(u"PRAGMA checksum_verification"_s), u"1"_s);
}

} // namespace
