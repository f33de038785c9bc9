#include "Widgets/internal/ZantoLinkScanner.h"

#include "Core/ZantoLog.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringView>

#include <array>
#include <atomic>
#include <limits>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace ZantoLinkPatterns {

QString email()
{
    return uR"(([A-Z0-9a-z\._%+-]+@([A-Za-z0-9-]+\.)+[A-Za-z]{2,4}))"_s;
}

QString phone()
{
    return uR"((\d{3}-\d{8}|\d{3}-\d{7}|\d{4}-\d{8}|\d{4}-\d{7}|\d{7,}))"_s;
}

QString urlDomain()
{
    return uR"(((?i)(?:(?:https?|ftp):\/\/)?[a-zA-Z0-9\.\-]+\.([a-zA-Z]{2,4})(:\d+)?(/[a-zA-Z0-9\.\-~!@#$%^&*+?:_/=<>]*)?))"_s;
}

QString urlWwwOrAddress()
{
    return uR"((www.[a-zA-Z0-9\.\-]+\.([a-zA-Z]{2,4})(:\d+)?|(?:(?:https?|ftp):\/\/)?(?:(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9])\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9]|0)\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[1-9]|0)\.(?:25[0-5]|2[0-4][0-9]|[0-1][0-9]{2}|[1-9][0-9]|[0-9])))(?:\:\d{1,5})?(\/(?:(?:[a-zA-Z0-9\;\/\?\:\@\&\=\#\~\-\.\+\!\*\'\(\)\,\_])|(?:\%[a-fA-F0-9]{2}))*)?)"_s;
}

QString url()
{
    return u'(' + urlDomain() + u'|' + urlWwwOrAddress() + u')';
}

} // namespace ZantoLinkPatterns

namespace {

constexpr auto kOptions = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kAnchored =
    QRegularExpression::AnchorAtOffsetMatchOption | QRegularExpression::DontCheckSubjectStringMatchOption;

QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern, kOptions);
    expression.optimize();
    if (!expression.isValid())
        ZLOG_ERROR(u"link pattern does not compile: "_s + expression.errorString());
    return expression;
}

// Membership of characters in the character classes of the expressions,
// asked of the expression engine itself (so case folding and Unicode digits
// are exactly its own) and remembered: per basic-plane character one word
// holds a "known" and a "member" bit per class.
enum Class { Local, Digit, Host, Letter, Any, H, T, P, S, F, W, ClassCount };

class ClassTable
{
public:
    ClassTable()
    {
        const QStringList items{uR"([A-Z0-9a-z\._%+-])"_s, uR"(\d)"_s, uR"([a-zA-Z0-9\.\-])"_s, uR"([a-zA-Z])"_s,
                                u"."_s, u"h"_s, u"t"_s, u"p"_s, u"s"_s, u"f"_s, u"w"_s};
        for (const QString &item : items)
            m_expressions.append(compiled(QRegularExpression::anchoredPattern(item)));
        for (auto &entry : m_bmp)
            entry.store(0, std::memory_order_relaxed);
    }

    bool contains(Class cls, char32_t cp) const
    {
        const quint32 known = 1u << cls;
        const quint32 member = 1u << (cls + 16);
        if (cp < 0x10000) {
            const quint32 bits = m_bmp[cp].load(std::memory_order_relaxed);
            if (bits & known)
                return bits & member;
            const bool is = ask(cls, cp);
            m_bmp[cp].fetch_or(known | (is ? member : 0u), std::memory_order_relaxed);
            return is;
        }
        QMutexLocker lock(&m_mutex);
        const quint64 key = (quint64(cp) << 8) | quint64(cls);
        const auto it = m_astral.constFind(key);
        if (it != m_astral.constEnd())
            return *it;
        const bool is = ask(cls, cp);
        m_astral.insert(key, is);
        return is;
    }

private:
    bool ask(Class cls, char32_t cp) const
    {
        return m_expressions.at(cls).match(QString::fromUcs4(&cp, 1)).hasMatch();
    }

