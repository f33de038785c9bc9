// Every line of the component goes through its own log. Qt's message
// handler, with none installed by the host, writes to stderr and waits for
// it: a pipe nobody reads stalls the caller for good. So does a plain write
// to stderr. This reads the component's sources and names every statement
// that would take either way.
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The source with comments and the contents of string and character
// literals blanked (line breaks kept, so line numbers stay).
QString codeOnly(const QString &source)
{
    QString out = source;
    enum class In { Code, LineComment, BlockComment, String, Char, RawString } state = In::Code;
    QString rawEnd;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const QChar next = i + 1 < out.size() ? out.at(i + 1) : QChar();
        switch (state) {
        case In::Code:
            if (c == u'/' && next == u'/') {
                state = In::LineComment;
                out[i] = u' ';
            } else if (c == u'/' && next == u'*') {
                state = In::BlockComment;
                out[i] = u' ';
            } else if (c == u'R' && next == u'"' && (i == 0 || !out.at(i - 1).isLetterOrNumber()
                                                     || out.at(i - 1) == u'u' || out.at(i - 1) == u'8'
                                                     || out.at(i - 1) == u'L' || out.at(i - 1) == u'U')) {
                const qsizetype open = out.indexOf(u'(', i + 2);
                if (open < 0)
                    break;
                rawEnd = QString(u')') + out.mid(i + 2, open - i - 2) + u'"';
                state = In::RawString;
                i = open;
            } else if (c == u'"') {
                state = In::String;
            } else if (c == u'\'' && !(i > 0 && out.at(i - 1).isLetterOrNumber())) {
                state = In::Char; // not a digit separator (1'000)
            }
            break;
        case In::LineComment:
            if (c == u'\n')
                state = In::Code;
            else
                out[i] = u' ';
            break;
        case In::BlockComment:
            if (c == u'*' && next == u'/') {
                out[i] = out[i + 1] = u' ';
                ++i;
                state = In::Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case In::String:
        case In::Char:
            if (c == u'\\') {
                out[i] = u' ';
                if (i + 1 < out.size() && out.at(i + 1) != u'\n')
                    out[++i] = u' ';
            } else if (c == (state == In::String ? u'"' : u'\'')) {
                state = In::Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case In::RawString:
            if (QStringView(out).sliced(i).startsWith(rawEnd)) {
                i += rawEnd.size() - 1;
                state = In::Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        }
    }
    return out;
}

// "line: statement" for every use of Qt's handler or a blocking stderr write.
QStringList pathsToTheConsole(const QString &source)
{
    static const QRegularExpression use(
        uR"re(\bq(?:C)?(?:Debug|Info|Warning|Critical|Fatal)\s*\(|\bQMessageLogger\b|\bqt_message_output\b|\bqInstallMessageHandler\b|\bqErrnoWarning\b|\bQDebug\s*\(\s*Qt\w*Msg|\bstd::(?:cerr|clog)\b|\bf(?:printf|puts|write)\s*\([^;]*\bstderr\b|\bperror\s*\()re"_s);
    const QString code = codeOnly(source);
    const QStringList codeLines = code.split(u'\n');
    const QStringList sourceLines = source.split(u'\n');
    QStringList found;
    for (qsizetype i = 0; i < codeLines.size(); ++i) {
        if (use.match(codeLines.at(i)).hasMatch())
            found.append(u"%1: %2"_s.arg(i + 1).arg(sourceLines.value(i).trimmed()));
    }
    return found;
}

TEST(ZantoLogSources, TheScannerFindsEveryWayToTheConsoleAndNothingElse)
{
    const QString sample = uR"src(
void f()
{
    qCWarning(lcZantoSql).noquote() << "read-only open failed:" << path;
    qDebug() << 1;
    qWarning("%d", 2);
    QMessageLogger(__FILE__, __LINE__, nullptr).info() << 3;
    std::cerr << "x";
    fprintf(stderr, "y\n");
    qInstallMessageHandler(nullptr);
    // qWarning() in a comment
    /* qCDebug(lc) in a block
       comment */
    const char *text = "qWarning( in a string";
    const char *raw = R"x(qDebug() in a raw string)x";
    ZCLOG_WARN(lcZantoSql).noquote() << "through the log";
    ZLOG_DEBUG(u"qWarning() named in a line"_s);
    int n = 1'000; qDebugLike(n);
}
)src"_s;
    const QStringList found = pathsToTheConsole(sample);
    EXPECT_EQ(found,
              (QStringList{u"4: qCWarning(lcZantoSql).noquote() << \"read-only open failed:\" << path;"_s,
                           u"5: qDebug() << 1;"_s, u"6: qWarning(\"%d\", 2);"_s,
                           u"7: QMessageLogger(__FILE__, __LINE__, nullptr).info() << 3;"_s,
                           u"8: std::cerr << \"x\";"_s, u"9: fprintf(stderr, \"y\\n\");"_s,
                           u"10: qInstallMessageHandler(nullptr);"_s}))
        << found.join(u'\n').toStdString();
}

// The component's own log is the only way out. (The demo, a host, installs
// a handler of its own and may use Qt's.)
TEST(ZantoLogSources, NoLineOfTheComponentGoesToQtsHandlerOrBlocksOnStderr)
{
    const QString root = QStringLiteral(ZANTO_SOURCE_DIR) + u"/ZantoSDK"_s;
    QDirIterator it(root, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    QStringList found;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const QString &line : pathsToTheConsole(QString::fromUtf8(file.readAll())))
            found.append(path.mid(root.size() + 1) + u':' + line);
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << "use ZLOG_* or ZCLOG_* (PlatformLogLine.h) instead:\n"
                                 << found.join(u'\n').toStdString();
}

} // namespace
