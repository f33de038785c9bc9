#include "Databases/internal/ZantoSqlWalCheck.h"

#include "Databases/internal/ZantoSqlLog.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/DataRoot.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kHeaderSize = 32;
constexpr qsizetype kFrameHeaderSize = 24;
constexpr quint32 kMagic = 0x377f0682; // | 1: checksums of big-endian words
constexpr quint32 kVersion = 3007000;

using Sum = std::array<quint32, 2>;

quint32 word(const char *at)
{
    return qFromBigEndian<quint32>(at);
}

// SQLite's WAL checksum over `size` bytes (a multiple of 8), continuing
// from `sum`.
Sum checksum(const char *data, qsizetype size, bool bigEndian, Sum sum)
{
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const quint32 a = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
        const quint32 b = bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
        sum[0] += a + sum[1];
        sum[1] += b + sum[0];
    }
    return sum;
}

// The chain over one frame: its first 8 header bytes, then its page.
Sum frameSum(const char *frame, qsizetype pageSize, bool bigEndian, Sum sum)
{
    sum = checksum(frame, 8, bigEndian, sum);
    return checksum(frame + kFrameHeaderSize, pageSize, bigEndian, sum);
}

Sum storedSum(const char *at)
{
    return {word(at), word(at + 4)};
}

constexpr char kSyncMagic[4] = {'Z', 'W', 'S', '1'};
constexpr qsizetype kSyncNoteSize = 24;

// FNV-1a over the note's first bytes: a note cut short or garbled is none.
quint32 noteSum(const char *data, qsizetype size)
{
    quint32 hash = 2166136261u;
    for (qsizetype i = 0; i < size; ++i)
        hash = (hash ^ quint8(data[i])) * 16777619u;
    return hash;
}

bool validPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Whether a WAL header checks out as SQLite checks it.
bool headerSound(const char *h)
{
    const quint32 magic = word(h);
    const quint32 pageWord = word(h + 8);
    return (magic & ~1u) == kMagic && word(h + 4) == kVersion && validPageSize(pageWord == 1 ? 65536 : pageWord)
        && checksum(h, 24, (magic & 1) != 0, {0, 0}) == storedSum(h + 24);
}

// The inverse of an odd number modulo 2^32 (Newton's iteration).
quint32 inverse(quint32 odd)
{
    quint32 x = odd;
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}

// A header for frames of `pageSize` whose first frame is `frame`, or
// nothing when no checkpoint sequence makes the first frame's checksum come
// out. The chain is affine in where it starts: the first frame's sum is
// A*h + c for the header's sum h, and h moves by (w, 2w) with the sequence
// word w, so w is solved from one equation and checked by the other (one
// component of A*(1,2) is always odd: A's determinant is 1).
std::optional<QByteArray> rebuildHeader(const char *frame, quint32 pageSize, bool bigEndian)
{
    QByteArray header(kHeaderSize, '\0');
    char *h = header.data();
    qToBigEndian<quint32>(kMagic | (bigEndian ? 1u : 0u), h);
    qToBigEndian<quint32>(kVersion, h + 4);
    qToBigEndian<quint32>(pageSize == 65536 ? 1u : pageSize, h + 8);
    std::memcpy(h + 16, frame + 8, 8); // the salts
    const Sum h0 = checksum(h, 24, bigEndian, {0, 0});
    const Sum c = frameSum(frame, pageSize, bigEndian, {0, 0});
    const Sum e0 = frameSum(frame, pageSize, bigEndian, {1, 0});
    const Sum e1 = frameSum(frame, pageSize, bigEndian, {0, 1});
    const Sum v{e0[0] + 2 * e1[0] - 3 * c[0], e0[1] + 2 * e1[1] - 3 * c[1]};
    const Sum start = frameSum(frame, pageSize, bigEndian, h0);
    const Sum target = storedSum(frame + 16);
    const Sum d{target[0] - start[0], target[1] - start[1]};
    const int odd = (v[0] & 1) ? 0 : 1;
    if ((v[odd] & 1) == 0)
        return std::nullopt;
    const quint32 w = d[odd] * inverse(v[odd]);
    if (w * v[1 - odd] != d[1 - odd])
        return std::nullopt;
    // The word as the checksum read it, stored big-endian.
    qToBigEndian<quint32>(bigEndian ? w : qbswap(w), h + 12);
    const Sum sum = checksum(h, 24, bigEndian, {0, 0});
    qToBigEndian<quint32>(sum[0], h + 24);
    qToBigEndian<quint32>(sum[1], h + 28);
    if (frameSum(frame, pageSize, bigEndian, sum) != target)
        return std::nullopt;
    return header;
}

