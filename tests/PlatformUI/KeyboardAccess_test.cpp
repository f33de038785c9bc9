// The controls with the keyboard alone and through a screen reader's eyes:
// real key events to the focused widget, the shown window's QAccessible tree.
#include "PlatformUI/AccessibleTree.h"
#include "PlatformUI/KeyboardWalk.h"
#include "PlatformUI/UiTestSupport.h"
#include "support/TestSupport.h"

#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/NavigationItem.h"
#include "Platform/UIKit/Switch.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewCell.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "Platform/UIKit/TextField.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"
#include "Platform/UIKit/internal/ApplicationTesting.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

using namespace ZantoPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

// Acts as both the table's data source and its delegate: two sections of three 44 px rows, six
// rows in all. It records each selected row and then calls the opens hook, if one is set.
class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    QList<IndexPath> selected;
    std::function<void()> opens;
    int numberOfSections(TableView *) override { return 2; }
    int numberOfRows(TableView *, int) override { return 3; }
    TableViewCell *cellForRow(TableView *table, const IndexPath &ip) override
    {
        // Reuses a dequeued cell when the table has one and creates one with the same identifier
        // otherwise, so rows never multiply on reload.
        TableViewCell *cell = table->dequeueReusableCell(u"row"_s);
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Default, u"row"_s, table);
        // Rows are named by section and row, for example section 1 row 2 as "行 1-2". The
        // accessibility test finds rows by these names.
        cell->textLabel()->setText(u"行 %1-%2"_s.arg(ip.section).arg(ip.row));
        return cell;
    }
    double heightForRow(TableView *, const IndexPath &) override { return 44; }
    void didSelectRow(TableView *, const IndexPath &ip) override
    {
        selected.append(ip);
        if (opens)
            opens();
    }
};

// A screen laid out as a user reads it, built in another order: two buttons
// on a line (the right one made first), a switch, a field, then a list.
class FormScreen : public ViewController
{
public:
    Button *left = nullptr;
    Button *right = nullptr;
    Switch *toggle = nullptr;
    TextField *field = nullptr;
    TableView *table = nullptr;
    Rows rows;

protected:
    void viewDidLoad() override
    {
        // The widgets are created table first and left button last, roughly the reverse of reading
        // order. The Tab test then passes only if focus follows position, not creation. For
        // example, left sits 4 px lower than right (y 24 against 20) yet must still come first on
        // that line.
        table = new TableView(view());
        table->setGeometry(0, 200, 375, 300);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        field = new TextField(view());
        field->setGeometry(10, 140, 300, 40);
        field->setPlaceholderText(u"搜索"_s);
        // The field is named after its placeholder, so the accessibility check finds no nameless
        // control.
        field->setAccessibleName(field->placeholderText());
        toggle = new Switch(view());
        toggle->move(10, 90);
        toggle->setAccessibleName(u"消息免打扰"_s);
        right = new Button(view());
        right->setGeometry(200, 20, 80, 40);
        right->setTitle(u"右"_s);
        left = new Button(view());
        left->setGeometry(10, 24, 40, 40); // an icon: named by the screen
        left->setAccessibleName(u"更多"_s);
    }
};

// A screen laid over another; Esc leaves it, as the component's screens do.
class CoverScreen : public ViewController
{
protected:
    void viewDidLoad() override
    {
        auto *done = new Button(view());
        done->setGeometry(10, 20, 80, 40);
        done->setTitle(u"完成"_s);
    }
    // A presented screen is dismissed, and otherwise a pushed one is popped. The return value is
    // true only when one of these happened.
    bool backKeyPressed() override
    {
        if (presentingViewController()) {
            dismissViewController(false);
            return true;
        }
        NavigationController *nav = navigationController();
        return nav && nav->popViewController(false);
    }
};

