/*
 * Runs the search screen for one conversation: a bar with a search field, a result table under it
 * and a label for when nothing matched. Each edit restarts a short single-shot timer, and its
 * timeout, like Return, calls search. search bumps m_generation and reads a page of matches on the
 * global thread pool. The answer is queued back to the GUI thread, and showPage drops it unless
 * its generation is still the current one. Later pages keep the generation and continue from the
 * last page, and didScroll asks for them near the end. Text layouts are cached per message for one
 * width, and a group's senders are named once each.
 */
#include "ChatList/Search/ZantoChatSearchViewController.h"

#include "ChatList/Search/ZantoChatSearchTableViewCell.h"
#include "Core/ZantoDateUtil.h"
#include "Core/ZantoDisplayText.h"
#include "Core/ZantoLog.h"
#include "Engine/ZantoSocketServer.h"
#include "Network/ZantoHttpRequestUtil.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TextField.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoScreenRoutes.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::IndexPath;
using ZantoPlatform::TableView;

namespace {

// Height of the white bar. The table starts right below it, and the 40-point field placed 8 points
// down (8 + 40 + 8 = 56) fills it.
constexpr double kBarHeight = 56;

QString noResultText()
{
    return u"没有找到相关的聊天记录"_s;
}

} // namespace

ZantoChatSearchViewController::ZantoChatSearchViewController() = default;

// Reads in flight hold only a weak reference to m_alive, so they see it expire once this object's
// members are destroyed.
ZantoChatSearchViewController::~ZantoChatSearchViewController()
{
    *m_alive = false;
}

void ZantoChatSearchViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    setTitle(u"查找聊天记录"_s);
    QWidget *root = view();
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, zanto_colorWithString(u"#f3f5f8"_s));
    root->setPalette(pal);

    auto *bar = new QWidget(root);
    bar->setAutoFillBackground(true);
    QPalette barPal = bar->palette();
    barPal.setColor(QPalette::Window, Qt::white);
    bar->setPalette(barPal);
    m_bar = bar;

    auto *field = new ZantoPlatform::TextField(bar);
    field->setFont(ZantoPlatform::systemFont(15));
    field->setPlaceholderText(u"搜索"_s);
    field->setAccessibleName(field->placeholderText());
    field->setFrame(false);
    field->setClearButtonMode(ZantoPlatform::TextField::ClearButtonMode::WhileEditing);
    field->setStyleSheet(u"QLineEdit { background: #F0F2F5; border-radius: 20px; padding-left: 14px; "
                         "padding-right: 8px; }"_s);
    m_searchField = field;

    // Each edit restarts this single-shot timer, so the store is read only after kTypingPauseMs
    // without a key. Five quick keys give one read, not five.
    m_typingTimer = new QTimer(this);
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(kTypingPauseMs);
    connect(m_typingTimer, &QTimer::timeout, this, [this] {
        if (m_searchField)
            search(m_searchField->text());
    });
    connect(field, &ZantoPlatform::TextField::editingChanged, this, [this] { m_typingTimer->start(); });
    // The clear button and code set the text without an edit.
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            m_typingTimer->start();
    });
    // Return searches at once, with no pause. search stops the timer too, so the pending timeout
    // cannot read the same text a second time.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        m_typingTimer->stop();
        if (m_searchField)
            search(m_searchField->text());
    });

    auto *table = new TableView(root);
    table->setAccessibleName(u"搜索结果"_s);
    ZantoStyleUtil::setTableViewStyle(table);
    table->setBackgroundColor(zanto_colorWithString(u"#f3f5f8"_s));
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    // The controller feeds the table and takes its taps and scrolls, through the row methods
    // below.
    table->setDataSource(this);
    table->setDelegate(this);
    m_tableView = table;

    auto *empty = new QLabel(root);
    empty->setTextFormat(Qt::PlainText);
    empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty->setWordWrap(true);
    empty->setFont(ZantoPlatform::systemFont(14));
    empty->setStyleSheet(u"QLabel { color: #999999; background: transparent; }"_s);
    empty->hide();
    m_emptyLabel = empty;

    // layoutViews runs on every resize of the root view, through eventFilter. The call after it
    // covers the size the view has now.
    root->installEventFilter(this);
    layoutViews();
}

void ZantoChatSearchViewController::viewDidAppear(bool animated)
{
    ZantoBaseViewController::viewDidAppear(animated);
    // Ready to type at once.
    if (m_searchField && m_query.isEmpty())
        m_searchField->setFocus(Qt::OtherFocusReason);
}

bool ZantoChatSearchViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize)
        layoutViews();
    return ZantoBaseViewController::eventFilter(watched, event);
}

