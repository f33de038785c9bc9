#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace ZantoPlatform {

class CollectionView;

// An item of a collection view. Put the content into contentView(); a tap
// selects the item through the collection. Reused items get
// prepareForReuse() before they are handed out again, and when the collection
// lets go of them: a pooled item holds nothing of what it showed.
class CollectionViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget *parent = nullptr);

    QString reuseIdentifier() const;
    QWidget *contentView() const;
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    double cornerRadius() const;
    void setCornerRadius(double radius);

    bool isHighlighted() const;
    void setHighlighted(bool highlighted);
    bool isSelected() const;
    void setSelected(bool selected);

    CollectionView *collectionView() const;
    virtual void prepareForReuse();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class CollectionView;

    QString m_reuseIdentifier;
    QWidget *m_contentView;
    QColor m_backgroundColor;
    double m_cornerRadius = 0;
    bool m_highlighted = false;
    bool m_selected = false;
    bool m_pressed = false;
};

} // namespace ZantoPlatform
