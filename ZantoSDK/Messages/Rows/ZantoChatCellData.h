#pragma once

#include "Core/ZantoMessageRecords.h"

#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>

class ZantoRichData;

// The layout of one row of a conversation: the message it shows, the text
// layouts measured for it and every frame the row view assigns. Built once
// per message; calcHeight() measures and places everything for the current
// screen width and keeps the result until the record or the width changes,
// so calling it again costs a comparison and gives the same frames.
//
// Frames: headFrame, nameFrame, bubbleFrame and tipFrame in the row;
// contentFrame and quoteFrame in the bubble; the other quote frames in the
// quote block; doc frames in the file block. Frames a kind does not use keep
// their previous value and are ignored by the row.
struct ZantoChatCellData
{
    ZantoChatCellData();
    ~ZantoChatCellData();
    ZantoChatCellData(const ZantoChatCellData &) = delete;
    ZantoChatCellData &operator=(const ZantoChatCellData &) = delete;

    bool isFisrtCellData = false; // the first time row of the list: space above
    bool isShowName = false;      // the sender's name above a received bubble
    ZantoChatMsgDataPtr data;     // shared with the screen's list; calcHeight writes into it

    QRectF quoteFrame;
    QRectF quoteVlineFrame;
    QRectF quoteHlineFrame;
    QRectF quoteNameFrame;
    std::shared_ptr<ZantoRichData> quoteTextData;
    QRectF quoteContentFrame;
    QRectF quoteDocNameFrame;
    QRectF quoteDocSizeFrame;
    QRectF quoteDocTypeFrame;
    std::shared_ptr<ZantoRichData> tipData;
    QRectF tipFrame;
    QRectF headFrame;
    QRectF nameFrame;
    std::shared_ptr<ZantoRichData> textData;
    QRectF contentFrame;
    QRectF bubbleFrame;
    QRectF docNameFrame;
    QRectF docSizeFrame;
    QRectF docTypeFrame;
    double cellHeight = 0;
    // An own picture shown before its file is written, scaled to its frame.
    QImage preview;
    // The share of an own message's upload done (0 to 1), -1 before any.
    double uploadProgress = -1;

    // Lays the row out for the main screen's width.
    void calcHeight();
    // Lays the row out for `screenWidth` (a table narrower than the screen,
    // tests).
    void calcHeight(double screenWidth);
    // Forgets the kept layout: the next calcHeight() measures again.
    void invalidateLayout();
    // Gives the row its frames and cellHeight for the main screen's width
    // (or `screenWidth`) as cheaply as it can: a row sized before for the
    // same record and width keeps them; a time row takes those of an earlier
    // time row of the same shape; anything else is laid out. The texts are
    // measured only by a layout (calcHeight() before the row is shown).
    // Returns true when it laid the row out.
    bool ensureSized();
    bool ensureSized(double screenWidth);
    // Whether sizing the row for `screenWidth` has to measure text (a row
    // sized before for the same record and width, a time row of a known
    // shape, a picture, voice or file row measure none).
    bool sizingMeasuresText(double screenWidth) const;
    // A height guessed from the text's length without measuring it, for a
    // row far from view until it is laid out; the row stays unsized (the
    // next ensureSized() or calcHeight() lays it out).
    void estimateHeight(double screenWidth);
    // Drops the text layouts of a row far from view: frames and height stay
    // (ensureSized() keeps them); the next calcHeight() measures again.
    void releaseTexts();
    // The screen width the row was last sized for (0 before the first).
    double sizedWidth() const;
    // Number of times the texts were actually measured and placed.
    int layoutPasses() const { return m_layoutPasses; }
    // The screen width of the last layout (0 before the first).
    double layoutWidth() const { return m_layoutWidth; }

    QSizeF getTextSize(const QString &text, double maxWidth);
    QSizeF getQuoteTextSize(const QString &text, double maxWidth);
    QSizeF getTipSize(const QString &text, double maxWidth);

    // Shown for kinds this version does not know.
    static QString versionNotice();

    // A time row for `time` (ZantoMsgType::TimeRow).
    static std::shared_ptr<ZantoChatCellData> timeRow(const QDateTime &time, bool first);

private:
    struct Inputs;
    void layout(double W);
    std::unique_ptr<Inputs> inputsNow(double width) const;
    // Heights of laid-out time rows by shape (width and text with its
    // digits as 0), shared by all conversations.
    static QHash<QString, double> &timeRowHeights();
    static QString timeRowShape(double width, const QString &tip);

    std::unique_ptr<Inputs> m_laidOut;
    // The inputs of the last sizing (a layout, or a time row's shape).
    std::unique_ptr<Inputs> m_sizedFor;
    int m_layoutPasses = 0;
    double m_layoutWidth = 0;
};

using ZantoChatCellDataPtr = std::shared_ptr<ZantoChatCellData>;