class KeyboardAccessTest : public ZantoTestCase
{
protected:
    void SetUp() override
    {
        ZantoTestCase::SetUp();
        ApplicationTesting::reset();
        // The window is owned by the fixture; the navigation controller set as its root takes the
        // form screen.
        window = std::make_unique<Window>();
        screen = ViewController::make<FormScreen>().release();
        window->setRootViewController(new NavigationController(screen));
        window->makeKeyAndVisible();
        window->activateWindow();
        // Keys are sent to the focused widget, which needs the window to be active first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Waits for all six rows to be laid out as visible cells, so list tests don't race the
        // first layout.
        ASSERT_TRUE(waitUntil([this] { return screen->table && screen->table->visibleCells().size() == 6; }));
    }
    void TearDown() override
    {
        // Open alerts are dismissed before the window is destroyed, then events are drained before
        // the application state is reset.
        for (AlertController *alert : AlertController::visibleAlerts())
            alert->dismiss();
        window.reset();
        UiTest::drain();
        ApplicationTesting::reset();
        ZantoTestCase::TearDown();
    }

    // Sends the key to whatever has focus, as a real keyboard would. With nothing focused, the
    // ASSERT fails the test and leaves only this helper.
    static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target) << "nothing has the focus";
        QTest::keyClick(target, Qt::Key(k), mods);
    }

    std::unique_ptr<Window> window;
    FormScreen *screen = nullptr;
};

TEST_F(KeyboardAccessTest, TabFollowsTheReadingOrderBothWaysAndWraps)
{
    const QList<QWidget *> order{screen->left, screen->right, screen->toggle, screen->field, screen->table};
    screen->left->setFocus(Qt::OtherFocusReason);
    for (qsizetype i = 1; i <= order.size(); ++i) {
        // Five Tabs from left land on right, toggle, field and table, then on order[5 % 5] = left:
        // the ring wraps.
        key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order.at(i % order.size())) << "Tab " << i;
    }
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        // Shift+Tab from left wraps back to the table (index 4) and then walks down to index 0.
        key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), order.at(i)) << "Shift+Tab to " << i;
    }
    // A hidden control is passed over.
    screen->right->hide();
    screen->left->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->toggle);
}

TEST_F(KeyboardAccessTest, ReturnEnterAndSpaceActivateButtonsAndSwitches)
{
    int taps = 0;
    QList<bool> values;
    QObject::connect(screen->right, &Button::touchUpInside, screen->right, [&] { ++taps; });
    QObject::connect(screen->toggle, &Switch::valueChanged, screen->toggle, [&](bool on) { values.append(on); });
    const struct
    {
        const char *name;
        Qt::Key key;
    } keys[] = {{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
    int n = 0;
    // Each key must press the button once and flip the switch once. After Return, Enter and Space
    // the switch is on, off, on, so it is on exactly when n is odd.
    for (const auto &k : keys) {
        SCOPED_TRACE(k.name);
        ++n;
        screen->right->setFocus(Qt::TabFocusReason);
        key(k.key);
        EXPECT_EQ(taps, n);
        screen->toggle->setFocus(Qt::TabFocusReason);
        key(k.key);
        EXPECT_EQ(values.size(), n);
        EXPECT_EQ(screen->toggle->isOn(), n % 2 == 1);
    }
    // Letters do nothing to them.
    key(Qt::Key_A);
    EXPECT_EQ(values.size(), n);
}

TEST_F(KeyboardAccessTest, AClickOnAButtonLeavesTheFocusInTheField)
{
    int taps = 0;
    QObject::connect(screen->right, &Button::touchUpInside, screen->right, [&] { ++taps; });
    const auto tap = [this](QWidget *w) {
        // The click goes through the window handle at the widget's centre, taking the same path as
        // a real mouse click.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window.get(), w->rect().center()));
    };
    tap(screen->field);
    ASSERT_TRUE(waitUntil([this] { return screen->field->hasFocus(); }));
    tap(screen->right);
    EXPECT_EQ(taps, 1);
    // The button fired, but the click did not move focus away from the field.
    EXPECT_TRUE(screen->field->hasFocus());
}

TEST_F(KeyboardAccessTest, ArrowsMoveInTheListAndReturnOpensTheRow)
{
    TableView *table = screen->table;
    table->setFocus(Qt::TabFocusReason);
    // Giving the list focus makes its first row current.
    ASSERT_TRUE(table->currentIndexPath());
    EXPECT_EQ(*table->currentIndexPath(), (IndexPath{0, 0}));
    // Down across the section's end, Up back, End and Home.
    const struct
    {
        Qt::Key key;
        IndexPath to;
    } moves[] = {{Qt::Key_Down, {0, 1}}, {Qt::Key_Down, {0, 2}}, {Qt::Key_Down, {1, 0}}, {Qt::Key_Up, {0, 2}},
                 {Qt::Key_End, {1, 2}},  {Qt::Key_Down, {1, 2}}, {Qt::Key_Home, {0, 0}}, {Qt::Key_Up, {0, 0}}};
    for (const auto &m : moves) {
        key(m.key);
        ASSERT_TRUE(table->currentIndexPath());
        EXPECT_EQ(*table->currentIndexPath(), m.to) << m.to.section << "," << m.to.row;
    }
    // Down moves to (0, 1) and Return selects it. Down again moves to (0, 2) and Space selects
    // that, so Return and Space both open a row.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    EXPECT_EQ(screen->rows.selected, (QList<IndexPath>{{0, 1}, {0, 2}}));
    // The ring shows on the current row while the list has the focus.
    QWidget *ring = nullptr;
    // The focus ring is taken as the visible direct child of the content view that ignores the
    // mouse; if several match, the last one wins.
    for (QWidget *w : table->contentView()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents) && w->isVisible())
            ring = w;
    }
    ASSERT_TRUE(ring);
    // The ring sits exactly on the current row, (0, 2).
    EXPECT_EQ(QRectF(ring->geometry()), table->rectForRow({0, 2}));
    screen->field->setFocus(Qt::TabFocusReason);
    // Moving focus to the field hides the ring.
    EXPECT_FALSE(ring->isVisible());
}