void ZantoChatSearchViewController::layoutViews()
{
    QWidget *root = viewIfLoaded();
    if (!root)
        return;
    // Before the root view has a width, the main screen's width stands in, so the text layouts
    // still get a usable width.
    const double w = root->width() > 0 ? root->width() : ZantoPlatform::Application::shared()->mainScreenSize().width();
    const double h = root->height();
    if (m_bar)
        m_bar->setGeometry(QRectF(0, 0, w, kBarHeight).toRect());
    if (m_searchField)
        m_searchField->setGeometry(QRectF(15, 8, qMax(0.0, w - 30), 40).toRect());
    if (m_tableView)
        m_tableView->setGeometry(QRectF(0, kBarHeight, w, qMax(0.0, h - kBarHeight)).toRect());
    if (m_emptyLabel)
        m_emptyLabel->setGeometry(QRectF(20, kBarHeight + 40, qMax(0.0, w - 40), 60).toRect());
    // Rows laid out for another width are laid out again when shown.
    const double textWidth = ZantoChatSearchTableViewCell::textWidth(w);
    if (textWidth != m_layoutWidth) {
        m_layoutWidth = textWidth;
        m_layouts.clear();
        // Row heights come from the layouts, so the table reloads to measure every row again at
        // the new width.
        if (m_tableView && !m_results.isEmpty())
            m_tableView->reloadData();
    }
}

QString ZantoChatSearchViewController::senderName(const ZantoChatMsgData &message) const
{
    // Group senders are named from m_users, which nameSenders fills. One-to-one messages fall back
    // to m_peerName, and the user's own messages to the socket server's nickname.
    return ZantoDisplayText::name(ZantoSenderNames::nameOf(message, m_isGroup,
                                                           ZantoSocketServer::sharedSocketServer()->nickName(),
                                                           m_peerName, m_users)
                                      .name);
}

void ZantoChatSearchViewController::search(const QString &text)
{
    // A direct call supersedes any pause still running, so the timer cannot later search the
    // field's text on top of this one.
    if (m_typingTimer)
        m_typingTimer->stop();
    startRead(text, false);
}

void ZantoChatSearchViewController::startRead(const QString &text, bool more)
{
    // A new query takes the next generation, which makes every answer still in flight stale. A
    // further page keeps the generation, so its answer is dropped only if a new query started
    // meanwhile.
    const quint64 generation = more ? m_generation : ++m_generation;
    // A blank query reads nothing. It shows a default page under the new generation, which empties
    // the results at once.
    if (text.trimmed().isEmpty()) {
        showPage(generation, text, false, ZantoMessageSearchPage());
        return;
    }
    // This flag holds back didScroll's further pages and the empty label until the answer is
    // shown.
    m_searching = true;
    // The worker gets copies of everything it needs, so it touches no member of the controller off
    // the GUI thread.
    const QString chatId = m_chatId;
    const qint64 userType = m_userType;
    const std::optional<ZantoMessageSearchDataMng::Continuation> after = more ? m_next : std::nullopt;
    const QPointer<ZantoChatSearchViewController> self(this);
    const std::weak_ptr<bool> alive = m_alive;
    QThreadPool::globalInstance()->start([self, alive, generation, text, more, chatId, userType, after] {
        // A screen closed before the job started skips the read.
        if (alive.expired())
            return;
        // An empty optional here means the read failed. showPage logs it and stops further pages.
        const std::optional<ZantoMessageSearchPage> page =
            ZantoMessageSearchDataMng::sharedMessageSearchDataMng()->searchChatMessages(
                chatId, text, kPageSize, userType, after);
        // The answer is queued to the application object on the GUI thread, and the QPointer is
        // checked only there, where the controller can be destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, text, more, page] {
                if (self)
                    self->showPage(generation, text, more, page);
            },
            Qt::QueuedConnection);
    });
}

void ZantoChatSearchViewController::showPage(quint64 generation, const QString &text, bool more,
                                             const std::optional<ZantoMessageSearchPage> &page)
{
    // An answer to a query typed over since.
    if (generation != m_generation)
        return;
    // A failed read keeps the results already shown and does not move m_query or the continuation.
    m_searching = false;
    if (!page) {
        ZLOG_WARN(u"the search of the conversation could not be read"_s);
        m_more = false;
        updateEmptyState();
        return;
    }
    m_query = text;
    m_more = page->more;
    m_indexing = page->indexing;
    // The next page starts after this page's last time and row id, so pages follow one another
    // without overlap.
    m_next = ZantoMessageSearchDataMng::Continuation{page->lastTime, page->lastRowid};
    // A first page replaces everything. Its layouts are cleared because they were built for the
    // old query's matches, and the table scrolls back to the top.
    if (!more) {
        m_results = page->messages;
        m_layouts.clear();
        if (m_tableView) {
            m_tableView->reloadData();
            m_tableView->setContentOffset(QPointF(0, 0));
        }
    } else if (!page->messages.isEmpty()) {
        // Appended rows are inserted rather than reloaded. For example, 50 rows plus a page of 20
        // insert rows 50 to 69 in section 0.
        const int first = int(m_results.size());
        m_results.append(page->messages);
        QList<IndexPath> added;
        for (int i = first; i < m_results.size(); ++i)
            added.append(IndexPath{0, i});
        if (m_tableView)
            m_tableView->insertRows(added);
    }
    updateEmptyState();
    // Only the new page's messages are named, because the earlier pages were named when they
    // arrived.
    if (m_isGroup)
        nameSenders(page->messages);
}

