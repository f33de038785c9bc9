// Repairs the damaged database at argv[1] (with argv[3] "checksums": gives
// the pages of the sound one their checksums; "foreign": of one another
// program wrote, taking its pages as written) through a file layer that
// kills this process with SIGKILL at write, sync or truncation number argv[2]
// (0: none). When it lives to the end it prints the kill points it passed
// ("points <n>"), the outcome ("outcome <n>") and every notice for the host
// ("notice <text>"), one a line. The repair tests kill it at every point.
#include "FaultFileLayer.h"

#include "Core/ZantoRuntimeState.h"
#include "Databases/ZantoDatabaseUtil.h"
#include "Databases/internal/ZantoSqlVfs.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int killAt = QByteArray(argv[2]).toInt();
    ZantoRuntimeState::setEnableLog(false);
    ZantoSqlVfs::setCurrent(FaultFileLayer::storeLayer());
    FaultFileLayer::armKill(killAt);
    const QByteArray mode = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    if (mode == "foreign")
        ZantoSqlVfs::takeForeignPages(path, true);
    const ZantoDatabaseUtil::CheckOutcome outcome = mode == "checksums" || mode == "foreign"
        ? ZantoDatabaseUtil::addChecksums(path, mode == "foreign")
        : ZantoDatabaseUtil::repair(path, u"damage found by the test"_s);
    std::printf("points %d\noutcome %d\n", FaultFileLayer::killPoints(), int(outcome));
    for (const QString &notice : ZantoDatabaseUtil::takeNotices())
        std::printf("notice %s\n", notice.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
