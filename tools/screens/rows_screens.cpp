// Message rows of every kind, in a single and a group conversation: time
// and tip rows, short, long and CJK texts with emoji, pictures (own local
// file, received web address), voice (played, unplayed, playing), files,
// quotes of each kind, announcements, recalled messages, the sending and
// failed marks, in both bubble directions.
#include "ScreenCatalog.h"

#include "Messages/Rows/ZantoChatCellData.h"
#include "Messages/Rows/ZantoChatTableViewCell.h"
#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Platform/DataRoot.h"
#include "Platform/UIKit/TableView.h"
#include "Platform/UIKit/TableViewDataSource.h"
#include "Platform/UIKit/TableViewDelegate.h"
#include "support/LocalPlatform.h"

#include <QtCore/QDateTime>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// This is the table's width in points. calcHeight uses it, and the host widget is sized from it.
constexpr double kWidth = 375;

// A single object serves as both the data source and the delegate, so the table's row count, cells
// and heights all read the same rows list. The table keeps only a pointer to it, which is why each
// scene declares source before host: host is then destroyed first.
class RowsSource : public ZantoPlatform::TableViewDataSource, public ZantoPlatform::TableViewDelegate
{
public:
    QList<ZantoChatCellDataPtr> rows;
    // This is the index of the row drawn as playing; -1 means no row is playing. cellForRow
    // compares it against each row it builds.
    int playingRow = -1;

    int numberOfRows(ZantoPlatform::TableView *, int) override { return int(rows.size()); }
    ZantoPlatform::TableViewCell *cellForRow(ZantoPlatform::TableView *table,
                                             const ZantoPlatform::IndexPath &indexPath) override
    {
        // Reused cells are taken when the table has one. Otherwise a new cell is parented to the
        // table.
        auto *cell = static_cast<ZantoChatTableViewCell *>(
            table->dequeueReusableCell(ZantoChatTableViewCell::kReuseIdentifier()));
        if (!cell)
            cell = new ZantoChatTableViewCell(table);
        cell->setTag(indexPath.row);
        const bool playing = indexPath.row == playingRow;
        cell->setCellContent(rows.at(indexPath.row), playing, playing ? 8 : -1);
        return cell;
    }
    double heightForRow(ZantoPlatform::TableView *, const ZantoPlatform::IndexPath &indexPath) override
    {
        // This returns cellHeight as calcHeight left it, so layOut must run before the table
        // loads. Otherwise every row gets whatever cellHeight held before.
        return rows.at(indexPath.row)->cellHeight;
    }
};

struct Builder
{
    QList<ZantoChatCellDataPtr> rows;
    bool group = false;
    // Messages start an hour back and each add moves 20 seconds on, so their times rise in
    // insertion order. Time rows do not use this clock; they are set from the current time.
    QDateTime time = QDateTime::currentDateTime().addSecs(-3600);

    ZantoChatMsgDataPtr add(int type, bool own, const QString &nick = QString())
    {
        auto m = std::make_shared<ZantoChatMsgData>();
        // Time rows also count in rows.size(), so ids skip their indices. For example, after one
        // time row, the first message is "qev1001" + "1". The ids stay unique within one Builder
        // because rows only grows.
        m->msgId = ZantoRuntimeState::qevUserId() + QString::number(rows.size());
        m->msgType = type;
        m->isSender = own;
        m->status = 1;
        time = time.addSecs(20);
        m->msgTime = time;
        // The sender's name follows own: own rows always get the fixed own name. Received rows get
        // the given nick, or a default name when nick is null.
        m->senderNickName = own ? u"张三"_s : (nick.isNull() ? u"李四"_s : nick);
        auto cell = std::make_shared<ZantoChatCellData>();
        cell->data = m;
        // isShowName copies the Builder's group flag, so every message row of a group scene shows
        // its sender's name.
        cell->isShowName = group;
        rows.append(cell);
        return m;
    }
    void timeRow(qint64 minutesAgo)
    {
        // The second argument is true only when the time row is the first row of the list.
        rows.append(ZantoChatCellData::timeRow(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                               rows.isEmpty()));
    }
    void tip(const QString &text)
    {
        // A tip is an ordinary add with a fixed type and own = false, so it too gets an id, a time
        // and a nickname. Only its text is then set.
        add(4, false)->msgText = text;
    }
};

// An own picture as the user's camera would have left it.
QString ownPicture()
{
    // The file is written into the data root's chat directory. SceneState must therefore have set
    // the scene's own root before this runs.
    const QString dir = ZantoFileUtil::getAbsoluteDir(u"chat"_s);
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(0x6f, 0xb7, 0xff));
    sky.setColorAt(1, QColor(0xff, 0xd9, 0xa0));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xf4, 0xc2));
    painter.drawEllipse(QPointF(600, 170), 80, 80);
    painter.setBrush(QColor(0x3d, 0x8b, 0x5a));
    // Both hill ellipses are centred below the 600-pixel image, so only their tops show.
    painter.drawEllipse(QPointF(200, 700), 420, 260);
    painter.setBrush(QColor(0x2f, 0x6e, 0x48));
    painter.drawEllipse(QPointF(650, 720), 380, 230);
    painter.end();
    const QString path = dir + u"/sunset.jpg"_s;
    // The file is saved as JPEG at quality 85. The pixel size of 800 by 600 matches the picsTip
    // that the first own picture row gives.
    image.save(path, "JPEG", 85);
    return path;
}