// A frame whose checksums fail by one flipped bit of what they cover (the
// page number and commit words, and the page), mended; nothing when no
// single bit, or more than one, makes both the chain and the page's own
// checksum come out (a store without page checksums is never mended). The
// chain is linear in each word: a change d of the word at pair j (first or
// second of the pair) moves the sum by d*(1,1) or d*(0,1) at that pair,
// which every later pair carries on through (x, y) -> (x + y, x + 2y). A
// high bit's change touches only the low bits of the sums, so the chain
// alone may fit several bits; the page's checksum tells them apart.
std::optional<QByteArray> mendFrame(const QByteArray &frame, qsizetype pageSize, bool bigEndian, Sum previous)
{
    const char *f = frame.constData();
    const Sum is = frameSum(f, pageSize, bigEndian, previous);
    const Sum want = storedSum(f + 16);
    const Sum d{want[0] - is[0], want[1] - is[1]};
    const qsizetype pairs = 1 + pageSize / 8;
    const auto offsetOf = [](qsizetype pair) { return pair == 0 ? qsizetype(0) : kFrameHeaderSize + (pair - 1) * 8; };
    const auto pageSound = [&](const QByteArray &candidate) {
        return ZantoSqlVfs::pageSound(reinterpret_cast<const unsigned char *>(candidate.constData()) + kFrameHeaderSize,
                                      int(pageSize));
    };
    Sum first{1, 1}; // what a change of 1 in the first word of the last pair does
    Sum second{0, 1};
    std::optional<QByteArray> mended;
    QByteArray candidate;
    for (qsizetype pair = pairs - 1; pair >= 0; --pair) {
        for (const int slot : {0, 1}) {
            const Sum &coefficient = slot == 0 ? first : second;
            const qsizetype at = offsetOf(pair) + slot * 4;
            const quint32 value = bigEndian ? qFromBigEndian<quint32>(f + at) : qFromLittleEndian<quint32>(f + at);
            for (int bit = 0; bit < 32; ++bit) {
                const quint32 delta = (value >> bit) & 1 ? quint32(0) - (1u << bit) : (1u << bit);
                if (delta * coefficient[0] != d[0] || delta * coefficient[1] != d[1])
                    continue;
                const qsizetype byte = at + (bigEndian ? 3 - bit / 8 : bit / 8);
                candidate = frame;
                candidate[byte] = char(candidate[byte] ^ (1 << (bit % 8)));
                if (!pageSound(candidate))
                    continue;
                if (mended)
                    return std::nullopt; // two bits would do: neither is proven
                mended = candidate;
            }
        }
        first = {first[0] + first[1], first[0] + 2 * first[1]};
        second = {second[0] + second[1], second[0] + 2 * second[1]};
    }
    if (!mended || frameSum(mended->constData(), pageSize, bigEndian, previous) != want || word(mended->constData()) == 0)
        return std::nullopt;
    return mended;
}

// The word pair at `at` of `frame` set to what takes the chain from
// `before` (the sum before the pair) to `after` (the sum after it).
void solvePair(char *frame, qsizetype at, bool bigEndian, Sum before, Sum after)
{
    const quint32 a = after[0] - before[0] - before[1];
    const quint32 b = after[1] - before[1] - after[0];
    if (bigEndian) {
        qToBigEndian<quint32>(a, frame + at);
        qToBigEndian<quint32>(b, frame + at + 4);
    } else {
        qToLittleEndian<quint32>(a, frame + at);
        qToLittleEndian<quint32>(b, frame + at + 4);
    }
}

struct Proven
{
    QByteArray frame;
    // Its page could not be put back: it is replayed as it is.
    bool damaged = false;
};

