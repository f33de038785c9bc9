/*
 * Lists the files of the log folder and lets the user open one, or select several and delete them.
 * createFields reads the full paths into m_resultList and builds m_dataList from them, holding one
 * file name and check state per row. The table's data source and delegate read m_dataList, while
 * m_selectList holds the selected file names. Edit mode shows a bottom bar with select-all and
 * delete buttons. Rows report taps through selectRow, and a delete passes through a confirmation
 * alert to deleteSelected, which rebuilds all three lists. Tapping a row outside edit mode pushes
 * a detail screen for that row's path.
 */
#include "Pages/ZantoLogsViewController.h"

#include "Core/ZantoDeviceUtil.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoLog.h"
#include "Engine/ZantoSocketServer.h"
#include "Pages/ZantoLogDetailViewController.h"
#include "Pages/ZantoLogsTableViewCell.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TableView.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;
using ZantoPlatform::TableViewCell;

namespace {

// The last path component; rows and selections are matched by this name alone.
QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

ZantoLogsViewController::ZantoLogsViewController() = default;

ZantoLogsViewController::~ZantoLogsViewController() = default;

QString ZantoLogsViewController::logDirectory()
{
    return ZantoFileUtil::getDirWithNoUser(u"sdkLogs"_s);
}

bool ZantoLogsViewController::isLogFile(const QString &path)
{
    const QString dir = logDirectory();
    // An empty folder path or an empty file path is never a log file.
    if (dir.isEmpty() || path.isEmpty())
        return false;
    const QFileInfo info(path);
    // Links are refused before any path is resolved; isFile is false for missing paths and for
    // folders.
    if (info.isSymLink() || !info.isFile())
        return false;
    // Compared on resolved paths, so neither ".." nor a linked folder on
    // the way leads out of the log folder.
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    const QString canonicalFile = info.canonicalFilePath();
    // The trailing '/' keeps a neighbouring folder whose name starts with the log folder's name
    // from matching, and it excludes the folder itself. An unresolvable folder gives an empty
    // path, which rejects everything.
    return !canonicalDir.isEmpty() && canonicalFile.startsWith(canonicalDir + u'/');
}

QStringList ZantoLogsViewController::logFiles()
{
    const QString dir = logDirectory();
    if (dir.isEmpty())
        return {};
    QStringList files = ZantoFileUtil::getAllFilesNameAtPath(dir);
    files.removeIf([](const QString &path) { return !isLogFile(path); });
    // Newest day file first, "exception.txt" before the day files.
    std::sort(files.begin(), files.end(), std::greater<QString>());
    return files;
}

void ZantoLogsViewController::baseBackButtonClick(QObject *sender)
{
    // The way out depends on how the screen was shown: dismiss when presented, pop when in a
    // navigation stack, otherwise the base behaviour.
    if (isPresent()) {
        ZantoSocketServer::sharedSocketServer()->dismissViewController(this, true);
        return;
    }
    if (ZantoPlatform::NavigationController *nav = navigationController()) {
        nav->popViewController(true);
        return;
    }
    ZantoBaseViewController::baseBackButtonClick(sender);
}

void ZantoLogsViewController::createFields()
{
    ZantoBaseViewController::createFields();
    // Never waits for the writer thread: a write under way makes its files.
    ZantoLogger::writeLogToFile(false);
    m_resultList = logFiles();
    m_editItem = false;
    m_bottomHeight = 55;
    m_selectList.clear();
    initDataList();
}

void ZantoLogsViewController::initDataList()
{
    m_dataList.clear();
    for (const QString &path : std::as_const(m_resultList))
        m_dataList.append(ZantoLogsCellData{fileNameOf(path), false, 0});
}

double ZantoLogsViewController::editBarHeight() const
{
    // A status bar taller than 40 adds 34 points below the buttons, so the default bar is 55 or 89
    // high.
    return ZantoPlatform::Application::shared()->statusBarHeight() > 40 ? m_bottomHeight + 34 : m_bottomHeight;
}

double ZantoLogsViewController::fullTableHeight() const
{
    // The view follows its window; before it has a size the screen's is the
    // best guess, and the first resize lays the screen out again.
    if (QWidget *root = viewIfLoaded(); root && root->height() > 0)
        return root->height();
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    // Fallback: the screen height less the status bar and a 44-point bar.
    return app->mainScreenSize().height() - app->statusBarHeight() - 44;
}

double ZantoLogsViewController::pageWidth() const
{
    if (QWidget *root = viewIfLoaded(); root && root->width() > 0)
        return root->width();
    return ZantoPlatform::Application::shared()->mainScreenSize().width();
}

void ZantoLogsViewController::layoutViews()
{
    if (!m_tableView || !m_editBar)
        return;
    const double width = pageWidth();
    const double full = fullTableHeight();
    const double h = editBarHeight();
    // In edit mode the table stops where the bar begins. With full 700 and a bar of 89, the table
    // is 611 high and the bar sits at y 611. The bar is placed even while it is hidden.
    m_tableView->setGeometry(QRectF(0, 0, width, m_editItem ? full - h : full).toRect());
    m_editBar->setGeometry(QRectF(0, full - h, width, h).toRect());
    if (m_checkAllBtn)
        m_checkAllBtn->setGeometry(QRectF(0, 0, width / 2, m_bottomHeight).toRect());
    if (m_deleteBtn)
        m_deleteBtn->setGeometry(QRectF(width / 2, 0, width - width / 2, m_bottomHeight).toRect());
}

void ZantoLogsViewController::viewDidLayoutSubviews()
{
    ZantoBaseViewController::viewDidLayoutSubviews();
    layoutViews();
}

void ZantoLogsViewController::createViews()
{
    ZantoBaseViewController::createViews();
    m_rightButton = ZantoStyleUtil::addBarButton(this, u"编辑"_s, QString(), [this](QObject *) { editLogs(); }, 1);

    auto *table = new TableView(view());
    table->setAccessibleName(u"日志"_s);
    ZantoStyleUtil::setTableViewStyle(table);
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    // This controller answers both the table's data queries and its row events.
    table->setDelegate(this);
    table->setDataSource(this);
    m_tableView = table;

    auto *bar = new QWidget(view());
    bar->setHidden(true);
    m_editBar = bar;

    auto *checkAllBtn = new ZantoPlatform::Button(bar);
    ZantoStyleUtil::setBlueButtonStyle({checkAllBtn});
    checkAllBtn->setCornerRadius(0);
    checkAllBtn->setTitle(u"全选"_s);
    connect(checkAllBtn, &ZantoPlatform::Button::touchUpInside, this, [this] { checkAll(); });
    m_checkAllBtn = checkAllBtn;

    auto *deleteBtn = new ZantoPlatform::Button(bar);
    connect(deleteBtn, &ZantoPlatform::Button::touchUpInside, this, [this] { deleteItem(); });
    m_deleteBtn = deleteBtn;
    // Gives the delete button its starting look from the selection, which is empty here, so it
    // shows a grey "删除".
    setDeleteBtnStyle();
    layoutViews();
}

void ZantoLogsViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    setTitle(u"Log日志(V%1)"_s.arg(ZantoDeviceUtil::zanto_appShortVersion()));
}

