#include "Databases/internal/ZantoStoreHistory.h"

#include "Core/ZantoLog.h"
#include "Databases/internal/ZantoSqlVfs.h"
#include "Platform/DataRoot.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QtEndian>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kMagic[4] = {'Z', 'S', 'H', '1'};
constexpr qsizetype kNoteSize = 64;
constexpr qsizetype kSumAt = kNoteSize - 4;

enum Flag : quint32 {
    Writing = 1,  // written since the state noted, not synced yet
    Verified = 2, // proven sound at the state noted
    Foreign = 4,  // another program wrote it: its pages still to be given their checksums
};

// What the file is: what another program's write changes, and a disk's
// garbled sector does not.
struct State
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint32 changeCounter = 0;
    quint32 schemaCookie = 0;
};

struct Note
{
    State state;
    quint32 flags = 0;
};

quint32 noteSum(const char *data, qsizetype size)
{
    quint32 hash = 2166136261u;
    for (qsizetype i = 0; i < size; ++i)
        hash = (hash ^ quint8(data[i])) * 16777619u;
    return hash;
}

QString noteOf(const QString &path)
{
    return path + u"-history"_s;
}

std::optional<Note> readNote(const QString &path)
{
    // Never through a link, never waiting for a pipe.
    const int fd = ZantoPlatform::DataRoot::openPrivateFileForRead(noteOf(path));
    if (fd < 0)
        return std::nullopt;
    char raw[kNoteSize + 1];
    const ssize_t got = ::pread(fd, raw, sizeof raw, 0);
    ::close(fd);
    if (got != kNoteSize || std::memcmp(raw, kMagic, sizeof kMagic) != 0
        || qFromBigEndian<quint32>(raw + kSumAt) != noteSum(raw, kSumAt))
        return std::nullopt;
    Note note;
    note.flags = qFromBigEndian<quint32>(raw + 4);
    note.state.device = qFromBigEndian<quint64>(raw + 8);
    note.state.inode = qFromBigEndian<quint64>(raw + 16);
    note.state.size = qFromBigEndian<qint64>(raw + 24);
    note.state.modifiedNs = qFromBigEndian<qint64>(raw + 32);
    note.state.changeCounter = qFromBigEndian<quint32>(raw + 40);
    note.state.schemaCookie = qFromBigEndian<quint32>(raw + 44);
    return note;
}

// One short write in place; `durable`: on the disk before it returns. A
// link, pipe or anything else in its place is replaced, never written
// through.
bool writeNote(const QString &path, const Note &note, bool durable)
{
    char raw[kNoteSize] = {};
    std::memcpy(raw, kMagic, sizeof kMagic);
    qToBigEndian<quint32>(note.flags, raw + 4);
    qToBigEndian<quint64>(note.state.device, raw + 8);
    qToBigEndian<quint64>(note.state.inode, raw + 16);
    qToBigEndian<qint64>(note.state.size, raw + 24);
    qToBigEndian<qint64>(note.state.modifiedNs, raw + 32);
    qToBigEndian<quint32>(note.state.changeCounter, raw + 40);
    qToBigEndian<quint32>(note.state.schemaCookie, raw + 44);
    qToBigEndian<quint32>(noteSum(raw, kSumAt), raw + kSumAt);
    const QByteArray name = QFile::encodeName(noteOf(path));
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
    int fd = openPlain(0);
    if (fd < 0 && errno != ENOENT && errno != EACCES && ::unlink(name.constData()) == 0)
        fd = openPlain(O_EXCL);
    if (fd < 0)
        return false;
    bool ok = ::pwrite(fd, raw, sizeof raw, 0) == qsizetype(sizeof raw);
    if (durable)
        ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// The file's state now; its header as `header` (100 bytes) has it. Nothing
// when the file is not there.
std::optional<State> stateOf(const QString &path, const unsigned char *header)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    State state;
    state.device = quint64(st.st_dev);
    state.inode = quint64(st.st_ino);
    state.size = qint64(st.st_size);
    state.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (header) {
        state.changeCounter = qFromBigEndian<quint32>(header + 24);
        state.schemaCookie = qFromBigEndian<quint32>(header + 40);
    }
    return state;
}