    QList<QRegularExpression> m_expressions;
    mutable std::array<std::atomic<quint32>, 0x10000> m_bmp;
    mutable QMutex m_mutex;
    mutable QHash<quint64, bool> m_astral;
};

const ClassTable &classes()
{
    static const ClassTable table;
    return table;
}

struct Expressions
{
    QRegularExpression email = compiled(ZantoLinkPatterns::email());
    QRegularExpression phone = compiled(ZantoLinkPatterns::phone());
    QRegularExpression urlDomain = compiled(ZantoLinkPatterns::urlDomain());
    QRegularExpression urlWwwOrAddress = compiled(ZantoLinkPatterns::urlWwwOrAddress());
    QRegularExpression domain = compiled(uR"(([A-Za-z0-9-]+\.)+[A-Za-z]{2,4})"_s);
    QRegularExpression common = compiled(ZantoLinkPatterns::email() + u'|' + ZantoLinkPatterns::phone() + u'|'
                                         + ZantoLinkPatterns::url());
};

const Expressions &expressions()
{
    static const Expressions e;
    return e;
}

class Scan
{
public:
    explicit Scan(const QString &text)
        : m_text(text)
        , m_n(int(text.size()))
        , m_c(classes())
        , m_e(expressions())
    {
        // Ends of the runs the greedy parts scan, and the next ".xx" (a dot
        // and two letters: a top-level domain's start) from each position.
        m_localEnd.assign(size_t(m_n) + 1, m_n);
        m_hostEnd.assign(size_t(m_n) + 1, m_n);
        m_nextTld.assign(size_t(m_n) + 2, m_n);
        for (int i = m_n - 1; i >= 0; --i) {
            if (text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()) {
                m_localEnd[i] = i;
                m_hostEnd[i] = i;
                m_nextTld[i] = m_nextTld[i + 1];
                continue;
            }
            const char32_t c = cp(i);
            const int next = i + width(i);
            m_localEnd[i] = m_c.contains(Local, c) ? m_localEnd[next] : i;
            m_hostEnd[i] = m_c.contains(Host, c) ? m_hostEnd[next] : i;
            m_nextTld[i] = isTldStart(i) ? i : m_nextTld[i + 1];
        }
    }

    QList<ZantoLinkMatch> run()
    {
        QList<ZantoLinkMatch> found;
        int p = 0;
        while (p < m_n) {
            const QRegularExpression *expression = nullptr;
            if (email(p))
                expression = &m_e.email;
            else if (phone(p))
                expression = &m_e.phone;
            else if (urlDomain(p))
                expression = &m_e.urlDomain;
            else if (www(p) || address(p))
                expression = &m_e.urlWwwOrAddress;
            if (!expression) {
                p += width(p);
                continue;
            }
            QRegularExpressionMatch match = expression->match(m_text, p, QRegularExpression::NormalMatch, kAnchored);
            if (!match.hasMatch() || match.capturedLength() == 0) {
                // The runs said it matches here: ask the whole expression.
                ZLOG_WARN(u"link scan disagrees with the expression at "_s + QString::number(p));
                match = m_e.common.match(m_text, p, QRegularExpression::NormalMatch, kAnchored);
                if (!match.hasMatch() || match.capturedLength() == 0) {
                    p += width(p);
                    continue;
                }
            }
            found.append(ZantoLinkMatch{match.capturedStart(), match.capturedLength()});
            p = int(match.capturedEnd());
        }
        return found;
    }

private:
    char32_t cp(int i) const
    {
        const QChar c = m_text.at(i);
        if (c.isHighSurrogate() && i + 1 < m_n && m_text.at(i + 1).isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_text.at(i + 1));
        return c.unicode();
    }
    int width(int i) const
    {
        return m_text.at(i).isHighSurrogate() && i + 1 < m_n && m_text.at(i + 1).isLowSurrogate() ? 2 : 1;
    }
    bool is(int i, Class cls) const { return i < m_n && m_c.contains(cls, cp(i)); }
    bool isChar(int i, char16_t c) const { return i < m_n && m_text.at(i).unicode() == c; }

