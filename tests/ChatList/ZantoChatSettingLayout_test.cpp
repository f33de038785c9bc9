// The settings screens at a phone's and a desktop's width: the page, its
// rows, the header's name and the member strip follow the window, opened at
// a width or resized while open.
#include "ZantoChatSettingTestSupport.h"

namespace {

class ZantoChatSettingLayoutTest : public ZantoChatSettingTest
{
};

// Where `widget` lies in the window.
QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

} // namespace

// At a phone's 320 and 375 and a desktop's 1,000 pixels, opened at that width
// or resized while open: the page fills the window, every row spans it, and
// every switch, value and arrow lies inside it at the row's right margin.
TEST_F(ZantoChatSettingLayoutTest, EveryRowFollowsTheWindowWidth)
{
    ZantoGroupAuthConfig all;
    all.enableGroupManager = all.enableGroupChatAllow = all.enableGroupTransfer = true;
    all.enableGroupDestroy = all.enableGroupExit = true;
    all.canModifyGroupName = all.canModifyGroupNotice = true;
    struct Case
    {
        const char *name;
        bool group;
        int openWidth;
        QList<int> resizes;
    };
    const Case cases[] = {
        {"group at 320", true, 320, {}},
        {"group at 375", true, 375, {}},
        {"group at 1000", true, 1000, {}},
        {"group widened then narrowed while open", true, 375, {1000, 320}},
        {"one-to-one at 320", false, 320, {}},
        {"one-to-one at 1000", false, 1000, {}},
        {"one-to-one narrowed then widened while open", false, 1000, {320, 375}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.openWidth, 667);
        QCoreApplication::processEvents();
        ZantoChatSettingViewController *screen =
            c.group ? openGroup(u"l1"_s, all) : openSingle(u"qev1002"_s, kLongName);
        QList<int> widths{c.openWidth};
        widths << c.resizes;
        for (int w : std::as_const(widths)) {
            SCOPED_TRACE(w);
            window->resize(w, 667);
            ASSERT_TRUE(waitUntil([screen, w] { return screen->view()->width() == w; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(screen->scrollView()->width(), w);
            EXPECT_EQ(screen->contentView()->width(), w);
            const QList<int> tags = c.group ? QList<int>{Tag::MemberRow, Tag::NameRow, Tag::NoticeRow, Tag::ManagerRow,
                                                         Tag::HistoryRow, Tag::TopSwitch, Tag::SilentSwitch,
                                                         Tag::ExitButton, Tag::DestroyButton}
                                            : QList<int>{Tag::UserRow, Tag::HistoryRow, Tag::TopSwitch,
                                                         Tag::SilentSwitch};
            for (int tag : tags) {
                SCOPED_TRACE(tag);
                QWidget *item = screen->itemView(tag);
                ASSERT_TRUE(item);
                if (ZantoPlatform::Switch *sw = screen->switchView(tag)) {
                    EXPECT_EQ(inWindow(sw).right() + 1, w - 15);
                    EXPECT_GE(inWindow(sw).left(), 15 + 5);
                    EXPECT_EQ(inWindow(sw->parentWidget()).width(), w);
                } else {
                    EXPECT_EQ(inWindow(item).left(), 0);
                    EXPECT_EQ(inWindow(item).width(), w);
                }
                if (ZantoPlatform::Label *value = screen->valueLabel(tag)) {
                    const QRect r = inWindow(value);
                    EXPECT_GE(r.left(), 165);
                    EXPECT_EQ(r.right() + 1, screen->rowHasArrow(tag) ? w - 15 - 18 : w - 15);
                    EXPECT_LE(QFontMetricsF(value->font()).horizontalAdvance(value->text()), r.width() + 0.5);
                }
                if (QWidget *arrow = item->findChild<QWidget *>(u"arrow"_s))
                    EXPECT_EQ(inWindow(arrow).right() + 1, w - 15);
            }
            if (c.group) {
                EXPECT_EQ(inWindow(screen->memberView()).width(), w - 30);
                // The header's name takes the room it has; cut only when it
                // does not fit, with the system's "…".
                ZantoPlatform::Label *name = screen->headNameLabel();
                EXPECT_EQ(inWindow(name).left(), 15);
                EXPECT_EQ(inWindow(name).width(), w - 30);
                const bool fits = QFontMetricsF(name->font()).horizontalAdvance(kLongName) <= w - 30;
                EXPECT_EQ(name->text() == kLongName, fits) << name->text().toStdString();
                if (!fits)
                    EXPECT_TRUE(name->text().endsWith(u"\u2026"_s)) << name->text().toStdString();
                EXPECT_LE(QFontMetricsF(name->font()).horizontalAdvance(name->text()), w - 30);
            }
        }
        hostNav->popToRootViewController(false);
        waitUntil([this] { return !hostNav->isTransitioning(); });
    }
}

// A wider window shows more members on the strip's one line, a narrower one
// fewer, with the add and remove items always at its end.
TEST_F(ZantoChatSettingLayoutTest, MemberStripRefillsItsLineWhenTheWindowResizes)
{
    window->resize(375, 667);
    QCoreApplication::processEvents();
    ZantoChatSettingViewController *screen = openGroup(u"big"_s, rightsOf(u"big"_s));
    for (int w : {1000, 320, 375}) {
        SCOPED_TRACE(w);
        window->resize(w, 667);
        const int columns = ZantoMemberView::columnsForWidth(w - 30);
        ASSERT_TRUE(waitUntil([screen, columns] { return screen->memberView()->shownItems().size() == columns; },
                              10000));
        const ZantoMemberViewCellDataList items = screen->memberView()->shownItems();
        EXPECT_EQ(items.at(columns - 2)->kind, ZantoMemberViewCellData::Kind::AddMember);
        EXPECT_EQ(items.at(columns - 1)->kind, ZantoMemberViewCellData::Kind::MinusMember);
        // The last item ends inside the strip (within a pixel of rounding).
        QCoreApplication::processEvents();
        const QRect strip(screen->memberView()->mapTo(window.get(), QPoint()), screen->memberView()->size());
        for (ZantoPlatform::CollectionViewCell *cell :
             screen->memberView()->collectionView()->findChildren<ZantoPlatform::CollectionViewCell *>()) {
            if (cell->isVisible())
                EXPECT_LE(cell->mapTo(window.get(), QPoint(cell->width(), 0)).x(), strip.right() + 2);
        }
    }
}