// The host is sized to the full summed row height, so the capture shows every row without
// scrolling. source must outlive the returned widget because the table keeps a pointer to it.
std::unique_ptr<QWidget> showTable(ScreenShooter &shooter, RowsSource &source, double height)
{
    auto host = std::make_unique<QWidget>();
    host->resize(int(kWidth), int(height));
    auto *table = new ZantoPlatform::TableView(host.get());
    table->setGeometry(host->rect());
    table->setBackgroundColor(QColor(u"#f3f5f8"_s));
    table->setSeparatorStyle(ZantoPlatform::TableView::SeparatorStyle::None);
    table->setAllowsSelection(false);
    table->setDataSource(&source);
    table->setDelegate(&source);
    host->show();
    table->reloadData();
    shooter.settle(50);
    return host;
}

// Heights are computed at kWidth before the table asks for them. The returned sum becomes the
// host's height.
double layOut(RowsSource &source)
{
    double total = 0;
    for (const ZantoChatCellDataPtr &row : source.rows) {
        row->calcHeight(kWidth);
        total += row->cellHeight;
    }
    return total;
}

// A data root and user of the scenes' own; the run's are given back after.
class SceneState
{
public:
    // The current root and user are saved first, then replaced. The destructor puts them back, so
    // later catalogs run with the run's own state.
    explicit SceneState(ScreenShooter &shooter)
        : m_root(ZantoPlatform::DataRoot::path())
        , m_user(ZantoRuntimeState::qevUserId())
    {
        ZantoPlatform::DataRoot::setPath(shooter.freshDataRoot());
        ZantoRuntimeState::setQevUserId(u"qev1001"_s);
    }
    ~SceneState()
    {
        ZantoPlatform::DataRoot::setPath(m_root);
        ZantoRuntimeState::setQevUserId(m_user);
    }

private:
    QString m_root;
    QString m_user;
};

} // namespace

