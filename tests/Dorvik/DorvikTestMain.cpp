// Widget tests of the demonstration host run offscreen in one QApplication,
// with a data root of their own.
#include <gtest/gtest.h>

#include <ZantoSDK/ZantoSDKSettings.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    ZantoSDKSettings::setDataRoot(root.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