    bool isTldStart(int i) const
    {
        // The letters are single units: no letter class member lies
        // outside the basic plane.
        return isChar(i, u'.') && is(i + 1, Letter) && width(i + 1) == 1 && is(i + 2, Letter);
    }

    // Digits (as \d counts them) from i, counting at most `cap`; `end`
    // receives the index after the counted ones.
    int digits(int i, int cap, int *end) const
    {
        int count = 0;
        while (count < cap && is(i, Digit)) {
            i += width(i);
            ++count;
        }
        if (end)
            *end = i;
        return count;
    }

    // "[A-Z0-9a-z._%+-]+@domain": the run before "@" is taken whole, so
    // every start inside one run before the same "@" fares alike.
    bool email(int p)
    {
        if (!is(p, Local))
            return false;
        const int at = m_localEnd[p];
        if (!isChar(at, u'@'))
            return false;
        if (at != m_domainAt) {
            m_domainAt = at;
            m_domainMatches = m_e.domain.match(m_text, at + 1, QRegularExpression::NormalMatch, kAnchored).hasMatch();
        }
        return m_domainMatches;
    }

    // 3 or 4 digits, "-", then 7 or more; or 7 digits or more.
    bool phone(int p) const
    {
        int end = 0;
        const int run = digits(p, 7, &end);
        if (run >= 7)
            return true;
        if (run != 3 && run != 4)
            return false;
        if (!isChar(end, u'-'))
            return false;
        return digits(end + 1, 7, nullptr) >= 7;
    }

    // "http://", "https://" or "ftp://" at p: its length, else 0.
    int scheme(int p) const
    {
        if (is(p, H) && is(p + 1, T) && is(p + 2, T) && is(p + 3, P)) {
            int i = p + 4;
            if (is(i, S))
                i += width(i);
            if (isChar(i, u':') && isChar(i + 1, u'/') && isChar(i + 2, u'/'))
                return i + 3 - p;
            // "https" failed on its ":": "http" followed by "s" cannot be
            // followed by ":" either.
            return 0;
        }
        if (is(p, F) && is(p + 1, T) && is(p + 2, P) && isChar(p + 3, u':') && isChar(p + 4, u'/')
            && isChar(p + 5, u'/'))
            return 6;
        return 0;
    }

    // "[a-zA-Z0-9.-]+\.[a-zA-Z]{2}" from j: the greedy run gives back until
    // a dot with two letters follows at least one character of it.
    bool hostWithTld(int j) const
    {
        if (!is(j, Host))
            return false;
        return m_nextTld[j + 1] < m_hostEnd[j];
    }

    bool urlDomain(int p) const
    {
        const int s = scheme(p);
        return (s > 0 && hostWithTld(p + s)) || hostWithTld(p);
    }

    bool www(int p) const
    {
        if (!(is(p, W) && is(p + 1, W) && is(p + 2, W)))
            return false;
        const int dot = p + 3; // the w class has single units only
        if (!is(dot, Any))
            return false;
        return hostWithTld(dot + width(dot));
    }

    bool asciiDigit(int i) const { return i < m_n && m_text.at(i) >= u'0' && m_text.at(i) <= u'9'; }

    // One of the first three numbers of a dotted address, which a "." must
    // follow: its digits are the whole run. The first may not be "0".
    int octet(int i, bool mayBeZero) const
    {
        int d = 0;
        while (d < 4 && asciiDigit(i + d))
            ++d;
        if (d == 0 || d > 3)
            return -1;
        const char16_t a = m_text.at(i).unicode();
        bool ok = false;
        if (d == 3) {
            const char16_t b = m_text.at(i + 1).unicode();
            const char16_t c = m_text.at(i + 2).unicode();
            ok = a == u'0' || a == u'1' || (a == u'2' && b <= u'4') || (a == u'2' && b == u'5' && c <= u'5');
        } else if (d == 2) {
            ok = a != u'0';
        } else {
            ok = mayBeZero || a != u'0';
        }
        return ok ? i + d : -1;
    }

