#pragma once

#include "Platform/UIKit/IndexPath.h"
#include "Platform/UIKit/ScrollView.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QColor>

#include <optional>
#include <vector>

namespace ZantoPlatform {

class FocusFrame;
class TableIndexStrip;
class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;

// A vertical list of rows in sections, asking its data source for rows and
// its delegate for heights, headers and reactions. Only visible rows exist
// as widgets; rows that scroll out go to a reuse pool per identifier, from
// which dequeueReusableCell hands them out again. A row left in the pool
// after a layout is cleared (prepareForReuse), and a reload while the table
// is hidden lets go of its rows at once. Section headers of the
// plain style stay pinned at the top while their section scrolls. With
// section index titles a strip on the right edge jumps to sections.
//
// The first load waits until the table is shown at its real width (the
// delegate's heights usually depend on it); asking for geometry before that
// loads at once. Rows can be inserted, deleted and reloaded without a full
// reload: only the changed rows' heights are asked, and the rows on screen
// stay where they are when rows above them change.
class TableView : public ScrollView
{
    Q_OBJECT
public:
    enum class Style { Plain, Grouped };
    enum class ScrollPosition { None, Top, Middle, Bottom };
    enum class SeparatorStyle { None, SingleLine };
    // Accepted for the screens' calls; updates show at once.
    enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Middle, Automatic };

    explicit TableView(QWidget *parent = nullptr, Style style = Style::Plain);
    ~TableView() override;

    Style style() const;
    TableViewDataSource *dataSource() const;
    void setDataSource(TableViewDataSource *dataSource);
    TableViewDelegate *delegate() const;
    void setDelegate(TableViewDelegate *delegate);

    // Asks the data source and the delegate again for everything.
    void reloadData();
    // Partial updates. The data source already answers the new counts.
    // Between beginUpdates and endUpdates they apply together: deletions and
    // reloads name rows as they were, insertions rows as they will be.
    void insertRows(const QList<IndexPath> &indexPaths, RowAnimation animation = RowAnimation::None);
    void deleteRows(const QList<IndexPath> &indexPaths, RowAnimation animation = RowAnimation::None);
    void reloadRows(const QList<IndexPath> &indexPaths, RowAnimation animation = RowAnimation::None);
    void reloadSections(const QList<int> &sections, RowAnimation animation = RowAnimation::None);
    void beginUpdates();
    void endUpdates();
    // The first load is still waiting for the table to be shown.
    bool isLoadPending() const;

    double rowHeight() const;
    void setRowHeight(double height);
    double sectionHeaderHeight() const;
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const;
    void setSectionFooterHeight(double height);
    // Kept as state: every height is asked exactly.
    double estimatedRowHeight() const;
    void setEstimatedRowHeight(double height);
    double estimatedSectionHeaderHeight() const;
    void setEstimatedSectionHeaderHeight(double height);
    double estimatedSectionFooterHeight() const;
    void setEstimatedSectionFooterHeight(double height);

    // Adopted; nullptr removes (and deletes) the current one.
    QWidget *tableHeaderView() const;
    void setTableHeaderView(QWidget *view);
    QWidget *tableFooterView() const;
    void setTableFooterView(QWidget *view);

    TableViewCell *dequeueReusableCell(const QString &identifier);

