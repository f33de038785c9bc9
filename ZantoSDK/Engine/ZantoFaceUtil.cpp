/*
 * Maps the emoticon names users see, such as "[微笑]", to the codes sent in messages, such as
 * "$12$", and to icon file names, and rewrites text in either direction. initData expands the runs
 * below into parallel name and code lists. It then fills the three lookup maps and the keyboard
 * item list from them, so lookups work from the first call of sharedFaceUtil. Rewriting scans with
 * a regular expression and substitutes only the matches found in the maps, leaving all other text
 * unchanged.
 */
#include "Engine/ZantoFaceUtil.h"

#include "Core/ZantoLog.h"

#include <QtCore/QRegularExpression>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// The table in keyboard order, as runs of consecutive codes: each run gives
// its first code and the names of its rows. The codes cover 0..153 once.
struct FaceRun
{
    int firstCode;
    const char16_t *names; // separated by one space
};

constexpr FaceRun faceRuns[] = {
    {0, u"[呲牙] [调皮] [流汗] [偷笑] [再见] [大哭] [嘘] [酷] [抓狂] [委屈] [得意] [吐] [微笑] [猪]"},
    {94, u"[撇嘴] [色] [发呆] [流泪] [害羞] [闭嘴] [睡] [尴尬] [发怒] [惊讶] [难过] [冷汗] [愉快] [白眼] "
         u"[傲慢] [饥饿] [困] [惊恐] [憨笑] [悠闲] [奋斗] [咒骂] [疑问] [晕] [疯了] [衰] [骷髅] [敲打] "
         u"[擦汗] [抠鼻] [鼓掌] [糗大了] [坏笑] [左哼哼] [右哼哼] [哈欠] [鄙视] [快哭了] [阴险] [亲亲] "
         u"[吓] [可怜] [西瓜] [啤酒] [灌篮] [乒乓] [饭] [嘴唇] [心碎] [蛋糕] [闪电] [刀] [踢足球] [月亮] "
         u"[太阳] [礼品] [拥抱]"},
    {14, u"[玫瑰]"},
    {24, u"[凋谢] [瓢虫]"},
    {15, u"[便便] [炸弹] [菜刀] [爱心] [强] [弱] [握手] [胜利] [抱拳]"},
    {26, u"[勾引] [OK] [爱你]"},
    {151, u"[拳头] [差劲] [NO]"},
    {29, u"[咖啡] [开心] [高兴] [嘻嘻] [大笑] [笑cry] [小样] [唔] [忧伤] [爽] [神气] [嫌弃] [哭] [惊] "
         u"[花痴] [飞吻] [呆] [呆住] [吓傻了] [恐怖] [不要] [困了] [口罩] [生气] [恶魔] [腹黑笑] [双眼] "
         u"[睡觉] [家] [跳舞] [猪头] [狗] [食指] [耶] [成交] [揍你] [棒] [肌肉] [挥手] [击掌] [保佑] "
         u"[下午茶] [冰淇淋] [西瓜] [吃面] [蛋糕] [玉米] [鸡腿] [吃药] [足球] [篮球] [骑车] [飞机] [红心] "
         u"[心形礼] [礼物] [圣诞树] [庆祝] [圣诞老人] [blingbling] [花瓣] [绿叶] [雪花] [一百分] [粑粑]"},
};

// Names take in Chinese characters, so \w must follow Unicode, not ASCII.
constexpr auto patternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression &faceNamePattern()
{
    // Compiled once, on first use; the language makes that initialisation safe across threads.
    static const QRegularExpression pattern(u"\\[\\w+\\]"_s, patternOptions);
    return pattern;
}

const QRegularExpression &faceMsgPattern()
{
    static const QRegularExpression pattern(u"\\$(\\d+)\\$"_s, patternOptions);
    return pattern;
}

// Reads an integer the way a lenient text-to-number conversion does: leading
// white space, an optional sign, then digits up to the first other
// character; 0 when there are none; clamped on overflow.
qint64 leadingInteger(QStringView text)
{
    // For example, "  -12x" reads -12 and "x12" reads 0.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    quint64 value = 0;
    // A negative number may reach one more than qint64's maximum, since the minimum's magnitude is
    // 2^63.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const quint64 digit = text.at(i).unicode() - u'0';
        // Stops before value * 10 + digit would pass the limit, then clamps. So
        // "99999999999999999999" reads 9223372036854775807, and the same with a minus sign reads
        // the minimum.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (negative)
        return value == limit ? std::numeric_limits<qint64>::min() : -qint64(value);
    return qint64(value);
}

