#include "Platform/UIKit/FileChooser.h"

#include "Platform/PlatformLog.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {
constexpr int kPreferredWidth = 640;
constexpr int kPreferredHeight = 480;
constexpr int kWindowMargin = 8;

bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString settingsKey(FileChooser::Kind kind)
{
    return kind == FileChooser::Kind::Pictures ? u"zanto_fileChooserFolder/pictures"_s
                                               : u"zanto_fileChooserFolder/files"_s;
}

// The remembered folder while it exists, else the standard one, else home.
QString startFolder(FileChooser::Kind kind)
{
    const QString remembered = UserDefaults::value(settingsKey(kind)).toString();
    if (isFolder(remembered))
        return remembered;
    const QString standard = QStandardPaths::writableLocation(
        kind == FileChooser::Kind::Pictures ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation);
    return isFolder(standard) ? standard : QDir::homePath();
}
} // namespace

void FileChooser::prepare(QFileDialog *dialog, Kind kind, QWidget *window)
{
    if (!dialog)
        return;
    // The desktop's dialog could be neither sized nor started here.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    if (kind == Kind::Pictures)
        dialog->setNameFilter(u"图片 (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.heic)"_s);
    dialog->setDirectory(startFolder(kind));
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [kind](const QStringList &files) {
        if (files.isEmpty())
            return;
        const QString folder = QFileInfo(files.first()).absolutePath();
        if (!UserDefaults::setValue(settingsKey(kind), folder))
            ZPLOG_WARN(u"the file dialog's folder could not be remembered"_s);
    });
    if (!window)
        return;
    const QSize room = window->size() - QSize(2 * kWindowMargin, 2 * kWindowMargin);
    QSize size(std::min(kPreferredWidth, room.width()), std::min(kPreferredHeight, room.height()));
    if (dialog->minimumSizeHint().width() > size.width()) {
        // A phone-wide window: the places list and the view buttons go, so
        // that the folder's name stays readable; names only, in a list.
        for (const QString &name : {u"sidebar"_s, u"newFolderButton"_s, u"listModeButton"_s, u"detailModeButton"_s}) {
            if (auto *part = dialog->findChild<QWidget *>(name))
                part->hide();
        }
        dialog->setViewMode(QFileDialog::List);
        if (dialog->layout())
            dialog->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    }
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(room.expandedTo(QSize(1, 1)));
    dialog->resize(size.expandedTo(QSize(1, 1)));
    // Centred over the window (no window manager may be there to place it).
    const QPoint centre = window->geometry().center();
    dialog->move(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
}

} // namespace ZantoPlatform
