/*
 * Checks that the image bundle serves every image the screens and the library source ask for.
 * Names come from a hand-kept list, from numbered families expanded over their ranges, and from
 * string literals scanned out of the source tree. Each must load at scale 1 and 2 with the
 * matching pixel ratio and the same device-independent size. Numbered patterns in the source that
 * fit no family only need some number from 0 to 20 to resolve. A second case samples emoji
 * pictures for their size and colour.
 */
#include "support/TestSupport.h"

#include "Platform/UIKit/BundleImage.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QColor>

#include <algorithm>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

// The names the screens ask for (their code grows round them): the loading
// and voice frames, placeholders, save and result icons, the input bar's,
// the rows' and the screens' icons.
const QStringList kScreenImages{
    u"img_list_user_default"_s, u"img_class_default"_s, u"img_nodate_tongyong"_s, u"zanto_hud_success"_s,
    u"zanto_hud_error"_s, u"save_icon"_s, u"save_icon_highlighted"_s, u"icon_head_back"_s,
    u"icon_infrom_delPlay"_s, u"icon_chat_bubble"_s, u"icon_chat_bubble_blue"_s, u"icon_chat_bubble_right"_s,
    u"icon_chat_add"_s, u"icon_chat_add_sel"_s, u"icon_chat_face"_s, u"icon_chat_face_sel"_s,
    u"icon_chat_input"_s, u"icon_chat_input_sel"_s, u"icon_chat_speaking"_s, u"icon_chat_speaking_sel"_s,
    u"icon_chat_failure"_s, u"icon_chat_msg_at"_s, u"icon_chat_new_msg"_s, u"icon_chatlist_top"_s,
    u"icon_list_failure"_s, u"icon_list_ing"_s, u"icon_redball"_s, u"icon_silent"_s, u"icon_arrowright"_s,
    u"icon_form_arrow_r"_s, u"icon_add_sel"_s, u"icon_checkbox"_s, u"icon_checkbox_sel"_s, u"icon_radio"_s,
    u"icon_radio_sel"_s, u"icon_select_no"_s, u"icon_delete"_s, u"icon_delete_emoji"_s, u"icon_plus"_s,
    u"icon_minus"_s, u"icon_navigation_more"_s, u"icon_nav_more"_s, u"icon_menu_close"_s, u"icon_more_close"_s,
    u"icon_share_refresh"_s, u"icon_shaixuan"_s, u"icon_user_contact_add"_s, u"icon_user_contact_delete"_s,
    u"voice_bg"_s, u"voice_wave_bg"_s, u"voice_wave"_s, u"voice_cancel"_s, u"btn_msg_insert_album"_s,
    u"btn_msg_insert_shot"_s, u"btn_msg_insert_doc"_s, u"bg_index_pop"_s, u"fadeLeft_black"_s,
    u"fadeRight_black"_s, u"fadeLeft_blue"_s, u"fadeRight_blue"_s, u"fadeLeft_trans"_s, u"fadeRight_trans"_s,
    u"icon_chat_edit_voice01"_s, u"icon_chat_edit_voice02"_s, u"icon_chat_edit_voice01-black"_s,
    u"icon_chat_edit_voice02-black"_s,
};

// Numbered families: a pattern and the numbers it takes.
struct Family
{
    // A format string with one %1 that takes each number from first to last, both ends included.
    QString pattern;
    int first;
    int last;
};
// loding_%1 with 1 to 8 gives loding_1 through loding_8, and bq%1 with 0 to 153 gives 154 names.
const QList<Family> kFamilies{
    {u"loding_%1"_s, 1, 8},
    {u"icon_doc_%1"_s, 0, 8},
    {u"icon_chat_edit_voice_ing0%1"_s, 1, 3},
    {u"icon_chat_edit_voice_ing0%1-black"_s, 1, 3},
    {u"bq%1"_s, 0, 153},
};

