#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <memory>

class QPlainTextEdit;

// Puts a text document into a read-only text view without holding the GUI
// thread, whatever the document's size or shape: the file is read and
// decoded on a worker, then added a bounded step per turn of the event
// loop, the beginning first. A line longer than kPieceChars is cut into
// paragraphs of at most that many characters, at a space where there is
// one: the layout of one paragraph grows much faster than its length, so
// one long line held the thread for minutes. The feeder is a child of the
// view; the view's end (the preview closing) stops the work.
class ZantoDocTextFeeder : public QObject
{
    Q_OBJECT
public:
    // Larger files are shown up to this size.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    // The longest paragraph the view ever lays out.
    static constexpr int kPieceChars = 1000;
    // What one turn of the event loop adds at most (before cuts).
    static constexpr int kStepChars = 16 * 1024;

    // Starts showing `path` in `view`.
    static ZantoDocTextFeeder *start(const QString &path, QPlainTextEdit *view);
    ~ZantoDocTextFeeder() override;

    // The whole text is in the view.
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished();

private:
    explicit ZantoDocTextFeeder(QPlainTextEdit *view);
    void received(const QString &text);
    void step();
    // Text [from, to) with the cuts of long lines; carries m_run over steps.
    QString cut(qsizetype from, qsizetype to);

    QPlainTextEdit *m_view = nullptr; // the parent
    std::shared_ptr<std::atomic_bool> m_cancelled;
    QString m_text;
    qsizetype m_pos = 0;
    int m_run = 0; // characters since the last paragraph break
    bool m_finished = false;
};
