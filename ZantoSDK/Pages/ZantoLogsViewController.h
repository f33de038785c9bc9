#pragma once

#include "Pages/ZantoLogsCellData.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Widgets/ZantoBaseViewController.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>


// The component's log files ("sdkLogs" under the data root), newest first:
// open one, or select files in edit mode and delete them after a
// confirmation. Only regular files inside the log folder are listed, opened
// or deleted; symbolic links are skipped.
class ZantoLogsViewController : public ZantoBaseViewController,
                                public ZantoPlatform::TableViewDataSource,
                                public ZantoPlatform::TableViewDelegate
{
    Q_OBJECT
public:
    ZantoLogsViewController();
    ~ZantoLogsViewController() override;

    // The log folder (created when missing).
    static QString logDirectory();
    // Whether `path` is a regular file (not a link) inside the log folder.
    static bool isLogFile(const QString &path);
    // The log files, full paths, in descending order of their paths.
    static QStringList logFiles();

    bool isCheckAll() const { return m_isCheckAll; }
    void setIsCheckAll(bool isCheckAll) { m_isCheckAll = isCheckAll; }

    void baseBackButtonClick(QObject *sender) override;
    void viewDidLoad() override;
    void createFields() override;
    void createViews() override;
    // The list and the edit bar follow the view's size on every resize.
    void viewDidLayoutSubviews() override;

    void initDataList();
    void checkAll();
    void setCheckAllBtnStyle();
    void setDeleteBtnStyle();
    // Asks for a confirmation; nothing with no selection.
    void deleteItem();
    // The confirmation's answer: "确定" deletes.
    void deleteSelected();
    void editLogs();
    // The row handler: a row's tag and its new state.
    void selectRow(qint64 tag, bool selected);

    // TableViewDataSource / TableViewDelegate
    int numberOfRows(ZantoPlatform::TableView *tableView, int section) override;
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *tableView,
                                             const ZantoPlatform::IndexPath &indexPath) override;
    double heightForRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;
    void didSelectRow(ZantoPlatform::TableView *tableView, const ZantoPlatform::IndexPath &indexPath) override;

    // Inspection.
    const QStringList &resultList() const { return m_resultList; }
    const QList<ZantoLogsCellData> &dataList() const { return m_dataList; }
    const QStringList &selectList() const { return m_selectList; }
    bool editItem() const { return m_editItem; }
    ZantoPlatform::TableView *tableView() const { return m_tableView; }
    ZantoPlatform::Button *checkAllButton() const { return m_checkAllBtn; }
    ZantoPlatform::Button *deleteButton() const { return m_deleteBtn; }
    QWidget *editBar() const { return m_editBar; }
    ZantoPlatform::BarButtonItem *rightBarButton() const { return m_rightButton; }

private:
    double editBarHeight() const;
    double fullTableHeight() const;
    // The view's width once it has one, else the screen's.
    double pageWidth() const;
    void layoutViews();

    bool m_isCheckAll = false;
    QStringList m_resultList;
    QList<ZantoLogsCellData> m_dataList;
    QStringList m_selectList;
    bool m_editItem = false;
    double m_bottomHeight = 55;
    QPointer<ZantoPlatform::TableView> m_tableView;
    QPointer<QWidget> m_editBar;
    QPointer<ZantoPlatform::Button> m_checkAllBtn;
    QPointer<ZantoPlatform::Button> m_deleteBtn;
    QPointer<ZantoPlatform::BarButtonItem> m_rightButton;
};