// Onto a new screen, the focus goes along; back from it, the focus is on
// what opened it: the button, the bar's button or the list's row the user
// pressed; on the screen's first control when that one went meanwhile.
TEST_F(KeyboardAccessTest, BackByEscGivesTheFocusBackToTheControlThatOpenedTheScreen)
{
    auto *nav = qobject_cast<NavigationController *>(window->rootViewController());
    ASSERT_TRUE(nav);
    auto *more = new Button;
    more->resize(44, 44);
    more->setAccessibleName(u"更多"_s);
    screen->navigationItem()->setRightBarButtonItem(new BarButtonItem(more, screen->navigationItem()));
    bool present = false;
    // Opening either presents a cover over the form or pushes one, as the case says. A button, the
    // bar's button and a row selection all go through this path.
    const auto open = [&] {
        ViewController *cover = ViewController::make<CoverScreen>().release();
        if (present)
            screen->presentViewController(cover, false);
        else
            nav->pushViewController(cover, false);
    };
    QObject::connect(screen->right, &Button::touchUpInside, screen->right, open);
    QObject::connect(more, &Button::touchUpInside, more, open);
    screen->rows.opens = open;

    const struct
    {
        const char *name;
        QWidget *opener;
        bool present;
        bool openerGoes;
        QWidget *expected;
    } cases[] = {
        {"a button, pushed", screen->right, false, false, screen->right},
        {"the bar's button, pushed", more, false, false, more},
        {"a row, pushed", screen->table, false, false, screen->table},
        {"a button, presented", screen->right, true, false, screen->right},
        {"the opener gone", screen->right, false, true, screen->left},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        present = c.present;
        c.opener->setFocus(Qt::TabFocusReason);
        // For the list, Down first makes (0, 1) current, so Return opens that row. The same row
        // must be current again after coming back.
        if (c.opener == screen->table)
            key(Qt::Key_Down);
        key(Qt::Key_Return);
        // Waits until the cover is on top, pushed or presented, and any transition has finished.
        ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != screen || screen->presentedViewController(); }));
        ASSERT_TRUE(waitUntil([&] { return !nav->isTransitioning(); }));
        // The focus went along onto the screen in front.
        EXPECT_TRUE(waitUntil([&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && focus->isVisible() && !screen->view()->isAncestorOf(focus);
        })) << "focus on " << KeyboardWalk::focusName().toStdString();
        // The opener is hidden while the cover is showing, so coming back must fall to the form's
        // first control, left.
        if (c.openerGoes)
            c.opener->hide();
        // Esc reaches the cover's backKeyPressed, which dismisses or pops it.
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] {
            return nav->topViewController() == screen && !screen->presentedViewController() && !nav->isTransitioning();
        }));
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == c.expected; }))
            << "focus on " << KeyboardWalk::focusName().toStdString();
        if (c.opener == screen->table) {
            ASSERT_TRUE(screen->table->currentIndexPath());
            EXPECT_EQ(*screen->table->currentIndexPath(), (IndexPath{0, 1}));
        }
        // The opener is shown again for the next case.
        c.opener->show();
    }
}

