/*
 * Applies per-widget styling to platform wrappers: two hooks are empty, and the others set insets,
 * colours and the placeholder's geometry. Each non-empty function returns without effect on a null
 * argument.
 */
#include "Widgets/ZantoCompatibilityUtil.h"

#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextView.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtWidgets/QLabel>

#include <cmath>

using namespace ZantoPlatform;

void ZantoCompatibilityUtil::setNavigationControllerStyle(NavigationController *) {}

void ZantoCompatibilityUtil::setImagePickerStyle(QObject *) {}

void ZantoCompatibilityUtil::setCustomBackButtonStyle(Button *button)
{
    if (button)
        button->setImageEdgeInsets(EdgeInsets(0, -6, 0, 0));
}

void ZantoCompatibilityUtil::setTextViewPlaceholderStyle(QLabel *placeholder, TextView *textView,
                                                         bool placeholderMultiLine, bool customTextInset)
{
    if (!placeholder || !textView)
        return;
    const QSizeF screen = Application::shared()->mainScreenSize();
    // A text view with no width yet is measured as if it spanned the screen.
    const double w = textView->width() > 0 ? textView->width() : screen.width();
    const EdgeInsets inset = textView->textContainerInset();
    double height = 20;
    if (placeholderMultiLine) {
        placeholder->setWordWrap(true);
        // The wrapping width is the text view less twice its left inset, or less 16 points for the
        // standard 8-point margins on each side.
        const double maxWidth = customTextInset ? w - 2 * inset.left : w - 16;
        // The height is capped at the screen below the status bar and a 44-point bar: an 800-point
        // screen with a 20-point status bar allows 736.
        const double maxHeight = screen.height() - (Application::shared()->statusBarHeight() + 44);
        height =
            std::ceil(ZantoStyleUtil::getTextSize(placeholder->text(), placeholder->font(), QSizeF(maxWidth, maxHeight))
                          .height());
    }
    // The defaults match the standard inset: x 8, y 7 and width w - 16, e.g. 359 for a view 375
    // wide.
    double x = 8, y = 7, width = w - 16;
    if (customTextInset) {
        x = inset.left + 2;
        y = inset.top;
        width = w - 2 * x;
    } else {
        // Without a custom inset, the text view's inset is set to a fixed value so that its text
        // lines up with the default placeholder position.
        textView->setTextContainerInset(EdgeInsets(8, 5, 5, 5));
    }
    placeholder->setGeometry(QRectF(x, y, width, height).toRect());
}

void ZantoCompatibilityUtil::setTableViewStyle(TableView *tableView)
{
    if (!tableView)
        return;
    tableView->setSeparatorInset(EdgeInsets());
    tableView->setSectionIndexBackgroundColor(QColor(Qt::transparent));
}
