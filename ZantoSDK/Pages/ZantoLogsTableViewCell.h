#pragma once

#include "Pages/ZantoLogsCellData.h"
#include "Platform/UIKit/TableViewCell.h"

#include <functional>

namespace ZantoPlatform {
class ImageView;
class Label;
} // namespace ZantoPlatform

// A row of the log list: the file name and, in edit mode, a check mark that
// a tap flips.
class ZantoLogsTableViewCell : public ZantoPlatform::TableViewCell
{
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("logCell");
    // The row's tag and its new selected state.
    using SelectUserBlock = std::function<void(qint64 tag, bool selected)>;

    explicit ZantoLogsTableViewCell(Style style = Style::Default, const QString &reuseIdentifier = kReuseIdentifier,
                                    QWidget *parent = nullptr);

    void setCellContent(const ZantoLogsCellData &data, bool checkItem);
    // A row let go of forgets the file it named.
    void prepareForReuse() override;
    // The row's own tap: flips the selection in edit mode only.
    void selectItem();

    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    bool isCheckItem() const { return m_isCheckItem; }
    bool isSelectedItem() const { return m_isSelected; }
    SelectUserBlock selectUserBlock;

    ZantoPlatform::Label *titleLabel() const { return m_titleLabel; }
    ZantoPlatform::ImageView *checkImageView() const { return m_checkImageView; }
    // The name of the check image shown ("icon_radio", "icon_radio_sel", "icon_select_no").
    QString checkImageName() const { return m_checkImageName; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool activate() override;
    // The row lays its content out again at a new width.
    void resizeEvent(QResizeEvent *event) override;

private:
    void initSubViews();
    void layoutForWidth(double width);
    void setCheckImage(const QString &name);

    ZantoPlatform::Label *m_titleLabel = nullptr;
    ZantoPlatform::ImageView *m_checkImageView = nullptr;
    QWidget *m_line = nullptr;
    QString m_title;
    QString m_checkImageName;
    qint64 m_tag = 0;
    bool m_isCheckItem = false;
    bool m_isSelected = false;
};
