#pragma once

#include "Platform/UIKit/EdgeInsets.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

namespace ZantoPlatform {

class ImageView;
class Label;
class TableView;

// A row of a table. Put row content into contentView(); the standard
// styles offer an image, a text label and a detail label. A tap highlights
// the row (unless the selection style is None) and selects it through the
// table. Reused rows get prepareForReuse() before they are handed out again,
// and a row the table lets go of gets it too: a pooled row holds nothing of
// what it showed (an override clears what the row keeps of its own).
class TableViewCell : public QWidget
{
    Q_OBJECT
public:
    enum class Style { Default, Value1, Value2, Subtitle };
    enum class SelectionStyle { None, Blue, Gray, Default };
    enum class AccessoryType { None, DisclosureIndicator, Checkmark };

    explicit TableViewCell(Style style = Style::Default, const QString &reuseIdentifier = QString(),
                           QWidget *parent = nullptr);
    ~TableViewCell() override;

    QString reuseIdentifier() const;
    Style style() const;

    QWidget *contentView() const;
    Label *textLabel();
    Label *detailTextLabel();
    ImageView *imageView();

    SelectionStyle selectionStyle() const;
    void setSelectionStyle(SelectionStyle style);
    // Shown behind the content while highlighted or selected (adopted).
    QWidget *selectedBackgroundView() const;
    void setSelectedBackgroundView(QWidget *view);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

    AccessoryType accessoryType() const;
    void setAccessoryType(AccessoryType type);
    QWidget *accessoryView() const;
    void setAccessoryView(QWidget *view); // adopted

    bool isSelected() const;
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const;
    void setHighlighted(bool highlighted, bool animated = false);

    // The line under the row; unset uses the table's inset.
    std::optional<EdgeInsets> separatorInset() const;
    void setSeparatorInset(const EdgeInsets &insets);

    // The table this row is shown in, if any.
    TableView *tableView() const;

    virtual void prepareForReuse();
    // Return on the row (or a screen reader's press): true when the row
    // acted on its own; false makes it a tap on the row.
    virtual bool activate();
    // The Menu key or Shift+F10 on the row: the menu a held press opens,
    // with the focus in it. False when the row has none (the default).
    virtual bool openMenu();

protected:
    // Lays out the content view, the accessory and the standard labels.
    virtual void layoutSubviews();
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TableView;
    void setSeparator(bool visible, const QColor &color, const EdgeInsets &tableInset);
    void updateSelectedBackground();

    Style m_style;
    QString m_reuseIdentifier;
    QWidget *m_contentView;
    Label *m_textLabel = nullptr;
    Label *m_detailLabel = nullptr;
    ImageView *m_imageView = nullptr;
    SelectionStyle m_selectionStyle = SelectionStyle::Default;
    QPointer<QWidget> m_selectedBackground;
    QColor m_backgroundColor = Qt::white;
    AccessoryType m_accessoryType = AccessoryType::None;
    QPointer<QWidget> m_accessoryView;
    bool m_selected = false;
    bool m_highlighted = false;
    std::optional<EdgeInsets> m_separatorInset;
    bool m_separatorVisible = false;
    QColor m_separatorColor;
    EdgeInsets m_tableSeparatorInset;
    QPointF m_pressPos;
    bool m_pressed = false;
};

} // namespace ZantoPlatform