void ZantoLogsViewController::editLogs()
{
    // Leaving edit mode keeps m_selectList. Reloading the table calls setCellContent on every row
    // again, which shows or hides its check image.
    m_editItem = !m_editItem;
    if (m_rightButton) {
        const QString title = m_editItem ? u"取消"_s : u"编辑"_s;
        m_rightButton->setTitle(title);
        // The bar shows the item's own button.
        if (auto *button = qobject_cast<ZantoPlatform::Button *>(m_rightButton->customView()))
            button->setTitle(title);
    }
    if (m_editBar)
        m_editBar->setHidden(!m_editItem);
    layoutViews();
    if (m_tableView)
        m_tableView->reloadData();
}

void ZantoLogsViewController::selectRow(qint64 tag, bool selected)
{
    // Tags are row indexes, so an out-of-range tag is ignored.
    if (tag < 0 || tag >= m_dataList.size())
        return;
    m_dataList[tag].isChecked = selected;
    // A selected name is added once. A deselection removes the name of each entry whose tag equals
    // this one; cellForRow keeps a shown entry's tag equal to its row.
    if (selected) {
        if (!m_selectList.contains(m_dataList[tag].title))
            m_selectList.append(m_dataList[tag].title);
    } else {
        for (const ZantoLogsCellData &data : std::as_const(m_dataList)) {
            if (data.tag == tag)
                m_selectList.removeAll(data.title);
        }
    }
    setCheckAllBtnStyle();
    setDeleteBtnStyle();
}

void ZantoLogsViewController::checkAll()
{
    // Selects all unless every file is already selected. With 3 files and 1 selected all 3 become
    // selected; with 3 of 3 all are cleared. Tags are rebuilt as 0..n-1.
    const bool select = m_selectList.size() < m_resultList.size();
    m_selectList.clear();
    m_dataList.clear();
    for (qsizetype i = 0; i < m_resultList.size(); ++i) {
        const QString name = fileNameOf(m_resultList.at(i));
        m_dataList.append(ZantoLogsCellData{name, select, i});
        if (select)
            m_selectList.append(name);
    }
    if (m_tableView)
        m_tableView->reloadData();
    setCheckAllBtnStyle();
    setDeleteBtnStyle();
}