// Replaces every match of `pattern` in one pass, left to right; a match
// that `replacement` leaves null stays as it is.
template <typename Replace>
QString replaceMatches(const QString &text, const QRegularExpression &pattern, Replace replacement)
{
    QString result;
    qsizetype copied = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString replaced = replacement(match);
        if (replaced.isNull())
            continue;
        // The result is built only once a replacement happens, so text with nothing to change is
        // returned as it came.
        if (result.isNull())
            result.reserve(text.size());
        // Copies the text between the previous replaced match and this one, which also carries
        // over any matches skipped in between.
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replaced;
        copied = match.capturedEnd();
    }
    if (result.isNull())
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace

ZantoFaceUtil *ZantoFaceUtil::sharedFaceUtil()
{
    // Built on first call, with the tables filled by the constructor; the language makes that
    // first construction safe across threads.
    static ZantoFaceUtil instance;
    return &instance;
}

ZantoFaceUtil::ZantoFaceUtil()
{
    initData();
}

void ZantoFaceUtil::initData()
{
    for (const FaceRun &run : faceRuns) {
        // Codes rise by one per name within a run, so {24, "[凋谢] [瓢虫]"} gives "$24$" and "$25$".
        int code = run.firstCode;
        const QStringList names = QString::fromUtf16(run.names).split(u' ', Qt::SkipEmptyParts);
        for (const QString &name : names) {
            m_faceNameList.append(name);
            m_faceMsgList.append(u"$%1$"_s.arg(code++));
        }
    }

    m_items.reserve(m_faceNameList.size());
    for (qsizetype i = 0; i < m_faceNameList.size(); ++i) {
        const QString &name = m_faceNameList.at(i);
        const QString &msg = m_faceMsgList.at(i);
        // The icon is named by the code, not the keyboard position: "[凋谢]" at "$24$" uses
        // "bq24.png".
        const QString icon = u"bq%1.png"_s.arg(getFaceFileName(msg, i));
        m_items.append(QVariantMap{{u"faceName"_s, name}, {u"faceIcon"_s, icon}, {u"faceMsg"_s, msg}});
        m_msgByName.insert(name, msg);
        m_iconByMsg.insert(msg, icon);
        m_nameByMsg.insert(msg, name);
    }
}

const QList<QVariantMap> &ZantoFaceUtil::getFaceIconList() const
{
    return m_items;
}

QString ZantoFaceUtil::getFaceMsgByName(const QString &faceName) const
{
    return m_msgByName.value(faceName);
}

QString ZantoFaceUtil::getFaceIconByFaceMsg(const QString &faceMsg) const
{
    return m_iconByMsg.value(faceMsg);
}

qint64 ZantoFaceUtil::getFaceFileName(const QString &faceMsg, qint64 index)
{
    if (faceMsg.isNull())
        return index;
    QString digits = faceMsg;
    // "$007$" becomes "007" and reads 7; a null code falls back to the given index.
    digits.remove(u'$');
    return leadingInteger(digits);
}

QString ZantoFaceUtil::replaceFaceName(const QString &text) const
{
    if (text.isNull())
        return text;
    return replaceMatches(text, faceNamePattern(), [this](const QRegularExpressionMatch &match) {
        // A bracketed word that is no emoticon name, such as "[abc]", stays as typed.
        return m_msgByName.value(match.captured(0));
    });
}

QString ZantoFaceUtil::replaceFaceMsg(const QString &text) const
{
    if (text.isNull())
        return text;
    // Only whole codes are in the table: "$007$" and "$154$" stay.
    return replaceMatches(text, faceMsgPattern(), [this](const QRegularExpressionMatch &match) {
        return m_nameByMsg.value(match.captured(0));
    });
}

QString ZantoFaceUtil::spokenText(const QString &text) const
{
    QString said = replaceFaceMsg(text);
    // U+FFFC, the character that stands in for an embedded object in text, reads as "[表情]".
    // simplified then collapses runs of white space and trims the ends.
    return said.replace(QChar(0xfffc), u"[表情]"_s).simplified();
}

QStringList ZantoFaceUtil::arrayOfCaptureComponentsOfString(const QString &text, const QString &pattern)
{
    QStringList components;
    if (text.isNull())
        return components;
    // Compiled on every call, with the same Unicode-aware options as the face patterns.
    const QRegularExpression expression(pattern, patternOptions);
    if (!expression.isValid()) {
        ZLOG_WARN(u"invalid pattern: "_s + expression.errorString());
        return components;
    }
    const int groups = expression.captureCount();
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Each match adds captureCount() + 1 entries, the whole match first. For example,
        // "\$(\d+)\$" over "a$1$b$22$" gives "$1$", "1", "$22$", "22".
        for (int group = 0; group <= groups; ++group) {
            const QString captured = match.captured(group);
            // A group that took no part in the match is stored as "", so the entries of each match
            // stay aligned.
            components.append(captured.isNull() ? u""_s : captured);
        }
    }
    return components;
}
