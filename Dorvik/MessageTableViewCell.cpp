/*
 * Draws one row of the channel table: a 50-pt logo with an unread badge on its right edge, a
 * title, the last message and a short time text on the right, with a separator under the row when
 * asked. setCellContent fills the labels from a session record and lays them out again, since the
 * time label's and badge's widths come from their text; resizeEvent repeats the layout for a new
 * width. The read-back accessors return the texts as shown.
 */
#include "MessageTableViewCell.h"

#include "AppDelegate.h"
#include "DemoImageLoader.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {
QLabel *makeLabel(QWidget *parent, int pixelSize, const QString &color, Qt::Alignment align = Qt::AlignLeft)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color));
    return label;
}

QString strftimeText(const QDateTime &date, const char *pattern)
{
    // Formats in the process's local time zone through the C library; text longer than the
    // 256-byte buffer makes strftime return 0 and the result empty.
    const std::time_t t = std::time_t(date.toSecsSinceEpoch());
    std::tm parts{};
    localtime_r(&t, &parts);
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return QString::fromUtf8(buffer, qsizetype(n));
}
} // namespace

MessageTableViewCell::MessageTableViewCell(QWidget *parent)
    : ChannelTile(parent)
{
    setFixedHeight(rowHeight);
    setAutoFillBackground(true);
    initSubviews();
}

void MessageTableViewCell::initSubviews()
{
    m_logoView = new QLabel(this);
    m_logoView->setScaledContents(true);
    m_titleLabel = makeLabel(this, 17, u"black"_s);
    m_messageLabel = makeLabel(this, 13, u"black"_s);
    m_timeLabel = makeLabel(this, 12, u"gray"_s, Qt::AlignRight);
    m_badgeView = new QLabel(this);
    m_badgeView->setAlignment(Qt::AlignCenter);
    QFont font = m_badgeView->font();
    font.setPixelSize(11);
    m_badgeView->setFont(font);
    m_badgeView->setStyleSheet(u"color: white; background: #ff3b30; border-radius: 9px; padding: 0 5px;"_s);
    m_badgeView->hide();
}

void MessageTableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void MessageTableViewCell::layoutSubviews()
{
    const int w = width();
    // With rowHeight 80 the logo's top is 15. For a width of 375 and a 60-wide time label, the
    // time goes to x 305, the title runs from x 80 with width 210, and the message sits at y 43
    // with width 285.
    const int logoTop = (rowHeight - 50) / 2;
    m_logoView->setGeometry(15, logoTop, 50, 50);
    const int timeWidth = qMax(60, m_timeLabel->sizeHint().width());
    m_timeLabel->setGeometry(w - 10 - timeWidth, logoTop + 3, timeWidth, 15);
    m_titleLabel->setGeometry(80, logoTop, (w - 10 - timeWidth - 15) - 80, 24);
    m_messageLabel->setGeometry(80, logoTop + 50 - 3 - 19, (w - 10) - 80, 19);
    const QSize badge = m_badgeView->sizeHint();
    const int bw = qMax(18, badge.width());
    // The badge is centred on the logo's right edge at x 65 and starts 9 above the logo's top;
    // raising it keeps it over the logo.
    m_badgeView->setGeometry(15 + 50 - bw / 2, logoTop - 9, bw, 18);
    m_badgeView->raise();
}

void MessageTableViewCell::paintEvent(QPaintEvent *event)
{
    if (m_hasLine) {
        QPainter painter(this);
        // Drawn before the base class paints, on the row's last pixel line from the text column to
        // the right edge.
        painter.fillRect(QRectF(80, 79, width() - 80, 1), QColor(u"#c8c7cc"_s));
    }
    // The ring over the line.
    ChannelTile::paintEvent(event);
}

QString MessageTableViewCell::badgeText(qint64 newMsgNum)
{
    if (newMsgNum < 1)
        return QString();
    if (newMsgNum >= 100)
        return u"99+"_s;
    return QString::number(newMsgNum);
}

QString MessageTableViewCell::getCommonFriendlyTime(const QDateTime &date, const QDateTime &now)
{
    // The round trip through whole seconds drops milliseconds from both times before their local
    // dates are compared.
    const QDateTime given = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch());
    const QDateTime current = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch());
    const QDate g = given.toLocalTime().date();
    const QDate c = current.toLocalTime().date();
    if (g.year() != c.year())
        return strftimeText(given, "%Y-%m-%d %H:%M");
    // Same year and same day gives hours and minutes only; a day of year one less gives the
    // previous-day pattern, e.g. day 41 against day 42. A time from the last day of one year seen
    // on the first day of the next differs in year and takes the full pattern.
    if (g.dayOfYear() == c.dayOfYear())
        return strftimeText(given, "%H:%M");
    if (g.dayOfYear() == c.dayOfYear() - 1)
        return strftimeText(given, "昨天 %H:%M");
    return strftimeText(given, "%m-%d %H:%M");
}

void MessageTableViewCell::setCellContent(const SessionCellData &cellData, bool hasLine)
{
    const SessionDataPtr data = cellData.data;
    // A null record leaves the row showing what it showed before.
    if (!data)
        return;
    DemoImageLoader::load(m_logoView, data->logoUrl, AppDelegate::bundleImage(u"img_list_user_default"_s, 50));
    m_titleLabel->setText(data->sessionTitle);
    m_messageLabel->setText(data->lastMsg.isEmpty() ? u"暂无消息"_s : data->lastMsg);
    // A time of zero seconds since the epoch counts as no time, so the label stays empty and is
    // left out of the spoken name.
    const bool hasTime = data->lastMsgTime.isValid() && data->lastMsgTime.toSecsSinceEpoch() != 0;
    m_timeLabel->setText(hasTime ? getCommonFriendlyTime(data->lastMsgTime) : QString());
    const QString badge = badgeText(data->newMsgNum);
    m_badgeView->setText(badge);
    m_badgeView->setVisible(!badge.isEmpty());
    // A screen reader hears the row as the eye reads it; the logo is the
    // channel's.
    m_logoView->setAccessibleName(data->sessionTitle);
    QStringList said{m_titleLabel->text(), m_messageLabel->text()};
    if (hasTime)
        said.append(m_timeLabel->text());
    if (!badge.isEmpty())
        said.append(u"%1条未读"_s.arg(badge));
    setAccessibleName(said.join(u"，"_s));
    m_hasLine = hasLine;
    // Laid out again because the time label's and badge's widths come from their new text.
    layoutSubviews();
    update();
}

QString MessageTableViewCell::titleText() const
{
    return m_titleLabel->text();
}

QString MessageTableViewCell::messageText() const
{
    return m_messageLabel->text();
}

QString MessageTableViewCell::timeText() const
{
    return m_timeLabel->text();
}

QString MessageTableViewCell::badgeShown() const
{
    // isVisibleTo(this) judges only the badge's own hidden state, so the answer holds while the
    // row itself is not shown.
    return m_badgeView->isVisibleTo(this) ? m_badgeView->text() : QString();
}