    bool dottedAddress(int j) const
    {
        int i = octet(j, false);
        for (int k = 0; k < 2; ++k) {
            if (i < 0 || !isChar(i, u'.'))
                return false;
            i = octet(i + 1, true);
        }
        return i >= 0 && isChar(i, u'.') && asciiDigit(i + 1);
    }

    bool address(int p) const
    {
        const int s = scheme(p);
        return (s > 0 && dottedAddress(p + s)) || dottedAddress(p);
    }

    const QString &m_text;
    const int m_n;
    const ClassTable &m_c;
    const Expressions &m_e;
    std::vector<int> m_localEnd;
    std::vector<int> m_hostEnd;
    std::vector<int> m_nextTld;
    int m_domainAt = -1;
    bool m_domainMatches = false;
};

} // namespace

QList<ZantoLinkMatch> ZantoLinkScanner::scanCommonLinks(const QString &text)
{
    // The expression engine refuses text that is not valid UTF-16 (a lone
    // surrogate): leave such text to it, so the result stays its own.
    if (text.isEmpty())
        return {};
    if (!QStringView(text).isValidUtf16() || text.size() >= std::numeric_limits<int>::max() / 2)
        return scanCommonLinksByExpression(text);
    return Scan(text).run();
}

QList<ZantoLinkMatch> ZantoLinkScanner::scanCommonLinksByExpression(const QString &text)
{
    QList<ZantoLinkMatch> found;
    QRegularExpressionMatchIterator it = expressions().common.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength() > 0)
            found.append(ZantoLinkMatch{match.capturedStart(), match.capturedLength()});
    }
    return found;
}

