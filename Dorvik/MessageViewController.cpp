/*
 * Builds the demonstration's channel screen in one of two styles chosen by pageStyle. Style 0
 * lists every session of sessionList as table rows that open the component's message page on
 * click; any other style shows the sessions as a grid of tiles, three to a row, with the
 * component's message page for one session embedded below. The grid's height fixes m_offsetY and
 * m_viewHeight, which place the embedded page, and that page carries a mark with its channel code
 * so refreshContentData replaces it only when the code matches. refreshMessageView redraws rows or
 * badges after sessionList changes.
 */
#include "MessageViewController.h"

#include "AppDelegate.h"
#include "BackBarButton.h"
#include "ChannelTile.h"
#include "DemoImageLoader.h"
#include "DorvikLog.h"
#include "MessageTableViewCell.h"

#include <ZantoSDK/Application.h>
#include <ZantoSDK/BarButtonItem.h>
#include <ZantoSDK/ZantoSDKSettings.h>
#include <ZantoSDK/NavigationController.h>
#include <ZantoSDK/NavigationItem.h>
#include <ZantoSDK/ZantoSDKAPI.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QPalette>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const char *const markProperty = "dorvikPageMark";

// The page shipped with the application, as a file the web page screen can
// open (resources are not files).
QString demoPageUrl()
{
    const QString path = ZantoSDKSettings::dataRoot() + u"/dorvik/demo.html"_s;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Removed first because QFile::copy does not overwrite an existing destination; the page is
    // thus written afresh from the resource on each press.
    QFile::remove(path);
    if (!QFile::copy(u":/dorvik/demo.html"_s, path)) {
        qCWarning(lcDorvik) << "cannot write the demo page to" << path;
        return QString();
    }
    // Owner read and write only, so the copied page is not left readable by others.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QUrl::fromLocalFile(path).toString();
}
} // namespace

MessageViewController::MessageViewController() = default;
MessageViewController::~MessageViewController() = default;

QString MessageViewController::markOf(QWidget *view)
{
    // A null widget, or one placed without a mark, gives an empty string.
    return view ? view->property(markProperty).toString() : QString();
}

bool MessageViewController::backKeyPressed()
{
    ZantoPlatform::NavigationController *nav = navigationController();
    // Returns false and leaves the stack alone when this screen is not on top, so the caller can
    // handle the key itself.
    if (!nav || nav->topViewController() != this)
        return false;
    nav->popViewController(true);
    return true;
}

void MessageViewController::viewDidLoad()
{
    ZantoPlatform::ViewController::viewDidLoad();
    setTitle(pageStyle == 0 ? u"DEMO频道列表"_s : u"DEMO频道列表2"_s);
    // Back buttons show the arrow only (the bar style moves their titles away).
    navigationItem()->setBackBarButtonItem(new ZantoPlatform::BarButtonItem(QString(), navigationItem()));
    // This screen's own back: where and as large as the component's.
    auto *back = new BackBarButton;
    connect(back, &QAbstractButton::clicked, this, [this]() { backKeyPressed(); });
    navigationItem()->setLeftBarButtonItem(new ZantoPlatform::BarButtonItem(back, navigationItem()));
    view()->setAutoFillBackground(true);
    // A palette, not a style sheet: a sheet would cascade into the
    // component's embedded page below.
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view()->setPalette(palette);
    // Created when the host set none, since both styles below read it.
    if (!sessionList)
        sessionList = std::make_shared<SessionList>();
    m_resultList.clear();
    if (pageStyle == 0) {
        initSubviews();
        refreshData();
        return;
    }
    initNavigationBarButton();
    initModuleViews();
    // The grid style opens with the last session's page embedded.
    if (!sessionList->isEmpty())
        loadContentView(sessionList->last());
}

void MessageViewController::viewDidLayoutSubviews()
{
    ZantoPlatform::ViewController::viewDidLayoutSubviews();
    const double w = view()->width();
    if (m_msgTableView)
        m_msgTableView->setGeometry(0, 0, int(w), view()->height());
    if (m_grid) {
        layoutModules(w);
        // The embedded page takes the height left under the grid and its gap; e.g. a view 600 high
        // with m_offsetY 220 leaves 380.
        m_viewHeight = view()->height() - m_offsetY;
        if (m_currentView)
            m_currentView->setGeometry(0, int(m_offsetY), int(w), int(m_viewHeight));
    }
}

// ---- table

void MessageViewController::initSubviews()
{
    m_msgTableView = new QScrollArea(view());
    m_msgTableView->setFrameShape(QFrame::NoFrame);
    m_msgTableView->setWidgetResizable(true);
    m_msgTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its rows are the stops: the area itself would be a nameless one.
    m_msgTableView->setFocusPolicy(Qt::NoFocus);
    m_tableContent = new QWidget;
    m_tableLayout = new QVBoxLayout(m_tableContent);
    m_tableLayout->setContentsMargins(0, 0, 0, 0);
    m_tableLayout->setSpacing(0);
    // The stretch stays after every row inserted before it, so rows keep to the top when they do
    // not fill the area.
    m_tableLayout->addStretch(1);
    m_msgTableView->setWidget(m_tableContent);
}

