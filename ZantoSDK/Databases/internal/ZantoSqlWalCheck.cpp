#include "Databases/internal/ZantoSqlWalCheck.h"

#include "Databases/internal/ZantoSqlLog.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kHeaderSize = 32;
constexpr qsizetype kFrameHeaderSize = 24;
constexpr quint32 kMagic = 0x377f0682; // | 1: checksums of big-endian words
constexpr quint32 kVersion = 3007000;

quint32 word(const char *at)
{
    return qFromBigEndian<quint32>(at);
}

// SQLite's WAL checksum over `size` bytes (a multiple of 8), continuing
// from `sum`.
void checksum(const char *data, qsizetype size, bool bigEndian, quint32 sum[2])
{
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const quint32 a = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
        const quint32 b = bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
        sum[0] += a + sum[1];
        sum[1] += b + sum[0];
    }
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

bool copyFile(const QString &from, const QString &to)
{
    if (QFile::copy(from, to))
        return true;
    ZCLOG_WARN(lcZantoSql).noquote() << "could not keep a copy of" << from << "as" << to;
    return false;
}

// Whether `wal`, the start of a WAL file, holds a commit that SQLite's
// recovery replays: a sound header and a run of frames of that header, with
// checksums running on, up to a commit frame. Unknown (nullopt) when the
// start ends before the answer.
std::optional<bool> replayable(const QByteArray &wal, bool complete)
{
    if (wal.size() < kHeaderSize)
        return complete ? std::optional(false) : std::nullopt;
    const char *header = wal.constData();
    const quint32 magic = word(header);
    if ((magic & ~1u) != kMagic || word(header + 4) != kVersion)
        return false;
    const quint32 pageSize = word(header + 8) == 1 ? 65536 : word(header + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return false;
    const bool bigEndian = (magic & 1) != 0;
    quint32 sum[2] = {0, 0};
    checksum(header, 24, bigEndian, sum);
    if (sum[0] != word(header + 24) || sum[1] != word(header + 28))
        return false;
    // Frames count from the first on while they belong to this header and
    // their checksums run on; the WAL is replayed up to the last commit.
    const qsizetype frameSize = kFrameHeaderSize + qsizetype(pageSize);
    for (qsizetype at = kHeaderSize; at + frameSize <= wal.size(); at += frameSize) {
        const char *frame = wal.constData() + at;
        if (word(frame) == 0 || word(frame + 8) != word(header + 16) || word(frame + 12) != word(header + 20))
            return false;
        checksum(frame, 8, bigEndian, sum);
        checksum(frame + kFrameHeaderSize, pageSize, bigEndian, sum);
        if (sum[0] != word(frame + 16) || sum[1] != word(frame + 20))
            return false;
        if (word(frame + 4) != 0) // a commit frame
            return true;
    }
    return complete ? std::optional(false) : std::nullopt;
}

} // namespace

ZantoSqlWalCheck::Result ZantoSqlWalCheck::keepOrphanAside(const QString &databasePath)
{
    const QString walPath = databasePath + u"-wal"_s;
    if (sizeOf(walPath) <= 0 || sizeOf(databasePath) > 0)
        return {};
    Result result{Finding::Orphan, {}};
    const QString aside = asideName(databasePath) + u"-wal"_s;
    ZCLOG_WARN(lcZantoSql).noquote() << "a WAL without its database:" << walPath;
    if (copyFile(walPath, aside))
        result.keptAs = aside;
    return result;
}

ZantoSqlWalCheck::Result ZantoSqlWalCheck::keepUnreplayableAside(const QString &databasePath)
{
    const QString walPath = databasePath + u"-wal"_s;
    QFile wal(walPath);
    if (sizeOf(walPath) <= 0 || !wal.open(QIODevice::ReadOnly))
        return {};
    // The header, then frames up to the first commit (usually the first
    // few): read in growing steps rather than the whole log.
    QByteArray start;
    std::optional<bool> replays;
    for (qint64 step = 64 << 10; !replays; step *= 2) {
        start += wal.read(step);
        replays = replayable(start, wal.atEnd());
    }
    if (*replays)
        return {};
    Result result{Finding::Unreplayable, {}};
    ZCLOG_WARN(lcZantoSql).noquote() << "a WAL that SQLite will not replay (damaged header or frames):" << walPath;
    const QString aside = asideName(databasePath);
    // The WAL's frames are pages of this database: the two are kept as a pair.
    if (copyFile(databasePath, aside) && copyFile(walPath, aside + u"-wal"_s))
        result.keptAs = aside + u"-wal"_s;
    return result;
}

QString ZantoSqlWalCheck::asideName(const QString &path)
{
    const QString base = path + u".damaged-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + u"-wal"_s); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}
