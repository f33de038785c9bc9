#include "Platform/UIKit/FileChooser.h"

#include "Platform/PlatformLog.h"
#include "Platform/UIKit/UserWindows.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {
constexpr int kPreferredWidth = 640;
constexpr int kPreferredHeight = 480;
constexpr int kWindowMargin = 8;
// Under this much room the places list and view buttons take the width the
// folder's name needs (a phone's 375 leaves 359).
constexpr int kNarrowRoom = 480;
const char *const kNarrowProperty = "zantoNarrow";
const char *const kFolderColumnProperty = "zantoFolderColumn";
const char *const kWideViewModeProperty = "zantoWideViewMode";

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
const QStringList &wideOnlyParts()
{
    static const QStringList names{u"sidebar"_s,       u"newFolderButton"_s, u"listModeButton"_s,
                                   u"detailModeButton"_s, u"lookInLabel"_s,    u"backButton"_s,
                                   u"forwardButton"_s};
    return names;
}

// The row of the folder box starts in the labels' column when `narrow` (its
// label is hidden then), else after it.
void spanFolderRow(QFileDialog *dialog, bool narrow)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
    auto *combo = dialog->findChild<QWidget *>(u"lookInCombo"_s);
    if (!grid || !combo)
        return;
    for (int i = 0; i < grid->count(); ++i) {
        QLayout *row = grid->itemAt(i)->layout();
        if (!row || row->indexOf(combo) < 0)
            continue;
        int r = 0, c = 0, rowSpan = 1, columnSpan = 1;
        grid->getItemPosition(i, &r, &c, &rowSpan, &columnSpan);
        const int wideColumn = dialog->property(kFolderColumnProperty).isValid()
                                   ? dialog->property(kFolderColumnProperty).toInt()
                                   : c;
        dialog->setProperty(kFolderColumnProperty, wideColumn);
        const int column = narrow ? 0 : wideColumn;
        if (column == c)
            return;
        QLayoutItem *item = grid->takeAt(i);
        grid->addItem(item, r, column, rowSpan, columnSpan + (c - column));
        return;
    }
}

// Sized and centred within `window`; narrow (names only, in a list, without
// the places list, the view and history buttons and the folder box's label,
// so that the box shows the folder's name) when the room is a phone's.
void fitToWindow(QFileDialog *dialog, QWidget *window)
{
    const QSize room = window->size() - QSize(2 * kWindowMargin, 2 * kWindowMargin);
    const QSize size =
        QSize(std::min(kPreferredWidth, room.width()), std::min(kPreferredHeight, room.height())).expandedTo(QSize(1, 1));
    const QVariant was = dialog->property(kNarrowProperty);
    // The wide layout's own minimum is only known while it is shown.
    const bool narrow = size.width() < kNarrowRoom
                        || (!was.toBool() && dialog->minimumSizeHint().width() > size.width());
    if (!was.isValid() || was.toBool() != narrow) {
        dialog->setProperty(kNarrowProperty, narrow);
        for (const QString &name : wideOnlyParts()) {
            if (auto *part = dialog->findChild<QWidget *>(name))
                part->setVisible(!narrow);
        }
        spanFolderRow(dialog, narrow);
        // Narrow shows names only; wide again, the view the user had.
        if (narrow) {
            if (was.isValid())
                dialog->setProperty(kWideViewModeProperty, int(dialog->viewMode()));
            dialog->setViewMode(QFileDialog::List);
        } else if (const QVariant mode = dialog->property(kWideViewModeProperty); mode.isValid()) {
            dialog->setViewMode(QFileDialog::ViewMode(mode.toInt()));
        }
        if (dialog->layout())
            dialog->layout()->setSizeConstraint(narrow ? QLayout::SetNoConstraint : QLayout::SetDefaultConstraint);
    }
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(room.expandedTo(QSize(1, 1)));
    dialog->resize(size);
    // Centred over the window (no window manager may be there to place it).
    const QPoint centre = window->geometry().center();
    dialog->move(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
}

// Fits the dialog again each time its window is resized or moved; lives as
// long as the dialog.
class WindowFollower : public QObject
{
public:
    WindowFollower(QFileDialog *dialog, QWidget *window) : QObject(dialog), m_dialog(dialog), m_window(window) {}
    ~WindowFollower() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && m_dialog && m_dialog->isVisible()
            && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            fitToWindow(m_dialog, m_window);
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QFileDialog> m_dialog;
    QPointer<QWidget> m_window;
};
} // namespace

void FileChooser::prepare(QFileDialog *dialog, Kind kind, QWidget *window)
{
    if (!dialog)
        return;
    // The desktop's dialog could be neither sized nor started here.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Opened for the user: cancelled when their session ends.
    UserWindows::track(dialog);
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
    fitToWindow(dialog, window);
    // Follows the window while it is open: a window that narrows or moves
    // keeps the dialog inside it.
    window->installEventFilter(new WindowFollower(dialog, window));
}

} // namespace ZantoPlatform
