#pragma once

#include "Pages/ZantoMsgDetailCellData.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/TableViewCell.h"

#include <QtCore/QPointer>

// A row of the assistant list: a text card (title, content, time and, for a
// clickable notice, a divider and an arrow) or a payment card (title, signed
// amount, time and content). Every fill sets all that differs between rows.
class ZantoMsgDetailTableViewCell : public ZantoPlatform::TableViewCell
{
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("MsgDetailTableViewCell");

    explicit ZantoMsgDetailTableViewCell(Style style = Style::Default,
                                         const QString &reuseIdentifier = kReuseIdentifier,
                                    QWidget *parent = nullptr);

    void setCellContent(const ZantoMsgDetailCellDataPtr &cellData);
    // A row let go of forgets the notice it showed.
    void prepareForReuse() override;

    // Inspection.
    QWidget *cardView() const { return m_cardView; }
    QWidget *payCardView() const { return m_payCardView; }
    ZantoPlatform::Label *titleLabel() const { return m_titleLabel; }
    ZantoPlatform::Label *messageLabel() const { return m_messageLabel; }
    ZantoPlatform::Label *timeLabel() const { return m_timeLabel; }
    QWidget *lineView() const { return m_lineView; }
    ZantoPlatform::ImageView *arrowImageView() const { return m_arrowImageView; }
    ZantoPlatform::Label *payTitleLabel() const { return m_payTitleLabel; }
    ZantoPlatform::Label *amountLabel() const { return m_amountLabel; }
    ZantoPlatform::Label *payTimeLabel() const { return m_payTimeLabel; }
    ZantoPlatform::Label *payMessageLabel() const { return m_payMessageLabel; }
    // The message label's line limit (0: any number).
    int messageLines() const { return m_messageLines; }

protected:
    void layoutSubviews() override;

private:
    void initSubViews();
    void layoutCards();

    ZantoMsgDetailCellDataPtr m_cellData;
    QPointer<QWidget> m_cardView;
    QPointer<ZantoPlatform::Label> m_titleLabel;
    QPointer<ZantoPlatform::Label> m_messageLabel;
    QPointer<QWidget> m_lineView;
    QPointer<ZantoPlatform::Label> m_timeLabel;
    QPointer<ZantoPlatform::ImageView> m_arrowImageView;
    QPointer<QWidget> m_payCardView;
    QPointer<ZantoPlatform::Label> m_payTitleLabel;
    QPointer<ZantoPlatform::Label> m_amountLabel;
    QPointer<ZantoPlatform::Label> m_payTimeLabel;
    QPointer<ZantoPlatform::Label> m_payMessageLabel;
    QPointer<QWidget> m_payLineView;
    int m_messageLines = 0;
    QString m_message;    // the texts the labels show, cut to their room at layout
    QString m_payTitle;
    QString m_payMessage;
};
