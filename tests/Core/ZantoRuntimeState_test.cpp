/*
 * Checks the process-wide runtime state, where logging starts enabled and the user id stays null
 * until set. Also checks the prefix that zantoLogPrefix builds from a function signature, a line
 * number and a level.
 */
#include "Core/ZantoLog.h"
#include "Core/ZantoRuntimeState.h"
#include "support/TestSupport.h"

class RuntimeStateTest : public ZantoTestCase {};

TEST_F(RuntimeStateTest, FreshStateLogsAndHasNoUser)
{
    EXPECT_TRUE(ZantoRuntimeState::enableLog());
    EXPECT_TRUE(ZantoRuntimeState::qevUserId().isNull());
    ZantoRuntimeState::setQevUserId(QStringLiteral("u1"));
    EXPECT_EQ(ZantoRuntimeState::qevUserId(), QStringLiteral("u1"));
}

TEST(LogPrefix, ShortensCompilerSignatures)
{
    // Return type, qualifiers, parameters and trailing const are stripped. What remains is the
    // qualified name, the line in brackets, a carriage return and the level.
    EXPECT_EQ(zantoLogPrefix("bool ZantoSocketServer::isConnected() const", 1780, "DEBUG"),
              QStringLiteral("ZantoSocketServer::isConnected[1780]\r[DEBUG] "));
    EXPECT_EQ(zantoLogPrefix("static QString* Foo::bar(int)", 3, "WARN"),
              QStringLiteral("Foo::bar[3]\r[WARN] "));
    EXPECT_EQ(zantoLogPrefix("main", 1, "ERROR"), QStringLiteral("main[1]\r[ERROR] "));
}