// What differs between the state noted and the file's now, for the log;
// empty when nothing does.
QString changes(const State &noted, const State &now)
{
    QStringList changed;
    if (noted.device != now.device || noted.inode != now.inode)
        changed.append(u"it is another file"_s);
    if (noted.size != now.size)
        changed.append(u"its size went from %1 to %2 bytes"_s.arg(noted.size).arg(now.size));
    if (noted.modifiedNs != now.modifiedNs)
        changed.append(u"its modification time changed"_s);
    if (noted.changeCounter != now.changeCounter)
        changed.append(u"its change counter went from %1 to %2"_s.arg(noted.changeCounter).arg(now.changeCounter));
    if (noted.schemaCookie != now.schemaCookie)
        changed.append(u"its schema cookie went from %1 to %2"_s.arg(noted.schemaCookie).arg(now.schemaCookie));
    return changed.join(u", "_s);
}

} // namespace

struct ZantoStoreHistory::Tracked
{
    std::mutex mutex;
    QString path;
    // The state last noted (or found by the judgement), and the flags the
    // next note carries (Verified, Foreign).
    State last;
    quint32 flags = 0;
    // The note says a write is under way (this process's, or one a kill
    // interrupted), and whether this process wrote since it last noted the
    // settled state.
    bool noteSaysWriting = false;
    bool wrote = false;
    // This start's judgement.
    bool writtenByOthers = false;
    bool rebuildPending = false;
    bool vouches = false;
};

namespace {

std::mutex g_registryMutex;
std::map<std::string, std::unique_ptr<ZantoStoreHistory::Tracked>> g_tracked;

ZantoStoreHistory::Tracked *trackedFor(const QString &path, bool create)
{
    const std::string key = ZantoSqlVfs::fullName(path);
    const std::lock_guard lock(g_registryMutex);
    auto it = g_tracked.find(key);
    if (it == g_tracked.end()) {
        if (!create)
            return nullptr;
        it = g_tracked.emplace(key, std::make_unique<ZantoStoreHistory::Tracked>()).first;
        it->second->path = path;
    }
    return it->second.get();
}

// The settled state noted with the flags the history carries now.
void noteSettled(ZantoStoreHistory::Tracked *t, const State &state)
{
    t->last = state;
    if (writeNote(t->path, {state, t->flags}, false)) {
        t->noteSaysWriting = false;
        t->wrote = false;
    } else {
        // The intent stays on the disk: the next start takes the file's
        // changes for this component's own.
        ZLOG_WARN(u"what the message database %1 holds now could not be noted beside it"_s.arg(t->path));
    }
}

} // namespace

void ZantoStoreHistory::track(const QString &path)
{
    trackedFor(path, true);
}

void ZantoStoreHistory::judge(const QString &path, sqlite3 *db)
{
    Tracked *t = trackedFor(path, true);
    unsigned char header[100] = {};
    sqlite3_file *file = nullptr;
    bool headerRead = false;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file && file->pMethods)
        headerRead = file->pMethods->xRead(file, header, int(sizeof header), 0) == SQLITE_OK;
    const std::lock_guard lock(t->mutex);
    t->writtenByOthers = false;
    t->rebuildPending = false;
    t->vouches = false;
    t->flags = 0;
    t->wrote = false;
    t->noteSaysWriting = false;
    const std::optional<State> now = stateOf(path, headerRead ? header : nullptr);
    if (!now || now->size == 0) {
        // A new file: nothing of it to judge, nothing noted of an earlier one
        // holds for it.
        QFile::remove(noteOf(path));
        t->last = now.value_or(State());
        return;
    }
    t->last = *now;
    const std::optional<Note> note = readNote(path);
    if (!note) {
        // No history (a store of an earlier build, or its note lost): no
        // evidence of another program, and none that the file was proven.
        // What this start judges is the history from now on.
        if (!writeNote(path, {*now, 0}, false))
            ZLOG_WARN(u"the history of the message database %1 could not be noted beside it"_s.arg(path));
        return;
    }
    t->noteSaysWriting = (note->flags & Writing) != 0;
    QString changed;
    if (note->flags & Writing) {
        // Killed between a write and its sync: the file may differ by this
        // component's own writes; only another file is evidence.
        if (note->state.device != now->device || note->state.inode != now->inode)
            changed = u"it is another file"_s;
    } else {
        changed = changes(note->state, *now);
    }
    t->rebuildPending = (note->flags & Foreign) != 0;
    t->writtenByOthers = !changed.isEmpty() || t->rebuildPending;
    t->vouches = !t->writtenByOthers && !(note->flags & Writing) && (note->flags & Verified);
    t->flags = t->writtenByOthers ? quint32(Foreign) : (note->flags & Verified);
    if (!changed.isEmpty()) {
        ZLOG_WARN(u"the message database %1 was written by another program since this component last wrote it (%2): "
                  "pages that fail their checksum are taken as that program wrote them"_s.arg(
                      path, changed));
        // Kept until its pages have their checksums again: a kill meanwhile
        // must not make them look like damage to the next start, whatever
        // this one writes first.
        if (!writeNote(path, {note->flags & Writing ? note->state : *now, t->flags | (note->flags & Writing)}, true))
            ZLOG_WARN(u"that the message database %1 was written by another program could not be noted"_s.arg(path));
    } else if (t->writtenByOthers) {
        ZLOG_WARN(u"the message database %1 is still as another program wrote it: its pages get their checksums "
                  "again"_s.arg(path));
    }
}