void MessageViewController::refreshData()
{
    m_resultList.clear();
    for (const SessionDataPtr &record : std::as_const(*sessionList))
        m_resultList.append(SessionCellData{record});
    // Rows are reused; extra ones go away.
    while (m_rows.size() > m_resultList.size())
        delete m_rows.takeLast();
    while (m_rows.size() < m_resultList.size()) {
        auto *row = new MessageTableViewCell(m_tableContent);
        const int index = int(m_rows.size());
        // The captured index stays right for a reused row, since rows are only added or removed at
        // the end.
        connect(row, &MessageTableViewCell::clicked, this, [this, index]() { selectRow(index); });
        m_tableLayout->insertWidget(index, row);
        m_rows.append(row);
    }
    // Every row but the last draws a separator.
    for (qsizetype i = 0; i < m_resultList.size(); ++i)
        m_rows.at(i)->setCellContent(m_resultList.at(i), i + 1 < m_resultList.size());
}

void MessageViewController::selectRow(int row)
{
    if (row < 0 || row >= m_resultList.size())
        return;
    const SessionDataPtr data = m_resultList.at(row).data;
    ZantoSDKAPI::gotoMessagePage(this, data->sessionTitle, data->sessionType, data->sessionTypeId);
}

void MessageViewController::refreshMessageView()
{
    // Nothing is built before the view loads, so an early call does nothing; viewDidLoad fills
    // from sessionList itself.
    if (!isViewLoaded())
        return;
    if (pageStyle == 0)
        refreshData();
    else
        refreshMessageNum();
}

// ---- grid

void MessageViewController::initNavigationBarButton()
{
    auto *button = new QPushButton(u"进h5"_s);
    button->setFixedSize(200, 30);
    QFont font = button->font();
    font.setPixelSize(15);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Return presses it as Space does.
    button->setAutoDefault(true);
    button->setStyleSheet(u"QPushButton { border: 0; background: transparent; color: #20abfe; text-align: right; }"
                          "QPushButton:pressed { color: #dff0fb; }"_s);
    connect(button, &QPushButton::clicked, this, &MessageViewController::barButtonClick);
    navigationItem()->setRightBarButtonItem(new ZantoPlatform::BarButtonItem(button, navigationItem()));
}

void MessageViewController::barButtonClick()
{
    const QString url = demoPageUrl();
    if (url.isEmpty())
        return;
    ZantoSDKAPI::gotoWebviewPage(this, url, {{u"hideNavigationBar"_s, 1}, {u"hideRightButton"_s, 1}});
}

void MessageViewController::initModuleViews()
{
    // Before the first layout the view can have zero size; the main screen's size is used then,
    // less 44 in height.
    const double w = view()->width() > 0 ? view()->width() : ZantoPlatform::Application::shared()->mainScreenSize().width();
    const double h = view()->height() > 0 ? view()->height() : ZantoPlatform::Application::shared()->mainScreenSize().height() - 44;
    const qsizetype n = sessionList->size();
    // The embedded page starts 20 below the grid.
    m_offsetY = gridHeight(n) + 20;
    // The view lies below the navigation bar: its height is already the
    // screen's less the bar (and the status bar).
    m_viewHeight = h - m_offsetY;
    m_grid = new QWidget(view());
    m_moduleNumArray.clear();
    for (qsizetype i = 0; i < n; ++i) {
        const SessionDataPtr record = sessionList->at(i);
        auto *module = new ChannelTile(m_grid);
        module->setObjectName(u"module"_s);
        // The tag holds the session's index, by which layoutModules places the tile; the object
        // names let it find tiles, logos and titles again.
        module->setProperty("tag", int(i));
        module->setAccessibleName(record->sessionTitle);
        connect(module, &ChannelTile::clicked, this, [this, i]() { moduleViewClick(int(i)); });
        auto *logo = new QLabel(module);
        logo->setObjectName(u"logo"_s);
        logo->setAccessibleName(record->sessionTitle);
        logo->setScaledContents(true);
        DemoImageLoader::load(logo, record->logoUrl, AppDelegate::bundleImage(u"img_list_user_default"_s, 50));
        auto *title = new QLabel(record->sessionTitle, module);
        title->setObjectName(u"title"_s);
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        QFont font = title->font();
        font.setPixelSize(13);
        title->setFont(font);
        title->setStyleSheet(u"color: gray; background: transparent;"_s);
        auto *badge = new QLabel(module);
        badge->setAlignment(Qt::AlignCenter);
        QFont badgeFont = badge->font();
        badgeFont.setPixelSize(11);
        badge->setFont(badgeFont);
        badge->setStyleSheet(u"color: white; background: #ff3b30; border-radius: 9px; padding: 0 5px;"_s);
        // Badges are appended in session order, so entry i of m_moduleNumArray belongs to entry i
        // of sessionList, which refreshMessageNum relies on.
        m_moduleNumArray.append(badge);
    }
    layoutModules(w);
    m_grid->show();
}

