#pragma once

class QLabel;
class QObject;

namespace ZantoPlatform {
class Button;
class NavigationController;
class TableView;
class TextView;
} // namespace ZantoPlatform

// The styles that depended on the platform version. Stateless; GUI thread.
class ZantoCompatibilityUtil
{
public:
    // Nothing to do on the supported versions.
    static void setNavigationControllerStyle(ZantoPlatform::NavigationController *navigationController);
    static void setImagePickerStyle(QObject *imagePicker);
    // Moves the back arrow 6 points towards the edge.
    static void setCustomBackButtonStyle(ZantoPlatform::Button *button);
    // Lays the placeholder label over the text view, one line or as many as
    // its text needs, inside the text view's own inset or a standard one.
    static void setTextViewPlaceholderStyle(QLabel *placeholder, ZantoPlatform::TextView *textView,
                                            bool placeholderMultiLine, bool customTextInset);
    // No separator inset, a clear section index background.
    static void setTableViewStyle(ZantoPlatform::TableView *tableView);
};