bool ZantoStoreHistory::writtenByOthers(const QString &path)
{
    Tracked *t = trackedFor(path, false);
    if (!t)
        return false;
    const std::lock_guard lock(t->mutex);
    return t->writtenByOthers;
}

bool ZantoStoreHistory::rebuildPending(const QString &path)
{
    Tracked *t = trackedFor(path, false);
    if (!t)
        return false;
    const std::lock_guard lock(t->mutex);
    return t->rebuildPending;
}

bool ZantoStoreHistory::vouchesForTheFile(const QString &path)
{
    Tracked *t = trackedFor(path, false);
    if (!t)
        return false;
    const std::lock_guard lock(t->mutex);
    return std::exchange(t->vouches, false);
}

void ZantoStoreHistory::proven(const QString &path)
{
    Tracked *t = trackedFor(path, false);
    if (!t)
        return;
    const std::lock_guard lock(t->mutex);
    t->flags = Verified;
    t->writtenByOthers = false;
    t->rebuildPending = false;
    // Written with the next settled state when a write of this process is
    // under way; else the state last found holds (nothing wrote since).
    if (!t->wrote)
        noteSettled(t, t->last);
}

void ZantoStoreHistory::forget(const QString &path)
{
    Tracked *t = trackedFor(path, false);
    QFile::remove(noteOf(path));
    if (!t)
        return;
    const std::lock_guard lock(t->mutex);
    t->flags = 0;
    t->writtenByOthers = false;
    t->rebuildPending = false;
    t->vouches = false;
    t->noteSaysWriting = false;
    t->wrote = false;
    t->last = State();
}

ZantoStoreHistory::Tracked *ZantoStoreHistory::find(const char *fullName)
{
    if (!fullName)
        return nullptr;
    const std::lock_guard lock(g_registryMutex);
    const auto it = g_tracked.find(fullName);
    return it == g_tracked.end() ? nullptr : it->second.get();
}

int ZantoStoreHistory::noteWrite(Tracked *t, const std::function<int()> &write)
{
    // Held across the write: a sync of another handle notes no settled
    // state between the intent and the write.
    const std::lock_guard lock(t->mutex);
    t->wrote = true;
    if (!t->noteSaysWriting) {
        if (writeNote(t->path, {t->last, t->flags | Writing}, true)) {
            t->noteSaysWriting = true;
        } else if (::unlink(QFile::encodeName(noteOf(t->path)).constData()) == 0 || errno == ENOENT) {
            // Without the intent the next start could take this write for
            // another program's; without any note it has no evidence either
            // way.
            ZLOG_WARN(u"the history of the message database %1 could not be noted: it is dropped"_s.arg(t->path));
            t->noteSaysWriting = true;
        } else {
            return SQLITE_IOERR_WRITE;
        }
    }
    return write();
}

int ZantoStoreHistory::noteSync(Tracked *t, const std::function<int()> &sync,
                                const std::function<bool(unsigned char *header)> &readHeader)
{
    const std::lock_guard lock(t->mutex);
    const int rc = sync();
    if (rc != SQLITE_OK || (!t->wrote && !t->noteSaysWriting))
        return rc;
    // Without the header the intent stays: the file is taken as changed by
    // this component alone.
    unsigned char header[100];
    if (!readHeader(header))
        return rc;
    if (const std::optional<State> now = stateOf(t->path, header))
        noteSettled(t, *now);
    return rc;
}
