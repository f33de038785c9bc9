#pragma once

#include <QtCore/QString>

class QFileDialog;
class QWidget;

namespace ZantoPlatform {

// Qt's own file dialog as the component shows it: Qt's widgets (in the
// component's language, see Application), no larger than the window it
// belongs to, opening where the user last chose a file of the same kind,
// else in the user's pictures or documents folder.
class FileChooser
{
public:
    enum class Kind { Pictures, Files };

    // Sets up `dialog` for `kind` (pictures: picture files only) under
    // `window` (null: no size limit). The folder of every accepted choice is
    // remembered in the settings. The dialog is one of the user's windows
    // (UserWindows): a session's end cancels it.
    static void prepare(QFileDialog *dialog, Kind kind, QWidget *window);
};

} // namespace ZantoPlatform
