#pragma once

#include "ChannelTile.h"
#include "SessionData.h"

class QLabel;

// One 80-pt row of the demonstration's channel table.
class MessageTableViewCell : public ChannelTile
{
    Q_OBJECT
public:
    explicit MessageTableViewCell(QWidget *parent = nullptr);

    static constexpr int rowHeight = 80;

    void setCellContent(const SessionCellData &cellData, bool hasLine);
    // Local-time text of a message time relative to `now` (both cut to seconds).
    static QString getCommonFriendlyTime(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());
    // "%ld" for 1..99, "99+" from 100, empty (hidden) below 1.
    static QString badgeText(qint64 newMsgNum);

    QString titleText() const;
    QString messageText() const;
    QString timeText() const;
    QString badgeShown() const;
    bool hasLine() const { return m_hasLine; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initSubviews();
    void layoutSubviews();

    QLabel *m_logoView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_badgeView = nullptr;
    bool m_hasLine = true;
};
