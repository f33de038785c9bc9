#pragma once

#include "Core/ZantoExtChatMsgData.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class ZantoChatImageView;
class ZantoLabel;
class ZantoRichData;

namespace ZantoPlatform {
class ImageView;
class Label;
} // namespace ZantoPlatform

// The bar above the input panel that shows the message a reply quotes: its
// sender and its text, picture or file, and a close icon. Laid out once for
// the quoted record and a width; its height follows the content (65 for one
// line of text, 112.5 for a file).
class ZantoChatQuoteView : public QWidget
{
    Q_OBJECT
public:
    ZantoChatQuoteView(const ZantoExtChatMsgData &quoted, double width, QWidget *parent);

    const ZantoExtChatMsgData &quoted() const { return m_quoted; }
    double quoteViewHeight() const { return m_height; }
    // The text shown for the quoted content (null for a picture or a file).
    QString contentText() const { return m_contentText; }
    QWidget *closeView() const { return m_closeView; }
    QWidget *picView() const;
    QWidget *docView() const { return m_docView; }
    ZantoLabel *textLabel() const { return m_textLabel; }

    // Measures `text` as the bar shows it in `maxWidth`: the full width when
    // it takes more than one line, the height rounded up; gives the layout
    // to `label`.
    static QSizeF getQuoteTextSize(ZantoLabel *label, const QString &text, double maxWidth);

    std::function<void()> closeBlock;
    std::function<void(QWidget *picView)> picTapBlock;
    std::function<void()> docTapBlock;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ZantoExtChatMsgData m_quoted;
    double m_height = 0;
    QString m_contentText;
    QWidget *m_closeView = nullptr;
    ZantoLabel *m_textLabel = nullptr;
    ZantoChatImageView *m_picView = nullptr;
    QWidget *m_docView = nullptr;
};