void ZantoLogsViewController::setCheckAllBtnStyle()
{
    if (m_checkAllBtn)
        m_checkAllBtn->setTitle(m_selectList.size() == m_resultList.size() ? u"取消全选"_s : u"全选"_s);
}

void ZantoLogsViewController::setDeleteBtnStyle()
{
    if (!m_deleteBtn)
        return;
    m_deleteBtn->setBackgroundColor(zanto_colorWithString(u"#eaeaea"_s));
    // With a selection the title shows the count in black; without one it is a grey "删除".
    if (!m_selectList.isEmpty()) {
        m_deleteBtn->setTitle(u"删除%1项"_s.arg(m_selectList.size()));
        m_deleteBtn->setTitleColor(zanto_colorWithString(u"#000000"_s));
    } else {
        m_deleteBtn->setTitle(u"删除"_s);
        m_deleteBtn->setTitleColor(zanto_colorWithString(u"#9b9b9b"_s));
    }
}

void ZantoLogsViewController::deleteItem()
{
    if (m_selectList.isEmpty())
        return;
    auto *alert = new ZantoPlatform::AlertController(viewIfLoaded(), QString(),
                                                     u"确定要删除选中的%1项吗？"_s.arg(m_selectList.size()));
    alert->addAction(u"取消"_s, ZantoPlatform::AlertAction::Style::Cancel);
    // A weak pointer, so an answer that arrives after this screen is gone does nothing.
    QPointer<ZantoLogsViewController> self(this);
    alert->addAction(u"确定"_s, ZantoPlatform::AlertAction::Style::Default, [self] {
        if (self)
            self->deleteSelected();
    });
    alert->present();
}

void ZantoLogsViewController::deleteSelected()
{
    // Deleted by the listed full path, never by a name joined to the folder.
    const QStringList selected = m_selectList;
    QStringList kept;
    for (const QString &path : std::as_const(m_resultList)) {
        if (!selected.contains(fileNameOf(path))) {
            kept.append(path);
            continue;
        }
        // Checked again at deletion, since the file may have changed after the list was read; a
        // rejected path stays listed.
        if (!isLogFile(path)) {
            ZLOG_WARN(u"not a log file, not deleted: %1"_s.arg(path));
            kept.append(path);
            continue;
        }
        // A failed delete whose file no longer exists counts as done, and its row goes.
        if (!ZantoFileUtil::deleteFile(path) && QFileInfo::exists(path)) {
            // The row stays while its file does.
            ZLOG_WARN(u"cannot delete log file %1"_s.arg(path));
            kept.append(path);
        }
    }
    m_resultList = kept;
    m_selectList.clear();
    // Every remaining row starts unchecked with tag 0 until it is shown again.
    initDataList();
    setCheckAllBtnStyle();
    setDeleteBtnStyle();
    if (m_tableView)
        m_tableView->reloadData();
}

int ZantoLogsViewController::numberOfRows(TableView *, int)
{
    return int(m_dataList.size());
}

TableViewCell *ZantoLogsViewController::cellForRow(TableView *tableView, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<ZantoLogsTableViewCell *>(
        tableView->dequeueReusableCell(ZantoLogsTableViewCell::kReuseIdentifier));
    // A new row is made only when there is none to reuse.
    if (!cell)
        cell = new ZantoLogsTableViewCell(TableViewCell::Style::Default, ZantoLogsTableViewCell::kReuseIdentifier,
                                          tableView); // the table adopts it
    const int row = indexPath.row;
    // An out-of-range row gets the cell back unfilled.
    if (row < 0 || row >= m_dataList.size())
        return cell;
    // The entry and the cell share the row index as tag; selectRow relies on this to find the
    // entry.
    m_dataList[row].tag = row;
    cell->setTag(row);
    QPointer<ZantoLogsViewController> self(this);
    cell->selectUserBlock = [self](qint64 tag, bool selected) {
        if (self)
            self->selectRow(tag, selected);
    };
    cell->setCellContent(m_dataList.at(row), m_editItem);
    return cell;
}

double ZantoLogsViewController::heightForRow(TableView *, const IndexPath &)
{
    return 60;
}

void ZantoLogsViewController::didSelectRow(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRow(indexPath, true);
    // In edit mode a tap selects the row instead of opening it, and a bad row opens nothing.
    if (m_editItem || indexPath.row < 0 || indexPath.row >= m_resultList.size())
        return;
    ZantoPlatform::NavigationController *nav = navigationController();
    if (!nav)
        return;
    auto detail = ViewController::make<ZantoLogDetailViewController>();
    detail->setLogPath(m_resultList.at(indexPath.row));
    // The navigation stack takes ownership of the detail screen.
    nav->pushViewController(detail.release(), true);
}
