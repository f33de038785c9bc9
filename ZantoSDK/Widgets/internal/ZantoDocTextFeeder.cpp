#include "Widgets/internal/ZantoDocTextFeeder.h"

#include "Core/ZantoLog.h"
#include "Widgets/internal/ZantoTextDecoding.h"

#include <QtCore/QFile>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QTextCursor>
#include <QtWidgets/QPlainTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// A cut looks this far back for a space to break at.
constexpr int kCutSlack = 80;
constexpr qint64 kReadChunk = 1024 * 1024;

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// Reads in pieces so that a closed preview stops a large read early.
QByteArray readBounded(const QString &path, const std::atomic_bool &cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZLOG_WARN(u"text document not readable: "_s + path);
        return {};
    }
    if (file.size() > ZantoDocTextFeeder::kMaxBytes)
        ZLOG_DEBUG(u"text document shown up to %1 bytes: "_s.arg(ZantoDocTextFeeder::kMaxBytes) + path);
    QByteArray bytes;
    while (!cancelled && bytes.size() < ZantoDocTextFeeder::kMaxBytes) {
        const QByteArray chunk = file.read(std::min(kReadChunk, ZantoDocTextFeeder::kMaxBytes - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return bytes;
}

} // namespace

ZantoDocTextFeeder::ZantoDocTextFeeder(QPlainTextEdit *view)
    : QObject(view)
    , m_view(view)
    , m_cancelled(std::make_shared<std::atomic_bool>(false))
{
}

ZantoDocTextFeeder::~ZantoDocTextFeeder()
{
    *m_cancelled = true;
}

ZantoDocTextFeeder *ZantoDocTextFeeder::start(const QString &path, QPlainTextEdit *view)
{
    auto *feeder = new ZantoDocTextFeeder(view); // child of the view
    // Appending builds no undo history: the view is read-only.
    view->setUndoRedoEnabled(false);
    std::shared_ptr<std::atomic_bool> cancelled = feeder->m_cancelled;
    QThreadPool::globalInstance()->start([feeder, path, cancelled] {
        const QByteArray bytes = readBounded(path, *cancelled);
        if (*cancelled)
            return;
        const QString text = ZantoTextDecoding::decode(bytes);
        if (*cancelled)
            return;
        // Dropped with the feeder when the preview has closed meanwhile.
        QMetaObject::invokeMethod(feeder, [feeder, text] { feeder->received(text); }, Qt::QueuedConnection);
    });
    return feeder;
}

void ZantoDocTextFeeder::received(const QString &text)
{
    m_text = text;
    m_pos = 0;
    step();
}

void ZantoDocTextFeeder::step()
{
    if (m_pos >= m_text.size()) {
        m_text.clear();
        m_finished = true;
        Q_EMIT finished();
        return;
    }
    qsizetype to = std::min(m_text.size(), m_pos + kStepChars);
    // A step never ends inside a surrogate pair or between CR and LF (the
    // pair would give two paragraph breaks).
    if (to < m_text.size()
        && (m_text.at(to - 1).isHighSurrogate() || (m_text.at(to - 1) == u'\r' && m_text.at(to) == u'\n')))
        ++to;
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(cut(m_pos, to));
    m_pos = to;
    // The rest on later turns: input and painting come in between.
    QTimer::singleShot(0, this, [this] { step(); });
}

QString ZantoDocTextFeeder::cut(qsizetype from, qsizetype to)
{
    QString out;
    out.reserve(to - from + (to - from) / kPieceChars + 2);
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = m_text.at(i);
        if (isBreak(c)) {
            out.append(c);
            m_run = 0;
            continue;
        }
        // Full, or would be full in the middle of a surrogate pair: a break
        // after the last space of the piece's tail, else right here.
        if (m_run >= kPieceChars || (m_run == kPieceChars - 1 && c.isHighSurrogate())) {
            qsizetype at = out.size();
            const qsizetype runStart = std::max<qsizetype>(0, out.size() - m_run);
            for (qsizetype k = out.size() - 1; k >= runStart && k >= out.size() - kCutSlack; --k) {
                if (out.at(k).isSpace()) {
                    at = k + 1;
                    break;
                }
            }
            out.insert(at, u'\n');
            m_run = int(out.size() - at - 1);
        }
        out.append(c);
        ++m_run;
    }
    return out;
}
