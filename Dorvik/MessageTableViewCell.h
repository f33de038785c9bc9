#pragma once

#include "SessionData.h"

#include <QtWidgets/QWidget>

class QLabel;

// One 80-pt row of the demonstration's channel table; a Tab stop that
// Return or Space opens, ringed while it has the focus.
class MessageTableViewCell : public QWidget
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

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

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
