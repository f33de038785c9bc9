#include "Engine/internal/ZantoTesvoFraming.h"

#include "Engine/ZantoBasePDU.h"
#include "Engine/ZantoTesvoHeader.h"

#include <QtCore/QtEndian>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The version this client speaks; earlier ones differ only in the
// addressee rule, later ones are not known to it.
constexpr qint16 kNewestVersion = 20;
constexpr qint32 kMd5Length = 32;

bool sentToClients(quint32 command)
{
    switch (command) {
    case ZantoTesvoCommandLoginResp:
    case ZantoTesvoCommandQuit:
    case ZantoTesvoCommandQuitResp:
    case ZantoTesvoCommandActive:
    case ZantoTesvoCommandActiveResp:
    case ZantoTesvoCommandFindEntryResp:
    case ZantoTesvoCommandMessage:
    case ZantoTesvoCommandMessageResp:
    case ZantoTesvoCommandSplited:
        return true;
    default:
        return false;
    }
}

// Walks a unit's own fields. Fields are read only where they lie inside the
// unit's length; one that would cross it ends the walk "past the length".
class FieldWalk
{
public:
    FieldWalk(const char *data, qsizetype available, qint32 length)
        : m_data(data)
        , m_available(available)
        , m_length(length)
    {
    }

    // The fields' end; nullopt while a field to read has not arrived.
    std::optional<qint64> end() const
    {
        if (m_pending)
            return std::nullopt;
        return m_past ? qint64(m_length) + 1 : m_at;
    }
    bool going() const { return !m_pending && !m_past; }

    void skip(qint64 count)
    {
        if (!going())
            return;
        if (count < 0 || m_at + count > m_length) {
            m_past = true;
            return;
        }
        m_at += count;
    }
    std::optional<quint8> u8()
    {
        if (!take(1))
            return std::nullopt;
        return quint8(m_data[m_at - 1]);
    }
    std::optional<qint32> i32()
    {
        if (!take(4))
            return std::nullopt;
        return qFromBigEndian<qint32>(m_data + m_at - 4);
    }

private:
    bool take(qint64 count)
    {
        if (!going())
            return false;
        if (m_at + count > m_length) {
            m_past = true;
            return false;
        }
        if (m_at + count > m_available) {
            m_pending = true;
            return false;
        }
        m_at += count;
        return true;
    }

    const char *m_data;
    qsizetype m_available;
    qint32 m_length;
    qint64 m_at = ZantoTesvo::HeaderLength;
    bool m_pending = false;
    bool m_past = false;
};

// Where the fields of a unit of `command` end; past the length, or nullopt
// while bytes are missing. A layout the unit does not fill ends past it.
std::optional<qint64> fieldsEnd(const char *data, qsizetype available, qint32 length, qint16 version,
                                quint32 command)
{
    FieldWalk walk(data, available, length);
    const auto addressee = [&] {
        if (!ZantoBasePDU::carriesAddressee(command, version))
            return;
        if (const std::optional<quint8> n = walk.u8())
            walk.skip(*n);
    };
    const auto sized = [&] {
        const std::optional<qint32> n = walk.i32();
        if (n)
            walk.skip(*n); // a negative size runs past
    };
    switch (command) {
    case ZantoTesvoCommandActive:
    case ZantoTesvoCommandActiveResp:
        break; // the header alone
    case ZantoTesvoCommandLoginResp:
    case ZantoTesvoCommandQuit:
        walk.skip(1);
        break;
    case ZantoTesvoCommandQuitResp:
        return length; // nothing in it is read
    case ZantoTesvoCommandFindEntryResp:
        walk.skip(1);
        if (const std::optional<quint8> n = walk.u8())
            walk.skip(*n);
        break;
    case ZantoTesvoCommandMessage:
    case ZantoTesvoCommandMessageResp:
        addressee();
        sized();
        break;
    case ZantoTesvoCommandSplited: {
        addressee();
        const std::optional<qint32> index = walk.i32();
        walk.skip(3 * 4); // count, original length, original command
        if (index && *index == 0)
            walk.skip(kMd5Length);
        sized();
        break;
    }
    default:
        break;
    }
    return walk.end();
}

} // namespace

QString ZantoTesvoFraming::headProblem(const char *data)
{
    const qint32 length = qFromBigEndian<qint32>(data);
    if (length < ZantoTesvo::HeaderLength || length >= ZantoTesvo::MaxUnitLength)
        return u"length %1"_s.arg(length);
    const qint16 version = qFromBigEndian<qint16>(data + 4);
    if (version < 1 || version > kNewestVersion)
        return u"version %1"_s.arg(version);
    const quint32 command = qFromBigEndian<quint32>(data + 6);
    if (!sentToClients(command))
        return u"command 0x%1"_s.arg(command, 0, 16);
    return QString();
}

ZantoTesvoFraming::Frame ZantoTesvoFraming::frameAt(const char *data, qsizetype available)
{
    Frame frame;
    if (available < ZantoTesvo::HeaderLength)
        return frame;
    const QString problem = headProblem(data);
    if (!problem.isEmpty()) {
        frame.verdict = Verdict::Lost;
        frame.reason = problem;
        return frame;
    }
    const qint32 length = qFromBigEndian<qint32>(data);
    const qint16 version = qFromBigEndian<qint16>(data + 4);
    const quint32 command = qFromBigEndian<quint32>(data + 6);
    frame.length = length;
    const std::optional<qint64> end = fieldsEnd(data, available, length, version, command);
    if (!end)
        return frame;
    // Whether a header can start at `at`; nullopt until its bytes are in.
    const auto headerAt = [&](qint64 at) -> std::optional<bool> {
        if (at + HeadLength > available)
            return std::nullopt;
        return headProblem(data + at).isEmpty();
    };
    const auto whole = [&] {
        frame.verdict = available >= length ? Verdict::Unit : Verdict::Wait;
    };
    if (*end == length) {
        whole();
        return frame;
    }
    if (*end < length) {
        // Either the length or a field inside is wrong: a header where the
        // fields end says it is the length.
        const std::optional<bool> next = headerAt(*end);
        if (!next)
            return frame;
        if (*next) {
            frame.verdict = Verdict::Lost;
            frame.reason = u"command 0x%1 of length %2 whose fields end at %3"_s.arg(command, 0, 16).arg(length).arg(*end);
            return frame;
        }
        whole();
        return frame;
    }
    // The fields run past the length: the length holds when a header
    // follows it.
    const std::optional<bool> next = headerAt(length);
    if (!next)
        return frame;
    if (!*next) {
        frame.verdict = Verdict::Lost;
        frame.reason = u"command 0x%1 of length %2 whose fields run past it"_s.arg(command, 0, 16).arg(length);
        return frame;
    }
    frame.verdict = Verdict::Unit;
    return frame;
}