namespace {

// "+", a country code and groups of digits: 8 to 15 digits in all.
const QRegularExpression &internationalPhone()
{
    static const QRegularExpression expression(uR"((?<![0-9A-Za-z+])\+[0-9]{1,3}(?:[ \-]?[0-9]{1,4}){2,6}(?![0-9]))"_s);
    return expression;
}

bool hasPhoneDigitCount(QStringView text)
{
    qsizetype digits = 0;
    for (const QChar c : text)
        digits += c.isDigit() ? 1 : 0;
    return digits >= 8 && digits <= 15;
}

// Names of files people send, which the expression takes for a name.tld.
bool isFileExtension(const QString &label)
{
    static const QSet<QString> extensions{
        u"html"_s, u"htm"_s,  u"md"_s,   u"txt"_s, u"pdf"_s, u"doc"_s, u"docx"_s, u"xls"_s,  u"xlsx"_s,
        u"ppt"_s,  u"pptx"_s, u"png"_s,  u"jpg"_s, u"jpeg"_s, u"gif"_s, u"bmp"_s, u"svg"_s, u"zip"_s,
        u"rar"_s,  u"gz"_s,   u"tar"_s,  u"7z"_s,  u"exe"_s, u"apk"_s, u"ipa"_s, u"dmg"_s, u"js"_s,
        u"css"_s,  u"json"_s, u"xml"_s,  u"csv"_s, u"log"_s, u"cpp"_s, u"hpp"_s, u"java"_s, u"py"_s,
        u"sh"_s,   u"bat"_s,  u"ini"_s,  u"yml"_s, u"yaml"_s, u"mp3"_s, u"mp4"_s, u"wav"_s, u"avi"_s,
        u"mov"_s,  u"mkv"_s,  u"amr"_s,  u"php"_s};
    return extensions.contains(label.toLower());
}

bool isCjk(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

// A letter of a host name the expression does not take: another script's
// letter or digit, but not a CJK one (text runs straight into addresses).
bool isForeignHostChar(QChar c)
{
    return c.unicode() > 0x7f && c.isLetterOrNumber() && !isCjk(c);
}

// The expression's characters of a path.
bool isPathChar(QChar c)
{
    static const QString others = u".-~!@#$%^&*+?:_/=<>"_s;
    return (c.unicode() < 0x80 && c.isLetterOrNumber()) || others.contains(c);
}

// Formatting characters the text does not show (a zero-width space, a
// joiner, a soft hyphen, a direction mark or override): a link that touches
// one does not look like what a tap opens ("exam\u200Bple.com" shows as
// one address and opens "ple.com").
bool isInvisibleFormat(QChar c)
{
    return c.category() == QChar::Other_Format;
}

bool touchesInvisible(const QString &text, qsizetype start, qsizetype end)
{
    if (start > 0 && isInvisibleFormat(text.at(start - 1)))
        return true;
    if (end < text.size() && isInvisibleFormat(text.at(end)))
        return true;
    for (qsizetype i = start; i < end; ++i)
        if (isInvisibleFormat(text.at(i)))
            return true;
    return false;
}

// Where explicit embeddings, overrides and isolates reorder the text (from
// their start to their end or the paragraph's): a link there shows in
// another order than it opens ("http://\u202E4592:2.0.0.721" shows one
// address and opens another). One flag per UTF-16 unit.
std::vector<bool> reorderedUnits(const QString &text)
{
    std::vector<bool> reordered;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if ((u >= 0x202A && u <= 0x202E && u != 0x202C) || (u >= 0x2066 && u <= 0x2068)) {
            ++depth;
        } else if ((u == 0x202C || u == 0x2069) && depth > 0) {
            --depth;
        } else if (u == u'\n' || u == u'\r' || u == 0x2029 || u == 0x0085 || (u >= 0x1C && u <= 0x1E)) {
            depth = 0;
        }
        if (depth > 0 && reordered.empty())
            reordered.assign(size_t(text.size()), false);
        if (!reordered.empty())
            reordered[size_t(i)] = depth > 0;
    }
    return reordered;
}

bool isReordered(const std::vector<bool> &reordered, const ZantoLinkMatch &match)
{
    if (reordered.empty())
        return false;
    for (qsizetype i = match.start; i < match.start + match.length; ++i)
        if (reordered[size_t(i)])
            return true;
    return false;
}

// A web address that is part of another kind of address: after another
// scheme's "://" ("ws://", "smb://"), or inside a path ("\\host\share",
// "a/b.com"). A tap would open it as an http address of its own.
bool isPartOfAnotherAddress(const QString &text, qsizetype start)
{
    if (start == 0)
        return false;
    const QChar before = text.at(start - 1);
    if (before == u'/' || before == u'\\')
        return true;
    return false;
}

// How far past a match a "(" is followed to its ")": a link is no longer,
// and text full of brackets costs no more than its length.
constexpr qsizetype kMaxBracketed = 256;

// A web address as the message shows it, starting at `from` at the
// earliest; false when it is none.
bool makeWhole(const QString &text, qsizetype from, ZantoLinkMatch &match)
{
    static const QRegularExpression whole(
        QRegularExpression::anchoredPattern(ZantoLinkPatterns::email() + u'|' + ZantoLinkPatterns::phone()), kOptions);
    if (whole.match(QStringView(text).mid(match.start, match.length)).hasMatch())
        return true; // an e-mail address or a number
    qsizetype start = match.start;
    qsizetype end = match.start + match.length;
    // The host's first letters, if the expression left them out: with its
    // scheme, if it has one ("http://аpple.com").
    qsizetype hostStart = start;
    while (hostStart > from && (isForeignHostChar(text.at(hostStart - 1)) || text.at(hostStart - 1) == u'-'))
        --hostStart;
    if (hostStart < start) {
        start = hostStart;
        const QStringView before = QStringView(text).mid(from, start - from);
        for (const QStringView scheme : {QStringView(u"http://"), QStringView(u"https://"), QStringView(u"ftp://")}) {
            if (before.endsWith(scheme, Qt::CaseInsensitive)) {
                start -= scheme.size();
                break;
            }
        }
    }
    QStringView link = QStringView(text).mid(start, end - start);
    const qsizetype schemeEnd = link.indexOf(u"://"_s);
    const qsizetype pathStart = link.indexOf(u'/', schemeEnd < 0 ? 0 : schemeEnd + 3);
    // "(…)" in a path stays, and the path goes on after it.
    if (pathStart >= 0) {
        const qsizetype limit = std::min(text.size(), end + kMaxBracketed);
        while (end < limit && text.at(end) == u'(') {
            int depth = 0;
            qsizetype i = end;
            for (; i < limit; ++i) {
                const QChar c = text.at(i);
                if (c == u'(')
                    ++depth;
                else if (c == u')' && --depth == 0)
                    break;
                else if (c != u')' && !isPathChar(c))
                    break;
            }
            if (i >= limit || depth != 0)
                break;
            end = i + 1;
            while (end < limit && isPathChar(text.at(end)))
                ++end;
        }
    }
    // A ")" whose "(" is not in the address is the text's.
    const QStringView part = QStringView(text).mid(start, end - start);
    qsizetype unopened = part.count(u')') - part.count(u'(');
    while (unopened > 0 && end > start && text.at(end - 1) == u')') {
        --end;
        --unopened;
    }
    link = QStringView(text).mid(start, end - start);
    // A tap opens http and https only: an ftp address is no link.
    if (link.startsWith(u"ftp://"_s, Qt::CaseInsensitive))
        return false;
    if (!link.contains(u"://"_s) && isPartOfAnotherAddress(text, start))
        return false;
    // A bare file name: no scheme, no "www.", no path or port.
    if (!link.contains(u"://"_s) && !link.startsWith(u"www."_s, Qt::CaseInsensitive) && !link.contains(u'/')
        && !link.contains(u':') && isFileExtension(link.mid(link.lastIndexOf(u'.') + 1).toString()))
        return false;
    match = ZantoLinkMatch{start, end - start};
    return true;
}

} // namespace

