#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

#include <memory>

class ZantoLabel;
class ZantoTextLayout;

// A rich-text label for screen readers: static text named by what it shows,
// with one Link child for each tappable range (a web address, a phone
// number, a mail address) whose press runs the range's tap.
class ZantoLabelAccessible : public QAccessibleWidget
{
public:
    explicit ZantoLabelAccessible(ZantoLabel *label);
    ~ZantoLabelAccessible() override;

    // Installs the factory that serves ZantoLabel (once).
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    void refresh() const;
    void clearLinks() const;

    mutable std::shared_ptr<const ZantoTextLayout> m_layoutSeen;
    mutable QList<QAccessible::Id> m_links;
};