void MessageViewController::layoutModules(double w)
{
    // Laid out from the module's width after every resize: before the first
    // layout the view has no phone width yet.
    const double moduleW = moduleWidth(w);
    m_grid->setGeometry(0, 0, int(w), int(gridHeight(sessionList->size())));
    for (QWidget *module : m_grid->findChildren<QWidget *>(u"module"_s, Qt::FindDirectChildrenOnly)) {
        const int i = module->property("tag").toInt();
        // Tile i sits in column i % 3 and row i / 3, each row 100 high; e.g. tile 4 lands at x
        // moduleW and y 100.
        module->setGeometry(int(moduleW * (i % 3)), (i / 3) * 100, int(moduleW), 100);
        if (auto *logo = module->findChild<QLabel *>(u"logo"_s, Qt::FindDirectChildrenOnly))
            logo->setGeometry(int((moduleW - 50) / 2), 15, 50, 50);
        if (auto *title = module->findChild<QLabel *>(u"title"_s, Qt::FindDirectChildrenOnly))
            title->setGeometry(0, 70, int(moduleW), 20);
    }
    // Badges are placed after the tiles because each goes on its logo's new corner.
    refreshMessageNum();
}

void MessageViewController::refreshMessageNum()
{
    // Stops at the shorter of the badge list and sessionList, so sessions beyond the badges get
    // none.
    for (qsizetype i = 0; i < m_moduleNumArray.size() && i < sessionList->size(); ++i) {
        QLabel *badge = m_moduleNumArray.at(i);
        const QString text = MessageTableViewCell::badgeText(sessionList->at(i)->newMsgNum);
        badge->setText(text);
        const int bw = qMax(18, badge->sizeHint().width());
        // Centred on the logo's top-right corner.
        const auto *logo = badge->parentWidget()->findChild<QLabel *>(u"logo"_s, Qt::FindDirectChildrenOnly);
        // QRect::topRight lies one pixel inside the right edge, hence the added 1. For a tile 125
        // wide the logo spans x 37 to 86, so the corner is (87, 15) and an 18-wide badge goes to
        // (78, 6).
        const QPoint corner = logo ? logo->geometry().topRight() + QPoint(1, 0) : QPoint();
        badge->setGeometry(corner.x() - bw / 2, corner.y() - 9, bw, 18);
        badge->setVisible(!text.isEmpty());
        badge->raise();
    }
}

void MessageViewController::moduleViewClick(int index)
{
    if (index < 0 || index >= sessionList->size())
        return;
    loadContentView(sessionList->at(index));
}

void MessageViewController::placeCurrentView(QWidget *page, const QString &mark)
{
    // The mark lets refreshContentData tell which channel the shown page belongs to.
    page->setProperty(markProperty, mark);
    if (page->parentWidget() != view())
        page->setParent(view());
    // Placed under the grid's gap and filling the height left below it.
    page->setGeometry(0, int(m_offsetY), view()->width(), int(m_viewHeight));
    page->show();
    m_currentView = page;
}

void MessageViewController::loadContentView(const SessionDataPtr &record)
{
    if (m_currentView) {
        // The previous page is only hidden, not deleted, and stops being current before the new
        // one is asked for.
        m_currentView->hide();
        m_currentView = nullptr;
    }
    QWidget *page = ZantoSDKAPI::getMessagePageView(this, record->sessionTitle, record->sessionType,
                                                    record->sessionTypeId, m_viewHeight);
    // A null page leaves no current view; otherwise the mark is the session type as decimal text,
    // the form a channel code is compared in.
    if (page)
        placeCurrentView(page, QString::number(record->sessionType));
}

void MessageViewController::refreshContentView(const QString &channelCode)
{
    // Only a null string is stopped here; an empty one goes on and matches no mark, since marks
    // are decimal numbers.
    if (channelCode.isNull())
        return;
    refreshContentData(channelCode);
}

void MessageViewController::refreshContentData(const QString &channelCode)
{
    // Only the page of the same channel is replaced; any other code leaves the screen as it is.
    if (!m_currentView || markOf(m_currentView) != channelCode)
        return;
    m_currentView->hide();
    m_currentView = nullptr;
    // The code is passed as an integer; text that is not a number converts to 0.
    QWidget *page = ZantoSDKAPI::refreshMessagePageView(this, channelCode.toLongLong());
    if (page)
        placeCurrentView(page, channelCode);
}