TEST_F(KeyboardAccessTest, AlertsTakeTheKeysAndEscAnswersWithTheirCancel)
{
    struct Case
    {
        const char *name;
        AlertController::Style style;
        QStringList buttons; // "取消" is the cancel style
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString answered; // empty: still open
    };
    // Alt+Left acts like Esc on a sheet. Without a cancel-style action, Esc leaves the alert open.
    // A lone button answers Esc even though its style is Default.
    const Case cases[] = {
        {"sheet, Esc", AlertController::Style::ActionSheet, {u"取消"_s, u"呼叫"_s}, Qt::Key_Escape, {}, u"取消"_s},
        {"sheet, Alt+Left", AlertController::Style::ActionSheet, {u"发送邮件"_s, u"取消"_s}, Qt::Key_Left,
         Qt::AltModifier, u"取消"_s},
        {"alert, Esc", AlertController::Style::Alert, {u"取消"_s, u"确定"_s}, Qt::Key_Escape, {}, u"取消"_s},
        {"one button, Esc", AlertController::Style::Alert, {u"知道了"_s}, Qt::Key_Escape, {}, u"知道了"_s},
        {"no cancel, Esc", AlertController::Style::Alert, {u"保存"_s, u"删除"_s}, Qt::Key_Escape, {}, QString()},
        {"Return on the focused", AlertController::Style::ActionSheet, {u"取消"_s, u"呼叫"_s}, Qt::Key_Return, {},
         u"呼叫"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->field->setFocus(Qt::TabFocusReason);
        QString answered;
        // The alert is parented to the form's view. Focus starts in the field so the test can
        // check that it returns there.
        auto *alert = new AlertController(screen->view(), u"13800000000"_s, QString(), c.style);
        for (const QString &title : c.buttons) {
            // Only the title used in cases as the cancel button gets the Cancel style. Each
            // handler records its own title, captured by value.
            alert->addAction(title, title == u"取消"_s ? AlertAction::Style::Cancel : AlertAction::Style::Default,
                             [&answered, title] { answered = title; });
        }
        alert->present();
        // The focus went into the alert, on its first button.
        ASSERT_TRUE(waitUntil([alert] { return alert->isAncestorOf(QApplication::focusWidget()); }));
        key(c.key, c.mods);
        EXPECT_EQ(answered, c.answered);
        // An alert left open by the key is dismissed here, so every case ends with no visible
        // alert.
        if (c.answered.isEmpty()) {
            EXPECT_TRUE(alert->isOpen());
            alert->dismiss();
        }
        EXPECT_TRUE(AlertController::visibleAlerts().isEmpty());
        // And came back where it was.
        EXPECT_TRUE(waitUntil([this] { return screen->field->hasFocus(); }));
    }
}

// Return pressed on reflex never takes a destructive choice: an alert that
// asks starts on its cancel button, any alert or sheet on a choice that is
// not destructive, and one with nothing else on no button at all.
TEST_F(KeyboardAccessTest, AnAlertStartsOnAChoiceThatChangesNothing)
{
    using S = AlertAction::Style;
    struct Case
    {
        const char *name;
        AlertController::Style style;
        QList<std::pair<QString, S>> buttons;
        QString onReturn; // empty: Return answers nothing
    };
    const Case cases[] = {
        {"asks, the action first", AlertController::Style::Alert, {{u"解散"_s, S::Default}, {u"取消"_s, S::Cancel}},
         u"取消"_s},
        {"asks, three buttons", AlertController::Style::Alert,
         {{u"退出"_s, S::Default}, {u"转让群主"_s, S::Default}, {u"取消"_s, S::Cancel}}, u"取消"_s},
        {"no cancel, destructive first", AlertController::Style::Alert,
         {{u"删除"_s, S::Destructive}, {u"保存"_s, S::Default}}, u"保存"_s},
        {"sheet, destructive first", AlertController::Style::ActionSheet,
         {{u"删除"_s, S::Destructive}, {u"复制"_s, S::Default}, {u"取消"_s, S::Cancel}}, u"复制"_s},
        {"only destructive choices", AlertController::Style::Alert,
         {{u"删除"_s, S::Destructive}, {u"清空"_s, S::Destructive}}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->field->setFocus(Qt::TabFocusReason);
        QString answered;
        auto *alert = new AlertController(screen->view(), u"解散群聊"_s, QString(), c.style);
        // The title is copied into the capture, so each handler records its own button's title.
        for (const auto &[title, style] : c.buttons)
            alert->addAction(title, style, [&answered, title = title] { answered = title; });
        alert->present();
        // With only destructive choices no button is focused, so focus on the alert itself is
        // accepted too.
        ASSERT_TRUE(waitUntil([alert] { return alert->isAncestorOf(QApplication::focusWidget())
                                               || QApplication::focusWidget() == alert; }));
        key(Qt::Key_Return);
        EXPECT_EQ(answered, c.onReturn);
        if (c.onReturn.isEmpty()) {
            EXPECT_TRUE(alert->isOpen());
            alert->dismiss();
        }
        EXPECT_TRUE(AlertController::visibleAlerts().isEmpty());
    }
}

// Another screen presented over the form, then an overlay of its own (a
// picture viewer) over both: Tab walks only what is in front, and a screen
// reader finds nothing of the covered screens showing.
TEST_F(KeyboardAccessTest, TabAndTheReaderReachOnlyTheScreenInFrontAndItsOverlay)
{
    // A widget counts as inside a scope when it is the scope itself or one of its descendants.
    // Null is never inside.
    const auto inside = [](QWidget *scope, QWidget *w) { return w && (w == scope || scope->isAncestorOf(w)); };
    // What a reader's review reads of `scope`: its shown interfaces.
    const auto shownIn = [this, &inside](QWidget *scope) {
        QStringList found;
        for (QAccessibleInterface *i : AccessibleTree::all(window.get())) {
            auto *w = qobject_cast<QWidget *>(i->object());
            if (w && inside(scope, w))
                found.append(AccessibleTree::describe(i));
        }
        return found;
    };
    screen->field->setFocus(Qt::TabFocusReason);
    auto *cover = ViewController::make<CoverScreen>().release();
    screen->presentViewController(cover, false);
    ASSERT_TRUE(waitUntil([cover] { return cover->isVisible() && cover->view()->isVisible(); }));
    QWidget *front = cover->view();
    ASSERT_TRUE(inside(front, QApplication::focusWidget()));
    // Alternating Backtab and Tab, four times, must keep focus within the presented cover's view.
    for (int i = 0; i < 4; ++i) {
        key(i % 2 ? Qt::Key_Tab : Qt::Key_Backtab);
        EXPECT_TRUE(inside(front, QApplication::focusWidget())) << "Tab " << i << " left the screen in front";
    }
    // While the cover is shown, the reader finds nothing in the covered root view.
    EXPECT_EQ(shownIn(window->rootViewController()->view()), QStringList()) << "the covered form is read";

    // The overlay, as the picture viewer lays itself over the window.
    auto *overlay = new QWidget(window.get());
    overlay->setGeometry(window->rect());
    auto *save = new QPushButton(u"保存"_s, overlay);
    save->move(10, 300);
    auto *close = new QPushButton(u"关闭"_s, overlay);
    close->move(200, 300);
    // The overlay takes strong focus, so it can hold focus itself before the first Tab moves into
    // its buttons.
    overlay->setFocusPolicy(Qt::StrongFocus);
    overlay->show();
    overlay->raise();
    overlay->setFocus(Qt::OtherFocusReason);
    QStringList reached;
    // Five Tabs cycle through the overlay's two buttons only: save, close, save, close, save.
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        ASSERT_TRUE(inside(overlay, now)) << "Tab " << i << " reached "
                                          << (now ? now->metaObject()->className() : "nothing");
        reached.append(qobject_cast<QPushButton *>(now)->text());
    }
    EXPECT_EQ(reached, (QStringList{u"保存"_s, u"关闭"_s, u"保存"_s, u"关闭"_s, u"保存"_s}));
    // Backtab from save wraps back to close.
    key(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), close);
    // Typed keys never reach a field behind.
    QTest::keyClicks(QApplication::focusWidget(), u"Z"_s);
    EXPECT_EQ(screen->field->text(), QString());
    // The overlay is deleted before the cover is dismissed, so only the cover stands between the
    // form and the front.
    delete overlay;

    // Dismissed: the form is in front again, read and reached.
    cover->dismissViewController(false);
    ASSERT_TRUE(waitUntil([this] { return screen->view()->isVisible(); }));
    EXPECT_FALSE(shownIn(screen->view()).isEmpty());
    screen->left->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_Tab);
    // The form is reachable again: Tab from left reaches right.
    EXPECT_EQ(QApplication::focusWidget(), screen->right);
}