bool ZantoLinkScanner::isInternationalPhone(const QString &text)
{
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(internationalPhone().pattern()));
    return whole.match(text).hasMatch() && hasPhoneDigitCount(text);
}

QList<ZantoLinkMatch> ZantoLinkScanner::scanMessageLinks(const QString &text)
{
    QList<ZantoLinkMatch> found;
    // What a message shows as a link is exactly what a tap opens, or no link.
    const std::vector<bool> reordered = reorderedUnits(text);
    const auto shownAsItOpens = [&text, &reordered](const ZantoLinkMatch &match) {
        return !touchesInvisible(text, match.start, match.start + match.length) && !isReordered(reordered, match);
    };
    qsizetype from = 0;
    for (ZantoLinkMatch match : scanCommonLinks(text)) {
        // Inside the one before, which took its brackets in.
        if (match.start < from || !makeWhole(text, from, match))
            continue;
        from = match.start + match.length;
        if (shownAsItOpens(match))
            found.append(match);
    }
    // International numbers, in place of what they overlap.
    QRegularExpressionMatchIterator it = internationalPhone().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch phone = it.next();
        if (!hasPhoneDigitCount(phone.capturedView()))
            continue;
        const ZantoLinkMatch number{phone.capturedStart(), phone.capturedLength()};
        found.removeIf([&number](const ZantoLinkMatch &m) {
            return m.start < number.start + number.length && number.start < m.start + m.length;
        });
        if (!shownAsItOpens(number))
            continue; // and no part of it either
        const auto at = std::find_if(found.begin(), found.end(),
                                     [&number](const ZantoLinkMatch &m) { return m.start > number.start; });
        found.insert(at, number);
    }
    return found;
}
