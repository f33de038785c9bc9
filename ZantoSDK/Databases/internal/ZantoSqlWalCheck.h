#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

// A WAL that SQLite would drop without a word: one whose header or first
// commit does not check out (SQLite then takes the WAL for empty and the
// next write overwrites it), one whose frames break off before later
// commits (SQLite replays up to the break and overwrites the rest), or one
// left beside a database that is gone (SQLite deletes it at the first
// read). Any of them may hold committed messages that were already
// acknowledged, so the server will not send them again.
//
// The frames carry what the header would say: their own salts, and a
// checksum chain that starts from the header's checksum. A garbled header
// is rebuilt from them (either byte order, every page size, the salts of
// the first frame, the checkpoint sequence solved from the first frame's
// checksum) and written back in place, so that SQLite replays every commit
// that verifies. Only what cannot be verified is kept aside, and said.
//
// A frame garbled on the disk does not end the replay when the frames after
// it prove themselves: each frame's stored checksum is the writer's running
// checksum, so the chain of the next frames, started from the damaged
// frame's, proves them byte for byte. The damaged frame is put back where
// its checksums can tell how; else its page is replayed as the damage it is
// (found by the page checksum at every read, and carried around by the
// repair), unless a later commit wrote that page again.
class ZantoSqlWalCheck
{
public:
    enum class Finding {
        None,
        // Nothing of it verifies; kept aside.
        Unreplayable,
        // Commits up to a break are replayed, frames after it are kept
        // aside and not loaded again.
        PartlyReplayed,
        // Its header was rebuilt and every commit in it replayed; nothing
        // kept.
        HeaderRebuilt,
        // Frames with one bit changed were put back from their checksums
        // (the header rebuilt too, if it had to be) and every commit in it
        // replayed; nothing kept.
        Mended,
        // Every commit in it replayed, past frames whose pages do not
        // verify (garbled beyond what their checksums can put back): the
        // frames after them were proven by the checksum chain, but the
        // latest version of those pages is damage, for the repair to deal
        // with. Nothing kept here (the repair keeps its own copy).
        ReplayedWithDamage,
        // No database beside it; kept aside.
        Orphan,
        // Gone (deleted or emptied by another program) although the note of
        // its last sync says it held commits the database file never got
        // (framesNotLoaded: how many frames).
        Deleted,
    };

    struct Result
    {
        Finding finding = Finding::None;
        // The copy of the WAL (and, but for an orphan, of its database
        // beside it, without the "-wal"); empty when none was kept or could
        // be made.
        QString keptAs;
        int commitsReplayed = 0;
        // Frames of this WAL after the last commit that verifies which
        // cannot be verified; they are not loaded again.
        int framesNotLoaded = 0;
        // Pages whose latest replayed version does not verify.
        QList<quint32> damagedPages;
        // Deleted: the bytes of frames its last sync noted.
        qint64 bytesNotLoaded = 0;
    };

    // What a WAL holds, read through once.
    struct Scan
    {
        bool headerSound = false;
        // The header to write over a garbled one; empty when the header is
        // sound or none could be rebuilt.
        QByteArray rebuiltHeader;
        int commits = 0;       // commits that verify, from the start on
        int framesReplayed = 0; // frames up to the last of them
        // Frames of this WAL (its salts) after those, when a commit frame is
        // among them: committed data that cannot be verified.
        int framesLost = 0;
        // Frames are there but no header makes the first of them verify.
        bool unverifiable = false;
        // Frames that failed their checksum and are written anew so that
        // SQLite replays past them: where each is in the WAL and what it
        // holds. Most were put back as they were written (one bit, or
        // their own stored checksum or salts); those whose page could not
        // be put back carry it as it is, its checksum failing, with the
        // chain mended around it.
        QList<std::pair<qint64, QByteArray>> mended;
        // Pages whose latest replayed version is such a frame's: damage
        // that the store's repair finds (no later commit wrote them again).
        QList<quint32> damagedPages;
        // What SQLite replays of it as it is: the commits before the first
        // frame put back, and the frames of this WAL after them.
        int commitsUnmended = 0;
        int framesUnmended = 0;
        // What is lost lies after the WAL's last sync: writes that a power
        // cut caught on their way, which nobody was promised. Not damage.
        bool tornTail = false;
    };

    // Before the first connection opens `databasePath`: a non-empty WAL
    // whose database is missing or empty.
    static Result keepOrphanAside(const QString &databasePath);

    // Before the first connection opens `databasePath`: a WAL that is gone
    // although its last sync note says it held commits (see noteFolded()).
    static Result deletedLog(const QString &databasePath);

    // The database file's page `pageNo` of `size` bytes, read through the
    // connection that has it open (empty when it cannot be read whole).
    using PageReader = std::function<QByteArray(quint32 pageNo, qsizetype size)>;

    // After the first connection opened it and before anything writes. With
    // `databasePage`, a frame garbled on the disk whose page a checkpoint
    // already copied into the database file is put back from there (its
    // checksums prove the copy byte for byte).
    static Scan scan(const QString &walPath, const PageReader &databasePage = {});
    // What to tell of a scan, and whether copies are kept for it.
    static Finding findingOf(const Scan &scan);
    // Copies the database and its WAL beside them ("<db>.damaged-<time>"
    // and its "-wal"), each synced; the name of the WAL copy, empty when
    // they could not be made.
    static QString keepAside(const QString &databasePath);
    // Writes what a scan put back (a rebuilt header, mended frames) into
    // the WAL and syncs it.
    static bool rewrite(const QString &walPath, const Scan &scan);
    // Removes copies made by keepAside() once nothing in them is needed.
    static void dropCopies(const QString &keptWal);

    // Where the latest committed version of each page is in a WAL as SQLite
    // reads it back: frames of its header's generation whose checksums run
    // on from the start, up to the last commit among them. Page number to
    // the offset of the frame's page; nothing when the WAL cannot be read
    // (`readAt` reads `size` bytes at `offset`: Read, End when the file
    // ends before them, Failed).
    enum class ReadResult { Read, End, Failed };
    using ReadAt = std::function<ReadResult(char *into, qsizetype size, qint64 offset)>;
    static std::optional<QHash<quint32, qint64>> committedPages(const ReadAt &readAt);

    // Where the WAL of `databasePath` was last synced: its generation (the
    // salts of its header) and its size then. The file layer notes it after
    // every sync of the WAL and before anything relies on that sync (a
    // checkpoint, an acknowledgement to the server), so that a break in the
    // WAL found at the next start can be told apart: before it, damage;
    // after it, a power cut that caught writes nobody was promised. False
    // when it could not be noted (the sync then counts as failed).
    struct Synced
    {
        quint64 salts = 0;
        qint64 size = 0;
    };
    static bool noteSynced(const QString &databasePath, const Synced &synced);
    static std::optional<Synced> lastSynced(const QString &databasePath);
    // Everything the WAL of `databasePath` held is in the database file,
    // synced (the WAL starts over, is cut to nothing or deleted after its
    // last checkpoint): the note says no commit waits in it. `durable`: on
    // the disk before it returns (before the WAL goes).
    static void noteFolded(const QString &databasePath, bool durable);
    // The file that note is kept in ("<database>-walsync").
    static QString syncNoteOf(const QString &databasePath);

    // "<file>.damaged-<time>": beside the file, never an earlier copy's name.
    static QString asideName(const QString &path);
};
