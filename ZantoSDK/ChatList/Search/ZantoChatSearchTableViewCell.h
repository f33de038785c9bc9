#pragma once

#include "Core/ZantoMessageRecords.h"
#include "Platform/UIKit/TableViewCell.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <utility>

class ZantoTextLayout;

// One message a search found: its sender and time on the first line, its
// text below in at most two lines, the parts that match drawn in the link
// colour. The text is laid out once per message and width by the screen
// (layoutFor) and only drawn here.
class ZantoChatSearchTableViewCell : public ZantoPlatform::TableViewCell
{
    Q_OBJECT
public:
    static QString kReuseIdentifier() { return QStringLiteral("ChatSearchTableViewCell"); }

    explicit ZantoChatSearchTableViewCell(QWidget *parent = nullptr);
    ~ZantoChatSearchTableViewCell() override;

    // Where `query` occurs in `text` (case folded), as UTF-16 ranges.
    static QList<std::pair<int, int>> matchRanges(const QString &text, const QString &query);
    // The message's text laid out at `width` with the matches of `query`
    // coloured: from shortly before the first match when it lies far in.
    static std::shared_ptr<const ZantoTextLayout> layoutFor(const QString &text, const QString &query, double width);
    // The row's height for a laid-out text.
    static double heightFor(const ZantoTextLayout &layout);
    // The width the text is laid out in for a row of `rowWidth`.
    static double textWidth(double rowWidth) { return qMax(1.0, rowWidth - 2 * kInset); }

    // `text`: the whole message, which a screen reader hears after the
    // sender and the time (the row paints only a part of a long one).
    void setContent(const QString &sender, const QString &time, std::shared_ptr<const ZantoTextLayout> layout,
                    const QString &text = QString());
    QString senderText() const { return m_sender; }
    QString timeText() const { return m_time; }
    std::shared_ptr<const ZantoTextLayout> textLayout() const { return m_layout; }
    // A row let go of forgets the message it showed.
    void prepareForReuse() override;

    static constexpr double kInset = 15;
    static QColor matchColor() { return QColor(0x20, 0xab, 0xfe); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_sender;
    QString m_time;
    std::shared_ptr<const ZantoTextLayout> m_layout;
};