ZANTO_SCREEN_SCENES(rows)
{
    // Held as a const local for the whole function. It is destroyed after the inner scopes' hosts,
    // so the scene's root and user outlast every table.
    const SceneState state(shooter);
    const QString remotePicture = shooter.platform().httpBase() + u"/static/sample.png"_s;
    const QString localPicture = ownPicture();

    // --- a one-to-one conversation ---
    {
        Builder b;
        // This time row is 60 * 24 * 3 = 4320 minutes back, three days. The later time rows sit 90
        // and 5 minutes back.
        b.timeRow(60 * 24 * 3);
        b.add(1, false)->msgText = u"早上好 $1$"_s;
        b.add(1, true)->msgText = u"你好 🙂🎉 看看这个 https://example.com/docs?id=42"_s;
        b.add(1, false)->msgText =
            u"这周的计划：周一整理需求，周二和设计对一下稿，周三开始写代码，周五之前提测。有问题随时找我 👍"_s;
        b.add(1, true)->msgText = u"OK"_s;
        b.timeRow(90);
        {
            auto m = b.add(2, true);
            // This row has both a web address and a local file, so the capture shows which one the
            // cell draws.
            m->pic = u"http://img.invalid/uploaded.jpg"_s;
            m->localPath = localPicture;
            m->picsTip = u"800,600"_s;
        }
        {
            auto m = b.add(2, false);
            m->pic = remotePicture;
            m->picsTip = u"120,160"_s;
        }
        b.add(3, true)->duration = 3;
        {
            auto m = b.add(3, false);
            m->duration = 12;
            // The second voice row has status 0, while the row before it keeps the status 1 set by
            // add. The two are drawn side by side.
            m->status = 0; // not played yet
        }
        {
            auto m = b.add(5, true);
            m->docName = u"第三季度经营分析报告（终稿）.pdf"_s;
            m->docSize = u"2.35MB"_s;
            m->docType = u"pdf"_s;
        }
        {
            auto m = b.add(5, false);
            m->docName = u"budget-2026.xlsx"_s;
            m->docSize = u"48.00KB"_s;
            m->docType = u"xlsx"_s;
        }
        b.timeRow(5);
        {
            auto m = b.add(1, true);
            m->msgText = u"正在发送的消息"_s;
            m->status = 0;
        }
        {
            auto m = b.add(1, true);
            m->msgText = u"这条没发出去"_s;
            m->status = 2;
            m->tipMsg = u"对方已将你从好友中删除，消息未送达"_s;
        }
        {
            auto m = b.add(2, true);
            m->pic = localPicture;
            m->picsTip = u"600,800"_s;
            m->status = 2;
        }
        {
            auto m = b.add(1, true);
            m->isCancelMessage = true;
            m->msgTip = u"你撤回了一条消息"_s;
        }
        b.tip(u"以下为新消息"_s);

        RowsSource source;
        source.rows = b.rows;
        const double height = layOut(source);
        auto host = showTable(shooter, source, height);
        // The predicate is always false, so nothing ends this wait early. The remote picture gets
        // the whole wait to load before the capture.
        shooter.waitUntil([] { return false; }, 600); // picture loads
        shooter.capture(u"single"_s, host.get());
    }

    // --- a group conversation: names, quotes, announcements, mentions ---
    {
        Builder b;
        b.group = true;
        b.timeRow(60 * 30);
        b.add(6, false, u"王五"_s)->msgText = u"本周五下午三点在三楼会议室开季度总结会，请大家准时参加。"_s;
        b.add(1, false, u"李四"_s)->msgText = u"@张三 收到，我来订会议室 $12$"_s;
        {
            auto m = b.add(1, true);
            m->msgText = u"好的，谢谢"_s;
            m->isQuoteMessage = true;
            // Each quote gets its own extChatMsgData with its own msgType. The four quotes differ
            // only in what is quoted: a text, a pic with a size, a document and a bare type with
            // no content.
            m->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
            m->extChatMsgData->senderNickName = u"李四"_s;
            m->extChatMsgData->msgType = 1;
            m->extChatMsgData->msgText = u"@张三 收到，我来订会议室"_s;
        }
        {
            auto m = b.add(1, false, u"王五"_s);
            m->msgText = u"这张图是上次的场地"_s;
            m->isQuoteMessage = true;
            m->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
            m->extChatMsgData->senderNickName = u"张三"_s;
            m->extChatMsgData->msgType = 2;
            m->extChatMsgData->pic = remotePicture;
            m->extChatMsgData->picsTip = u"160,120"_s;
        }
        {
            auto m = b.add(1, true);
            m->msgText = u"材料在这里"_s;
            m->isQuoteMessage = true;
            m->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
            m->extChatMsgData->senderNickName = u"王五"_s;
            m->extChatMsgData->msgType = 5;
            m->extChatMsgData->docName = u"会议议程.docx"_s;
            m->extChatMsgData->docSize = u"20.50KB"_s;
            m->extChatMsgData->docType = u"docx"_s;
        }
        {
            auto m = b.add(1, false, u"赵六"_s);
            m->msgText = u"?"_s;
            m->isQuoteMessage = true;
            m->extChatMsgData = std::make_shared<ZantoExtChatMsgData>();
            m->extChatMsgData->senderNickName = u"李四"_s;
            m->extChatMsgData->msgType = 3;
        }
        b.add(1, false, u"Alexander Hamilton"_s)->msgText =
            u"A rather long English message that wraps over several lines, to see how the bubble grows, "
            u"where the words break and that nothing is clipped at the edges."_s;
        b.add(3, false, u"李四"_s)->duration = 45;
        b.add(7, false, u"李四"_s);
        b.tip(u"李四 邀请 赵六 加入了群聊"_s);

        RowsSource source;
        source.rows = b.rows;
        // Index 8 is the row with duration 45. Counting rows: the time row is 0, the next two
        // messages are 1 and 2, the four quotes are 3 to 6, the long English text is 7 and the
        // duration 45 row is 8.
        source.playingRow = 8; // the received voice message, playing
        const double height = layOut(source);
        auto host = showTable(shooter, source, height);
        shooter.waitUntil([] { return false; }, 600);
        shooter.capture(u"group"_s, host.get());
    }

    // --- a narrow window: the same kinds at 320 points ---
    {
        Builder b;
        b.timeRow(0);
        b.add(1, false)->msgText = u"窄屏幕上的一条比较长的消息，看看换行和气泡宽度是否合适。"_s;
        b.add(1, true)->msgText = u"👍👍👍"_s;
        {
            auto m = b.add(5, true);
            m->docName = u"a-very-long-file-name-that-needs-to-be-shortened-in-the-middle.zip"_s;
            m->docSize = u"120.00MB"_s;
            m->docType = u"zip"_s;
        }
        RowsSource source;
        source.rows = b.rows;
        double total = 0;
        // The same layout as layOut, but at 320 points. Heights computed at kWidth would not fit
        // this narrower table.
        for (const ZantoChatCellDataPtr &row : source.rows) {
            row->calcHeight(320);
            total += row->cellHeight;
        }
        auto host = std::make_unique<QWidget>();
        host->resize(320, int(total));
        auto *table = new ZantoPlatform::TableView(host.get());
        table->setGeometry(host->rect());
        table->setBackgroundColor(QColor(u"#f3f5f8"_s));
        table->setSeparatorStyle(ZantoPlatform::TableView::SeparatorStyle::None);
        table->setDataSource(&source);
        table->setDelegate(&source);
        host->show();
        table->reloadData();
        shooter.settle(50);
        shooter.capture(u"narrow"_s, host.get());
    }
}