void ZantoChatSearchViewController::nameSenders(const ZantoChatMsgDataList &messages)
{
    // Each sender is asked once.
    ZantoChatMsgDataList unasked;
    for (const ZantoChatMsgDataPtr &m : messages) {
        // Messages from senders already asked are left out, whether or not their answer has come
        // back.
        if (!m_askedSenders.contains(m->senderQevUserId))
            unasked.append(m);
    }
    const QStringList ids = ZantoSenderNames::idsToLookUp(unasked);
    if (ids.isEmpty())
        return;
    // Senders are marked as asked before the answer arrives, so a page shown meanwhile does not
    // ask for them again.
    m_askedSenders.unite(QSet<QString>(ids.cbegin(), ids.cend()));
    // The answer adds the users to m_users and reloads the table, so the shown rows pick up the
    // new names.
    ZantoSenderNames::lookUp(unasked, this, nullptr, [this](const ZantoSenderNames::Users &users) {
        m_users.insert(users);
        if (m_tableView)
            m_tableView->reloadData();
    });
}

void ZantoChatSearchViewController::updateEmptyState()
{
    if (!m_emptyLabel)
        return;
    // The label shows only for a non-blank query that finished with no results. It stays hidden
    // while a read is under way and for a blank field.
    const bool empty = m_results.isEmpty() && !m_query.trimmed().isEmpty() && !m_searching;
    QString text = noResultText();
    // While the store is still indexing, a second line says that older messages may be found
    // later.
    if (m_indexing)
        text += u"\n较早的消息还在整理，稍后可以搜到"_s;
    m_emptyLabel->setText(text);
    m_emptyLabel->setVisible(empty);
    // Raised above the table so that it is drawn on top of it.
    if (empty)
        m_emptyLabel->raise();
}

std::shared_ptr<const ZantoTextLayout> ZantoChatSearchViewController::layoutOf(qsizetype row)
{
    // A row out of range gives a null message and no layout, so heightForRow returns 0 for it.
    const ZantoChatMsgDataPtr message = m_results.value(row);
    if (!message)
        return nullptr;
    // The cache is keyed by the message's address. That address stays valid while m_results holds
    // the message, and the cache is cleared whenever m_results is replaced or the width changes.
    auto it = m_layouts.constFind(message.get());
    if (it != m_layouts.cend())
        return it.value();
    // Rows asked for before the first layoutViews use the screen's width.
    const double width = m_layoutWidth > 0 ? m_layoutWidth
                                           : ZantoChatSearchTableViewCell::textWidth(
                                                 ZantoPlatform::Application::shared()->mainScreenSize().width());
    std::shared_ptr<const ZantoTextLayout> layout =
        ZantoChatSearchTableViewCell::layoutFor(message->msgText, m_query, width);
    m_layouts.insert(message.get(), layout);
    return layout;
}

int ZantoChatSearchViewController::numberOfRows(TableView *, int)
{
    return int(m_results.size());
}

double ZantoChatSearchViewController::heightForRow(TableView *, const IndexPath &indexPath)
{
    const std::shared_ptr<const ZantoTextLayout> layout = layoutOf(indexPath.row);
    // Height and cell share one cached layout per message, so a row is measured with the same text
    // it paints.
    return layout ? ZantoChatSearchTableViewCell::heightFor(*layout) : 0;
}

ZantoPlatform::TableViewCell *ZantoChatSearchViewController::cellForRow(TableView *tableView,
                                                                       const IndexPath &indexPath)
{
    // A cell of another class, or none in the table's queue, gives null, and a new cell is made.
    auto *cell = qobject_cast<ZantoChatSearchTableViewCell *>(
        tableView->dequeueReusableCell(ZantoChatSearchTableViewCell::kReuseIdentifier()));
    if (!cell)
        cell = new ZantoChatSearchTableViewCell();
    const ZantoChatMsgDataPtr message = m_results.value(indexPath.row);
    if (message)
        cell->setContent(senderName(*message), ZantoDateUtil::getCommonFriendlyTime(message->msgTime),
                         layoutOf(indexPath.row), message->msgText);
    return cell;
}

void ZantoChatSearchViewController::didSelectRow(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRow(indexPath, true);
    const ZantoChatMsgDataPtr message = m_results.value(indexPath.row);
    ZantoScreenRoutes *routes = ZantoScreenRoutes::shared();
    if (!message || !routes)
        return;
    // The conversation opens at the message's id. When routing fails, only a warning is logged.
    if (!routes->openChatAtMessage(this, m_chatId, message->msgId))
        ZLOG_WARN(u"the conversation could not be opened at the message found"_s);
}

void ZantoChatSearchViewController::didScroll(TableView *tableView)
{
    // Older matches as the reader nears the end.
    if (!m_more || m_searching || m_results.isEmpty())
        return;
    // The next page is read once the offset comes within one view height of the table's largest
    // offset.
    if (tableView->contentOffset().y() >= tableView->maximumContentOffsetY() - tableView->height())
        startRead(m_query, true);
}