// Every image name written in the component's code: the arguments of the
// image look-ups, and literals shaped like image names.
QSet<QString> namesInCode()
{
    // Matches a quoted literal made of an optional name.bundle/ folder, one of the listed
    // prefixes, then letters, digits, _, - or %, and an optional .png. Group 1 is the literal
    // without its quotes.
    static const QRegularExpression literal(
        uR"re("((?:[A-Za-z]+\.bundle/)?(?:icon_|img_|btn_msg_|voice_|loding_|bg_index|fadeLeft_|fadeRight_|save_icon|zanto_hud_|bq)[A-Za-z0-9_\-%]*(?:\.png)?)")re"_s);
    QSet<QString> names;
    QDirIterator it(QStringLiteral(ZANTO_SOURCE_DIR "/ZantoSDK"), {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch &m : literal.globalMatch(text)) {
            QString name = m.captured(1);
            // The folder and extension are dropped, so a literal such as a.bundle/icon_plus.png is
            // kept as icon_plus.
            const qsizetype slash = name.lastIndexOf(u'/');
            if (slash >= 0)
                name = name.mid(slash + 1);
            if (name.endsWith(u".png"_s))
                name.chop(4);
            // A prefix that code tests names against is no name.
            if (name.endsWith(u'_') || name.endsWith(u'-'))
                continue;
            names.insert(name);
        }
    }
    return names;
}

// Gives true at the first pixel that is more than half opaque (alpha over 128) and saturated above
// 100 on the 0 to 255 HSV scale. A grey or fully clear picture gives false.
bool hasColour(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.hsvSaturation() > 100)
                return true;
        }
    }
    return false;
}

TEST(BundleImagesTest, EveryImageTheCodeAndTheScreensNameResolvesAtBothScales)
{
    QStringList wanted = kScreenImages;
    QStringList unknownPatterns;
    for (const QString &name : namesInCode()) {
        // A name without % is wanted as it stands. A name with % is a pattern, and is only checked
        // against the families.
        if (!name.contains(u'%')) {
            wanted.append(name);
            continue;
        }
        bool known = false;
        // A pattern is known when it equals a family's pattern in its %1 form or its printf-style
        // %d form; bq%d matches bq%1.
        for (const Family &f : kFamilies)
            known = known || f.pattern == name || QString(f.pattern).replace(u"%1"_s, u"%d"_s) == name;
        // Names with a word in place of the number (the tab bar's edge
        // shades) are listed one by one above.
        const QStringList words{u"black"_s, u"blue"_s, u"trans"_s};
        // A pattern is also known when putting each of black, blue and trans in place of %1 gives
        // a listed name, as fadeLeft_%1 gives fadeLeft_black, fadeLeft_blue and fadeLeft_trans.
        known = known || std::all_of(words.begin(), words.end(), [&](const QString &word) {
            return kScreenImages.contains(QString(name).replace(u"%1"_s, word));
        });
        if (!known)
            unknownPatterns.append(name);
    }
    for (const Family &f : kFamilies) {
        for (int n = f.first; n <= f.last; ++n)
            wanted.append(f.pattern.arg(n));
    }
    // A numbered name outside the families must at least have some numbers.
    for (const QString &pattern : std::as_const(unknownPatterns)) {
        bool any = false;
        // Fills both %1 and %d with the same number and stops at the first number whose image
        // exists.
        for (int n = 0; n <= 20 && !any; ++n)
            any = BundleImage::exists(QString(pattern).replace(u"%1"_s, QString::number(n)).replace(u"%d"_s, QString::number(n)));
        EXPECT_TRUE(any) << "no image for any number of " << pattern.toStdString();
    }
    QStringList missing;
    for (const QString &name : std::as_const(wanted)) {
        const QImage one = BundleImage::named(name, 1.0);
        const QImage two = BundleImage::named(name, 2.0);
        // Counts a name as missing if either scale fails to load or carries the wrong pixel ratio.
        // It also counts if the two images differ in device-independent size, that is, if the 2x
        // pixels are not twice the 1x.
        if (one.isNull() || two.isNull() || one.devicePixelRatio() != 1.0 || two.devicePixelRatio() != 2.0
            || one.deviceIndependentSize() != two.deviceIndependentSize())
            missing.append(name);
    }
    EXPECT_TRUE(missing.isEmpty()) << "missing or mismatched: " << missing.join(u", "_s).toStdString();
    // Keeps a scan that found nothing from passing unnoticed. The families give 177 names (8 + 9 +
    // 3 + 3 + 154), so the rest must come from the list and the source.
    EXPECT_GT(wanted.size(), 250);
}

TEST(BundleImagesTest, EmojiAreColourPicturesOfOneSize)
{
    // Takes both ends of the bq range and some numbers between, each loaded at scale 2.
    for (int code : {0, 34, 72, 88, 136, 153}) {
        const QImage image = BundleImage::named(u"bq%1"_s.arg(code), 2.0);
        ASSERT_FALSE(image.isNull()) << code;
        // At scale 2, a 24 by 24 device-independent size means a 48 by 48 pixel image.
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(24, 24)) << code;
        EXPECT_TRUE(hasColour(image)) << code;
    }
}

} // namespace