TEST_F(KeyboardAccessTest, TabStaysInsideAnOpenAlert)
{
    auto *alert = new AlertController(screen->view(), u"发送邮件"_s, QString(), AlertController::Style::ActionSheet);
    alert->addAction(u"发送邮件"_s);
    alert->addAction(u"复制"_s);
    alert->addAction(u"取消"_s, AlertAction::Style::Cancel);
    alert->present();
    ASSERT_TRUE(waitUntil([alert] { return alert->isAncestorOf(QApplication::focusWidget()); }));
    QStringList seen;
    // Each step records the focused button and then presses Tab. After three buttons, the fourth
    // step is back on the first, so Tab wraps inside the sheet.
    for (int i = 0; i < 4; ++i) {
        seen.append(qobject_cast<QPushButton *>(QApplication::focusWidget())->text());
        key(Qt::Key_Tab);
        ASSERT_TRUE(alert->isAncestorOf(QApplication::focusWidget()));
    }
    EXPECT_EQ(seen, (QStringList{u"发送邮件"_s, u"复制"_s, u"取消"_s, u"发送邮件"_s}));
}

TEST_F(KeyboardAccessTest, TheTreeNamesEveryControlListsRowsAndShowsAlertsAsDialogs)
{
    // No control in the shown window lacks an accessible name.
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());
    const struct
    {
        QAccessible::Role role;
        QString name;
    } expected[] = {{QAccessible::Button, u"更多"_s},
                    {QAccessible::Button, u"右"_s},
                    {QAccessible::CheckBox, u"消息免打扰"_s},
                    {QAccessible::EditableText, u"搜索"_s},
                    {QAccessible::ListItem, u"行 1-2"_s}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        // Each role and name pair must match exactly one interface. The row named "行 1-2" is the
        // last row of section 1.
        const QList<QAccessibleInterface *> found = AccessibleTree::find(window.get(), e.role, e.name);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first()->text(QAccessible::Name), e.name);
    }
    // The list holds its rows as items, in order, and knows them back.
    const QList<QAccessibleInterface *> lists = AccessibleTree::find(window.get(), QAccessible::List);
    ASSERT_EQ(lists.size(), 1);
    QAccessibleInterface *list = lists.first();
    ASSERT_EQ(list->childCount(), 6);
    for (int i = 0; i < 6; ++i) {
        QAccessibleInterface *row = list->child(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        // The child index maps to section i / 3 and row i % 3. For example, i = 4 gives "行 1-1".
        EXPECT_EQ(row->text(QAccessible::Name), u"行 %1-%2"_s.arg(i / 3).arg(i % 3));
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(list->indexOfChild(row), i);
    }
    // A screen reader's press on a row opens it.
    ASSERT_TRUE(list->child(4)->actionInterface());
    // A press on child 4 goes through the row's action interface and selects (1, 1), just as a tap
    // would.
    list->child(4)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(screen->rows.selected, (QList<IndexPath>{{1, 1}}));

    auto *alert = new AlertController(screen->view(), u"呼叫"_s, QString(), AlertController::Style::ActionSheet);
    alert->addAction(u"呼叫"_s);
    alert->addAction(u"取消"_s, AlertAction::Style::Cancel);
    alert->present();
    // The sheet shows up as the only dialog, named after its title, and its buttons have names
    // too.
    const QList<QAccessibleInterface *> dialogs = AccessibleTree::find(window.get(), QAccessible::Dialog);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first()->text(QAccessible::Name), u"呼叫"_s);
    EXPECT_EQ(AccessibleTree::namelessControls(window.get()), QStringList());
}

} // namespace
