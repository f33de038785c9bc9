/*
 * Computes the layout height of a message detail row and formats its cash amount. cellHeight
 * writes titleHeight, contentHeight and height. Pay rows are a fixed 74; other rows measure the
 * title and content text against a box 30 points narrower than the screen, and notice-type content
 * is capped at 40 points. cashOf reads "cash" from extJson as a number or a numeric string, and
 * amountText prints it with two decimals and a sign.
 */
#include "Pages/ZantoMsgDetailCellData.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QJsonValue>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

void ZantoMsgDetailCellData::cellHeight()
{
    // Pay rows skip measuring and leave titleHeight and contentHeight untouched.
    if (isPay) {
        height = 74;
        return;
    }
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const QSizeF screen = app->mainScreenSize();
    const QSizeF box(screen.width() - 30, screen.height() - app->statusBarHeight() - 44);
    const QString title = data ? data->msgTitle : QString();
    const QString content = data ? data->msgContent : QString();
    titleHeight = std::ceil(ZantoStyleUtil::getTextSize(title, ZantoPlatform::systemFont(17), box).height());
    contentHeight = 0;
    // Content that is only whitespace adds no height.
    if (!content.trimmed().isEmpty()) {
        contentHeight = std::ceil(ZantoStyleUtil::getTextSize(content, ZantoPlatform::systemFont(14), box).height());
        if (tagCode == u"msgNotice"_s || tagCode == u"remindNotice"_s || tagCode == u"xytz"_s)
            contentHeight = std::min(contentHeight, 40.0);
    }
    // A 21-point title with 40 points of content gives 21+15+5+40+5+20+15 = 121, or 141 when the
    // message is clickable.
    height = titleHeight + 15 + 5 + contentHeight + 5 + 20 + 15;
    if (data && data->isClick)
        height += 20;
}

double ZantoMsgDetailCellData::cashOf(const ZantoMsgDetailData &data)
{
    if (!data.extJson)
        return 0;
    const QJsonValue cash = data.extJson->value(u"cash"_s);
    if (cash.isDouble())
        return cash.toDouble();
    if (cash.isString()) {
        bool ok = false;
        const double value = cash.toString().trimmed().toDouble(&ok);
        // A string that is not a number, or parses to an infinite or NaN value, counts as 0.
        return ok && std::isfinite(value) ? value : 0;
    }
    return 0;
}

QString ZantoMsgDetailCellData::amountText(double cash)
{
    // Read as a double: large amounts keep their cents. A negative amount
    // that rounds to zero shows as zero.
    if (cash < 0 && std::abs(cash) >= 0.005)
        return QString::asprintf("%.2f", cash);
    return QString::asprintf("+%.2f", std::abs(cash) < 0.005 ? 0.0 : cash);
}