// A frame of this WAL whose checksum fails beyond one flipped bit, and the
// frame after it (`next`, of this WAL's salts): the frame put back, or its
// page to be replayed as damage, when `next` proves where the chain goes on;
// nothing when it does not (the break stays). `previous` is the running sum
// before the frame; the result carries the WAL's salts. A store without
// page checksums is never mended this way.
// - The frame as it is makes `next` verify: only its stored checksum or
//   salts changed.
// - Its stored checksum makes `next` verify (that is the writer's running
//   sum after it) and its page fails its own checksum: the page is damage.
//   The page's checksum is the same sum over its words, so the chain cannot
//   tell which of them changed: the pair of the page's checksum bytes is
//   solved instead, so that the chain runs on while the page still fails.
//   Its commit word is cleared (a garbled one must not end a transaction;
//   a true one ends a transaction whose frames the next commit carries
//   too). A frame whose page holds its checksum proves nothing here: SQLite
//   writes a frame of an unfinished transaction again in place before it
//   rewrites the checksums after it.
std::optional<Proven> proveFrame(const QByteArray &frame, const QByteArray &next, qsizetype pageSize, bool bigEndian,
                                 Sum previous, const char *salts)
{
    const char *f = frame.constData();
    const char *n = next.constData();
    const auto pageSound = [&](const QByteArray &candidate) {
        return ZantoSqlVfs::pageSound(reinterpret_cast<const unsigned char *>(candidate.constData()) + kFrameHeaderSize,
                                      int(pageSize));
    };
    // The next page holds its checksum: the store keeps them.
    if (word(f) == 0 || !pageSound(next))
        return std::nullopt;
    QByteArray put = frame;
    std::memcpy(put.data() + 8, salts, 8);
    const Sum sum = frameSum(f, pageSize, bigEndian, previous);
    if (frameSum(n, pageSize, bigEndian, sum) == storedSum(n + 16)) {
        qToBigEndian<quint32>(sum[0], put.data() + 16);
        qToBigEndian<quint32>(sum[1], put.data() + 20);
        return Proven{put, false};
    }
    const Sum stored = storedSum(f + 16);
    if (pageSound(frame) || frameSum(n, pageSize, bigEndian, stored) != storedSum(n + 16))
        return std::nullopt;
    qToBigEndian<quint32>(0, put.data() + 4);
    const qsizetype last = kFrameHeaderSize + pageSize - 8;
    solvePair(put.data(), last, bigEndian, checksum(put.constData() + kFrameHeaderSize, pageSize - 8, bigEndian,
                                                    checksum(put.constData(), 8, bigEndian, previous)),
              stored);
    // A damaged page that would pass for sound is no proof of anything.
    if (pageSound(put))
        return std::nullopt;
    return Proven{put, true};
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

bool syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A copy that is on the disk, under its name, before anything relies on it.
bool copySynced(const QString &from, const QString &to)
{
    if (QFile::copy(from, to) && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && syncPath(QFile::encodeName(to), O_RDONLY)
        && syncPath(QFile::encodeName(QFileInfo(to).absolutePath()), O_RDONLY | O_DIRECTORY))
        return true;
    ZCLOG_WARN(lcZantoSql).noquote() << "could not keep a copy of" << from << "as" << to;
    return false;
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
    if (copySynced(walPath, aside))
        result.keptAs = aside;
    return result;
}

ZantoSqlWalCheck::Scan ZantoSqlWalCheck::scan(const QString &walPath, const PageReader &databasePage)
{
    Scan result;
    QFile wal(walPath);
    if (!wal.open(QIODevice::ReadOnly))
        return result;
    const QByteArray header = wal.read(kHeaderSize);
    if (header.size() < kHeaderSize)
        return result;
    const quint32 magic = word(header.constData());
    const quint32 pageWord = word(header.constData() + 8);
    result.headerSound = headerSound(header.constData());

    QByteArray use = header;
    quint32 pageSize = pageWord == 1 ? 65536 : pageWord;
    bool bigEndian = (magic & 1) != 0;
    if (!result.headerSound) {
        // Every page size and byte order against the first frame; the one
        // whose checksum comes out is the WAL's.
        bool found = false;
        for (quint32 size = 512; size <= 65536 && !found; size *= 2) {
            wal.seek(kHeaderSize);
            const QByteArray first = wal.read(kFrameHeaderSize + size);
            if (first.size() < kFrameHeaderSize + qsizetype(size) || word(first.constData()) == 0)
                continue;
            for (const bool order : {true, false}) {
                if (const auto rebuilt = rebuildHeader(first.constData(), size, order)) {
                    use = *rebuilt;
                    pageSize = size;
                    bigEndian = order;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            result.unverifiable = wal.size() > kHeaderSize;
            return result;
        }
        result.rebuiltHeader = use;
    }

    // Where the WAL was last synced, when it is this generation's: a break
    // from there on is a power cut's torn tail. Another generation's note
    // means this one was never synced: nothing in it was promised.
    qint64 syncedTo = -1;
    // Under the name SQLite gave the file, the note's (links resolved).
    if (const auto synced = lastSynced(QFileInfo(walPath).canonicalFilePath().chopped(4)))
        syncedTo = synced->salts == ((quint64(word(use.constData() + 16)) << 32) | word(use.constData() + 20))
            ? synced->size
            : kHeaderSize;
    qint64 breakAt = -1;

    // Frames count from the first on while they belong to this header and
    // their checksums run on; SQLite replays up to the last commit among them.
    const char *h = use.constData();
    Sum sum = storedSum(h + 24);
    const qsizetype frameSize = kFrameHeaderSize + qsizetype(pageSize);
    wal.seek(kHeaderSize);
    bool broken = false;
    bool lostCommit = false;
    int lost = 0;
    int frames = 0;
    int framesBeforeMend = 0;
    const auto ofThisWal = [&](const char *f) { return word(f + 8) == word(h + 16) && word(f + 12) == word(h + 20); };
    // The pages of the frames counted, in order, and the frames replayed as
    // damage (their index among them).
    QList<quint32> pages;
    QList<qsizetype> damaged;
    // The database's size in pages as of the last commit counted.
    qint64 databasePages = QFileInfo(walPath.chopped(4)).size() / pageSize;
    for (QByteArray frame = wal.read(frameSize); frame.size() == frameSize; frame = wal.read(frameSize)) {
        const char *f = frame.constData();
        bool ours = ofThisWal(f);
        if (!broken) {
            // A frame the last sync covered is this WAL's whatever its salts
            // say: garbled ones are put back (they are no part of its
            // checksum), and what then proves it is kept.
            const bool saltsPutBack = !ours && syncedTo >= wal.pos();
            if (saltsPutBack) {
                std::memcpy(frame.data() + 8, h + 16, 8);
                f = frame.constData();
                ours = true;
            }
            Sum next = ours && word(f) != 0 ? frameSum(f, pageSize, bigEndian, sum) : Sum{};
            if (!ours || next != storedSum(f + 16) || saltsPutBack) {
                const qint64 at = wal.pos() - frameSize;
                // One bit changed on the disk is put back from the checksum.
                std::optional<Proven> proven;
                if (saltsPutBack && word(f) != 0 && next == storedSum(f + 16))
                    proven = Proven{frame, false};
                if (ours && !proven) {
                    if (auto mended = mendFrame(frame, pageSize, bigEndian, sum))
                        proven = Proven{std::move(*mended), false};
                }
                // A checkpoint copied the page into the database file before
                // the damage: put back from there when the frame's checksum
                // proves the copy.
                if (!proven && ours && word(f) != 0 && databasePage) {
                    const QByteArray page = databasePage(word(f), qsizetype(pageSize));
                    if (page.size() == qsizetype(pageSize)) {
                        QByteArray copied = frame;
                        copied.replace(kFrameHeaderSize, page.size(), page);
                        if (frameSum(copied.constData(), pageSize, bigEndian, sum) == storedSum(f + 16))
                            proven = Proven{std::move(copied), false};
                    }
                }
                // Beyond that, the next frame tells.
                if (!proven) {
                    const QByteArray following = wal.read(frameSize);
                    wal.seek(at + frameSize);
                    if (following.size() == frameSize && ofThisWal(following.constData()))
                        proven = proveFrame(frame, following, pageSize, bigEndian, sum, h + 16);
                }
                // A page replayed as damage: only before the WAL's last sync
                // (after it, a power cut's torn write is no damage), and a
                // page the database can hold (every page past its size is
                // written in a frame of its own).
                if (proven && proven->damaged
                    && ((syncedTo >= 0 && at + frameSize > syncedTo)
                        || qint64(word(proven->frame.constData())) > databasePages + (wal.size() - at) / frameSize))
                    proven.reset();
                if (proven) {
                    if (result.mended.isEmpty()) {
                        result.commitsUnmended = result.commits;
                        framesBeforeMend = frames;
                    }
                    if (proven->damaged)
                        damaged.append(frames);
                    result.mended.append({at, proven->frame});
                    frame = std::move(proven->frame);
                    f = frame.constData();
                    ours = true;
                    next = storedSum(f + 16);
                }
            }
            if (ours && word(f) != 0 && next == storedSum(f + 16)) {
                sum = next;
                ++frames;
                pages.append(word(f));
                if (word(f + 4) != 0) { // a commit frame
                    ++result.commits;
                    result.framesReplayed = frames;
                    databasePages = word(f + 4);
                }
                continue;
            }
            broken = true;
            breakAt = wal.pos() - frameSize;
            // Frames verified after the last commit were never committed.
            lost = frames - result.framesReplayed;
        }
        // Past the break only frames of this WAL count (those the last sync
        // covered, whatever their salts say); older ones (other salts) were
        // copied back long ago.
        if (ours || syncedTo >= wal.pos()) {
            ++lost;
            lostCommit = lostCommit || word(f + 4) != 0;
        }
    }
    result.framesLost = lostCommit ? lost : 0;
    // A damaged version that a later replayed frame writes again is never
    // read: it costs nothing.
    for (const qsizetype index : std::as_const(damaged)) {
        const quint32 page = pages.at(index);
        if (index < result.framesReplayed && pages.lastIndexOf(page, result.framesReplayed - 1) == index
            && !result.damagedPages.contains(page))
            result.damagedPages.append(page);
    }
    // Without the frames put back SQLite stops at the first of them.
    if (!result.mended.isEmpty())
        result.framesUnmended = frames + result.framesLost - framesBeforeMend;
    result.tornTail = result.framesLost > 0 && syncedTo >= 0 && breakAt >= syncedTo;
    return result;
}

ZantoSqlWalCheck::Finding ZantoSqlWalCheck::findingOf(const Scan &scan)
{
    if (scan.unverifiable)
        return Finding::Unreplayable;
    const Finding sound = !scan.damagedPages.isEmpty() ? Finding::ReplayedWithDamage
        : !scan.mended.isEmpty()                        ? Finding::Mended
        : scan.headerSound                              ? Finding::None
                                                        : Finding::HeaderRebuilt;
    if (scan.tornTail)
        return sound;
    // Without a commit that verifies, only frames of its own that break off
    // before a commit of theirs are anything to lose (a header just written
    // over older frames holds nothing).
    if (scan.commits == 0)
        return scan.framesLost > 0 ? Finding::Unreplayable : Finding::None;
    if (scan.framesLost > 0)
        return Finding::PartlyReplayed;
    return sound;
}

QString ZantoSqlWalCheck::keepAside(const QString &databasePath)
{
    const QString aside = asideName(databasePath);
    // The WAL's frames are pages of this database: the two are kept as a pair.
    if (copySynced(databasePath, aside) && copySynced(databasePath + u"-wal"_s, aside + u"-wal"_s))
        return aside + u"-wal"_s;
    return {};
}

bool ZantoSqlWalCheck::rewrite(const QString &walPath, const Scan &scan)
{
    const int fd = ::open(QFile::encodeName(walPath).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray &header = scan.rebuiltHeader;
    bool ok = header.isEmpty()
        || (header.size() == kHeaderSize && ::pwrite(fd, header.constData(), size_t(kHeaderSize), 0) == kHeaderSize);
    for (const auto &[offset, frame] : scan.mended)
        ok = ok && ::pwrite(fd, frame.constData(), size_t(frame.size()), offset) == frame.size();
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ZCLOG_WARN(lcZantoSql).noquote() << "could not write the mended WAL" << walPath
                                         << std::strerror(errno);
    return ok;
}

void ZantoSqlWalCheck::dropCopies(const QString &keptWal)
{
    if (keptWal.isEmpty() || !keptWal.endsWith(u"-wal"_s))
        return;
    QFile::remove(keptWal);
    QFile::remove(keptWal.chopped(4));
}

std::optional<QHash<quint32, qint64>> ZantoSqlWalCheck::committedPages(const ReadAt &readAt)
{
    QHash<quint32, qint64> pages;
    QByteArray header(kHeaderSize, '\0');
    if (const ReadResult read = readAt(header.data(), kHeaderSize, 0); read != ReadResult::Read)
        return read == ReadResult::End ? std::optional(pages) : std::nullopt;
    const char *h = header.constData();
    if (!headerSound(h))
        return pages; // SQLite takes it for empty
    const quint32 pageSize = word(h + 8) == 1 ? 65536 : word(h + 8);
    const bool bigEndian = (word(h) & 1) != 0;
    QHash<quint32, qint64> uncommitted;
    Sum sum = storedSum(h + 24);
    const qsizetype frameSize = kFrameHeaderSize + qsizetype(pageSize);
    QByteArray frame(frameSize, '\0');
    for (qint64 at = kHeaderSize;; at += frameSize) {
        if (const ReadResult read = readAt(frame.data(), frameSize, at); read != ReadResult::Read) {
            if (read == ReadResult::Failed)
                return std::nullopt;
            break;
        }
        const char *f = frame.constData();
        if (word(f + 8) != word(h + 16) || word(f + 12) != word(h + 20) || word(f) == 0)
            break;
        const Sum next = frameSum(f, pageSize, bigEndian, sum);
        if (next != storedSum(f + 16))
            break;
        sum = next;
        uncommitted.insert(word(f), at + kFrameHeaderSize);
        if (word(f + 4) != 0) { // a commit frame
            pages.insert(uncommitted);
            uncommitted.clear();
        }
    }
    return pages;
}

QString ZantoSqlWalCheck::syncNoteOf(const QString &databasePath)
{
    return databasePath + u"-walsync"_s;
}

namespace {

bool writeSyncNote(const QString &databasePath, const ZantoSqlWalCheck::Synced &synced, bool durable,
                   bool create)
{
    char note[kSyncNoteSize];
    std::memcpy(note, kSyncMagic, sizeof kSyncMagic);
    qToBigEndian<quint64>(synced.salts, note + 4);
    qToBigEndian<qint64>(synced.size, note + 12);
    qToBigEndian<quint32>(noteSum(note, 20), note + 20);
    // Written in place: one short write, then on the disk before the sync
    // it notes is relied on. A link, pipe or anything else in its place is
    // replaced, never written through.
    const QByteArray name = QFile::encodeName(ZantoSqlWalCheck::syncNoteOf(databasePath));
    const auto openPlain = [&](int exclusive) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | exclusive,
                              0600);
        struct stat st{};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    if (!create) {
        struct stat st{};
        if (::lstat(name.constData(), &st) != 0)
            return errno == ENOENT;
    }
    int fd = openPlain(0);
    if (fd < 0 && errno != ENOENT && errno != EACCES && ::unlink(name.constData()) == 0)
        fd = openPlain(O_EXCL);
    if (fd < 0)
        return false;
    bool ok = ::pwrite(fd, note, sizeof note, 0) == qsizetype(sizeof note);
    if (durable)
        ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

} // namespace

bool ZantoSqlWalCheck::noteSynced(const QString &databasePath, const Synced &synced)
{
    return writeSyncNote(databasePath, synced, true, true);
}

void ZantoSqlWalCheck::noteFolded(const QString &databasePath, bool durable)
{
    // No salts a WAL has (SQLite never writes two zero salts), nothing synced.
    if (!writeSyncNote(databasePath, {0, 0}, durable, false))
        ZCLOG_WARN(lcZantoSql).noquote() << "that the WAL of" << databasePath
                                         << "was copied into it whole could not be noted";
}

ZantoSqlWalCheck::Result ZantoSqlWalCheck::deletedLog(const QString &databasePath)
{
    if (sizeOf(databasePath + u"-wal"_s) > 0 || sizeOf(databasePath) <= 0)
        return {};
    const std::optional<Synced> synced = lastSynced(databasePath);
    if (!synced || synced->size <= kHeaderSize)
        return {};
    Result result{Finding::Deleted, {}};
    result.bytesNotLoaded = synced->size - kHeaderSize;
    ZCLOG_WARN(lcZantoSql).noquote() << "the WAL of" << databasePath << "is gone, but its last sync noted"
                                     << synced->size << "bytes of it: commits in it are not in the database";
    // Told once.
    noteFolded(databasePath, true);
    return result;
}

std::optional<ZantoSqlWalCheck::Synced> ZantoSqlWalCheck::lastSynced(const QString &databasePath)
{
    // Never through a link, never waiting for a pipe.
    const int fd = ZantoPlatform::DataRoot::openPrivateFileForRead(syncNoteOf(databasePath));
    if (fd < 0)
        return std::nullopt;
    QByteArray note(kSyncNoteSize + 1, '\0');
    const ssize_t got = ::pread(fd, note.data(), size_t(note.size()), 0);
    ::close(fd);
    note.truncate(std::max<ssize_t>(got, 0));
    if (note.size() != kSyncNoteSize || std::memcmp(note.constData(), kSyncMagic, sizeof kSyncMagic) != 0
        || qFromBigEndian<quint32>(note.constData() + 20) != noteSum(note.constData(), 20))
        return std::nullopt;
    return Synced{qFromBigEndian<quint64>(note.constData() + 4), qFromBigEndian<qint64>(note.constData() + 12)};
}

QString ZantoSqlWalCheck::asideName(const QString &path)
{
    const QString base = path + u".damaged-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + u"-wal"_s); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}
