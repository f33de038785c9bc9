#pragma once

#include "Widgets/ZantoAttributedText.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSizeF>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>
#include <optional>

// Name of the notification a tapped link posts. Its object is a QVariantMap:
// "linkType" (int: 0 e-mail, 1 web address, 2 phone, 3 custom link),
// "linkValue" (the tapped text) and, for a custom link with parameters,
// "linkParam" (QVariantMap).
QString ZantoClickLinkNotification();

// Turns a message text into a laid-out rich text: font, colour and line
// spacing, highlighted e-mail addresses, phone numbers and web addresses,
// <link> tags as tappable custom links, emotion codes ("$12$") as inline
// images, all laid out in a bounded box with a row limit. One instance per
// text; set the properties, call layoutWithText(), then read layout().
// GUI thread only.
class ZantoRichData : public QObject
{
    Q_OBJECT
public:
    explicit ZantoRichData(QObject *parent = nullptr);
    ~ZantoRichData() override;

    // The box the text is laid out in (a width and a practically unlimited
    // height).
    QSizeF boundsSize() const { return m_boundsSize; }
    void setBoundsSize(const QSizeF &size) { m_boundsSize = size; }
    QFont font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color) { m_textColor = color; }
    double lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(double spacing) { m_lineSpacing = spacing; }
    // 0: no limit.
    int maximumNumberOfRows() const { return m_maximumNumberOfRows; }
    void setMaximumNumberOfRows(int rows) { m_maximumNumberOfRows = qMax(0, rows); }
    bool disableThreeCommon() const { return m_disableThreeCommon; }
    void setDisableThreeCommon(bool disable) { m_disableThreeCommon = disable; }
    bool disableEmotion() const { return m_disableEmotion; }
    void setDisableEmotion(bool disable) { m_disableEmotion = disable; }
    // Side of an emotion image; 0 or less means 20.
    double emotionSize() const { return m_emotionSize; }
    void setEmotionSize(double size) { m_emotionSize = size; }
    // Custom links are off unless a caller turns them on.
    bool disableLink() const { return m_disableLink; }
    void setDisableLink(bool disable) { m_disableLink = disable; }
    // Invalid colour: none.
    QColor customLinkColor() const { return m_customLinkColor; }
    void setCustomLinkColor(const QColor &color) { m_customLinkColor = color; }
    bool disableRichText() const { return m_disableRichText; }
    void setDisableRichText(bool disable) { m_disableRichText = disable; }
    // How detected addresses, numbers and mail addresses are drawn: invalid
    // colour is linkColor(); underlined or not.
    QColor commonLinkColor() const { return m_commonLinkColor; }
    void setCommonLinkColor(const QColor &color) { m_commonLinkColor = color; }
    bool commonLinkUnderline() const { return m_commonLinkUnderline; }
    void setCommonLinkUnderline(bool underline) { m_commonLinkUnderline = underline; }

    // The layout of the last layoutWithText(); null before the first.
    std::shared_ptr<const ZantoTextLayout> layout() const { return m_layout; }
    // The text given to the last layoutWithText(), tags and codes included.
    QString originalText() const { return m_originalText; }
    // The working text; after layout, the text that was laid out.
    const ZantoAttributedText &resultAttributedText() const { return m_resultAttributedText; }
    // Type key -> expression, the eight shared expressions.
    const QMap<QString, QRegularExpression> &expressions() const { return m_expressions; }

    // A plain text: shown as it is, never interpreted as markup.
    void layoutWithText(const QString &text);
    // An attributed text keeps its attributes unless the model's font,
    // colour and line spacing apply (disableRichText off).
    void layoutWithText(const ZantoAttributedText &text);
    void dealAndLayout();

    void addTextCommonDetection();
    void addCustomLinkDetection();
    void addEmotionDetection();

    void tapCommonLink(const QString &text);
    void tapLinkWithType(const QString &type, const QString &value);
    void tapLinkWithType(const QString &type, const QString &linkValue,
                         const std::optional<QVariantMap> &linkParam);

    // The shared expressions, compiled once per process (case-insensitive,
    // Unicode classes).
    static const QRegularExpression &kEmailRegularExpression();
    static const QRegularExpression &kPhoneNumberRegularExpression();
    static const QRegularExpression &kURLRegularExpression();
    static const QRegularExpression &kLinkRegularExpression();
    static const QRegularExpression &kEmotionRegularExpression();
    static const QRegularExpression &kAtRegularExpression();
    static const QRegularExpression &kPoundSignRegularExpression();
    static const QRegularExpression &kCommonRegularExpression();

    // Link colour of detected links and the default of custom links, and the
    // background of a pressed link.
    static QColor linkColor() { return QColor(0, 160, 233); }
    static QColor pressedLinkBackground() { return QColor(200, 200, 200); }

private:
    void commonInit();

    QSizeF m_boundsSize;
    QFont m_font;
    QColor m_textColor = Qt::black;
    double m_lineSpacing = 4.0;
    int m_maximumNumberOfRows = 0;
    bool m_disableThreeCommon = false;
    bool m_disableEmotion = false;
    double m_emotionSize = 0;
    bool m_disableLink = true;
    QColor m_customLinkColor;
    bool m_disableRichText = false;
    QColor m_commonLinkColor;
    bool m_commonLinkUnderline = false;

    ZantoAttributedText m_resultAttributedText;
    QMap<QString, QRegularExpression> m_expressions;
    std::shared_ptr<const ZantoTextLayout> m_layout;
    QString m_originalText;
};