    int numberOfSections() const;
    int numberOfRows(int section) const;
    TableViewCell *cellForRow(const IndexPath &indexPath) const; // visible rows only
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell *cell) const;
    std::optional<IndexPath> indexPathForRow(const QPointF &contentPoint) const;
    QRectF rectForRow(const IndexPath &indexPath) const;
    QRectF rectForSection(int section) const;
    QRectF rectForHeader(int section) const;
    QWidget *headerView(int section) const;

    void scrollToRow(const IndexPath &indexPath, ScrollPosition position, bool animated);

    // The row the arrow keys stand on (shown with a ring while the table has
    // the focus); Return or Space on it is a tap on it.
    std::optional<IndexPath> currentIndexPath() const;
    void setCurrentIndexPath(const IndexPath &indexPath);
    // As a tap on the row: it is scrolled into sight first.
    void activateRow(const IndexPath &indexPath);
    // The Menu key or Shift+F10: the row's own menu (TableViewCell::openMenu),
    // scrolled into sight first.
    bool openMenuOfRow(const IndexPath &indexPath);

    bool allowsSelection() const;
    void setAllowsSelection(bool allows);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    void selectRow(const IndexPath &indexPath, bool animated, ScrollPosition position = ScrollPosition::None);
    void deselectRow(const IndexPath &indexPath, bool animated);

    SeparatorStyle separatorStyle() const;
    void setSeparatorStyle(SeparatorStyle style);
    QColor separatorColor() const;
    void setSeparatorColor(const QColor &color);
    EdgeInsets separatorInset() const;
    void setSeparatorInset(const EdgeInsets &insets);

    QColor sectionIndexColor() const;
    void setSectionIndexColor(const QColor &color);
    QColor sectionIndexBackgroundColor() const;
    void setSectionIndexBackgroundColor(const QColor &color);
    QColor sectionIndexTrackingBackgroundColor() const;
    void setSectionIndexTrackingBackgroundColor(const QColor &color);
    // The strip of section index titles (hidden without titles).
    QWidget *sectionIndexView() const;
    QStringList sectionIndexTitles() const;
    // As if the user touched title `index` of the strip.
    void selectSectionIndexTitle(int index);

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

Q_SIGNALS:
    // A title of the index strip was touched (the table already scrolled).
    void sectionIndexTitleSelected(const QString &title, int index);

protected:
    void layoutContent() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TableViewCell;
    void cellTapped(TableViewCell *cell);
    bool canLoadNow() const;
    void loadNow();
    void ensureLoaded() const;
    void applyUpdates();
    void restackSections();
    double askRowHeight(const IndexPath &indexPath);
    void rebuildGeometry();
    void layoutVisible();
    void enqueue(TableViewCell *cell);
    // The rows let go of and not taken back forget what they showed
    // (prepareForReuse): a pooled row holds nothing of its last one.
    void clearReleased();
    void clearHeaders();
    void layoutIndexStrip();
    std::optional<IndexPath> rowAfter(const IndexPath &from, int step) const;
    std::optional<IndexPath> firstVisibleRow() const;
    void placeFocusFrame();
    void announceCurrentRow(TableViewCell *before);

    struct SectionGeometry
    {
        double top = 0;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowTops; // relative to the table content
        std::vector<double> rowHeights;
        double bottom = 0;
        QPointer<QWidget> header;
        QPointer<QWidget> footer;
    };

    Style m_style;
    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    double m_rowHeight = 44;
    double m_sectionHeaderHeight = -1;
    double m_sectionFooterHeight = -1;
    double m_estimatedRowHeight = 0;
    double m_estimatedHeaderHeight = 0;
    double m_estimatedFooterHeight = 0;
    QPointer<QWidget> m_tableHeader;
    QPointer<QWidget> m_tableFooter;
    std::vector<SectionGeometry> m_sections;
    QHash<IndexPath, TableViewCell *> m_visible;
    QHash<QString, QList<TableViewCell *>> m_pool;
    // Let go of during the layout under way: cleared at its end unless a
    // row took them back.
    QList<QPointer<TableViewCell>> m_released;
    std::optional<IndexPath> m_selected;
    bool m_allowsSelection = true;
    SeparatorStyle m_separatorStyle = SeparatorStyle::SingleLine;
    QColor m_separatorColor = QColor(0xc8, 0xc7, 0xcc);
    EdgeInsets m_separatorInset = EdgeInsets(0, 15, 0, 0);
    TableIndexStrip *m_indexStrip = nullptr;
    FocusFrame *m_focusFrame = nullptr;
    std::optional<IndexPath> m_current;
    QColor m_backgroundColor;
    bool m_laidOut = false;
    bool m_inLayout = false;
    bool m_loadPending = false;
    std::optional<std::pair<IndexPath, ScrollPosition>> m_pendingScroll;
    int m_updateDepth = 0;
    QList<IndexPath> m_pendingDeletes;
    QList<IndexPath> m_pendingInserts;
    QList<IndexPath> m_pendingReloads;
    QList<int> m_pendingSectionReloads;
};

} // namespace ZantoPlatform
