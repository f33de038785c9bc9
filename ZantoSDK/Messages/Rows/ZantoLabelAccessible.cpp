/*
 * Gives each ZantoLabel a screen-reader interface of role static text, with one
 * ZantoLinkAccessible child for each link range. The factory is installed once per process.
 * Children are built lazily: every child query first calls refresh. refresh compares the label's
 * current layout pointer with the last one seen and, when they differ, deletes the old link
 * interfaces and registers new ones from linkRanges and linkText. Children are held as registered
 * ids, and they are deleted on refresh and on destruction.
 */
#include "Messages/Rows/ZantoLabelAccessible.h"

#include "Messages/Rows/ZantoLabel.h"
#include "Messages/Rows/ZantoLinkAccessible.h"
#include "Widgets/ZantoTextLayout.h"

#include <utility>

namespace {
QAccessibleInterface *labelFactory(const QString &className, QObject *object)
{
    // The class name must match exactly, so a subclass of ZantoLabel gets no interface from this
    // factory.
    if (className == QLatin1StringView(ZantoLabel::staticMetaObject.className()) && object)
        return new ZantoLabelAccessible(static_cast<ZantoLabel *>(object));
    return nullptr;
}
} // namespace

ZantoLabelAccessible::ZantoLabelAccessible(ZantoLabel *label)
    : QAccessibleWidget(label, QAccessible::StaticText)
{
}

ZantoLabelAccessible::~ZantoLabelAccessible()
{
    clearLinks();
}

void ZantoLabelAccessible::install()
{
    static bool installed = false;
    // std::exchange returns the old flag, so only the first call installs the factory.
    if (!std::exchange(installed, true))
        QAccessible::installFactory(labelFactory);
}

void ZantoLabelAccessible::clearLinks() const
{
    for (QAccessible::Id id : std::as_const(m_links))
        QAccessible::deleteAccessibleInterface(id);
    m_links.clear();
}

// The links follow the layout shown: a new one brings new links.
void ZantoLabelAccessible::refresh() const
{
    auto *label = static_cast<ZantoLabel *>(widget());
    const std::shared_ptr<const ZantoTextLayout> layout = label->textLayout();
    // The layout pointer is compared, so as long as the same layout is shown, the same child ids
    // are returned.
    if (layout == m_layoutSeen)
        return;
    clearLinks();
    m_layoutSeen = layout;
    if (!layout)
        return;
    for (const std::pair<int, int> &range : label->linkRanges()) {
        auto *link = new ZantoLinkAccessible(label, range.first, range.second, label->linkText(range));
        m_links.append(QAccessible::registerAccessibleInterface(link));
    }
}

int ZantoLabelAccessible::childCount() const
{
    refresh();
    return int(m_links.size());
}

QAccessibleInterface *ZantoLabelAccessible::child(int index) const
{
    refresh();
    // An index out of range gives null.
    return index >= 0 && index < m_links.size() ? QAccessible::accessibleInterface(m_links.at(index)) : nullptr;
}

int ZantoLabelAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    refresh();
    for (int i = 0; i < m_links.size(); ++i) {
        if (QAccessible::accessibleInterface(m_links.at(i)) == child)
            return i;
    }
    return -1;
}
