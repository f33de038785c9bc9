#pragma once

#include "Platform/UIKit/TextField.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

class QLabel;
class QToolButton;
class ZantoTextFieldDelegate;

// A one-line field with a thin bottom line, a placeholder drawn in its own
// colour, font and indent, an optional left image, an optional extra view at
// the right edge, a movable clear button, right-aligned text that edits
// left-aligned, and a phone-number mode (digits grouped 3-4-4). Every editing
// event is passed on to textDelegate.
class ZantoTextField : public ZantoPlatform::TextField
{
    Q_OBJECT
public:
    explicit ZantoTextField(QWidget *parent = nullptr);
    // The frame is the field's geometry in its parent; the bottom line is
    // laid out once, from this frame.
    explicit ZantoTextField(const QRectF &frame, QWidget *parent = nullptr);
    ~ZantoTextField() override;

    QLabel *lineView() const { return m_lineView; }
    QColor lineViewNormalColor() const { return m_lineViewNormalColor; }
    void setLineViewNormalColor(const QColor &color) { m_lineViewNormalColor = color; }
    QColor lineViewFocusColor() const { return m_lineViewFocusColor; }
    void setLineViewFocusColor(const QColor &color) { m_lineViewFocusColor = color; }
    QImage leftImage() const { return m_leftImage; }
    void setLeftImage(const QImage &image);
    QWidget *addRightView() const { return m_addRightView; }
    // The field adopts the view; the previous one is removed and deleted.
    void setAddRightView(QWidget *view);
    // The `focus` flag: recolours the line (QWidget::setFocus keeps its meaning).
    bool isFocus() const { return m_focus; }
    void setIsFocus(bool focus);
    QColor placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const QColor &color);
    QFont placeholderFont() const { return m_placeholderFont.value_or(font()); }
    void setPlaceholderFont(const QFont &font);
    qint32 placeholderOffset() const { return m_placeholderOffset; }
    void setPlaceholderOffset(qint32 offset);
    qint32 clearButtonRightoffset() const { return m_clearButtonRightoffset; }
    void setClearButtonRightoffset(qint32 offset);
    bool hasLine() const { return m_hasLine; }
    void setHasLine(bool hasLine);
    bool isPhoneModel() const { return m_isPhoneModel; }
    void setIsPhoneModel(bool phoneModel);
    ZantoTextFieldDelegate *textDelegate() const;
    // Weak: a delegate that is a QObject is dropped once it is gone.
    void setTextDelegate(ZantoTextFieldDelegate *delegate);

    Qt::Alignment textAlignment() const { return alignment(); }
    void setTextAlignment(Qt::Alignment alignment);
    QWidget *leftView() const { return m_leftView; }
    QToolButton *clearButton() const { return m_clearButton; }
    bool isEditing() const { return hasFocus(); }
    // The text as it was before the edit the change hook is asked about.
    QString textBeforeChange() const { return m_textBeforeChange; }

    // Geometry, in the field's coordinates.
    QRectF editingRectForBounds(const QRectF &bounds) const;
    QRectF rightViewRectForBounds(const QRectF &bounds) const;
    QRectF clearButtonRectForBounds(const QRectF &bounds) const;
    // Where the placeholder is drawn within `rect`, and its paragraph indents.
    struct PlaceholderLayout
    {
        QRectF rect;
        double headIndent = 0;
        double tailIndent = 0;
    };
    PlaceholderLayout placeholderLayout(const QRectF &rect) const;

    // The phone filter: whether the edit may happen in phone mode.
    bool setPhoneModelTextField(int location, int length, const QString &string);
    // Regroups the digits after an edit in phone mode.
    void formatPhoneNumber();
    // The regrouping as a function: the digits of `text` grouped 3-4-4, the
    // caret corrected; nullopt when the edit must be undone (12 digits or more).
    struct PhoneFormat
    {
        QString text;
        int caret = 0;
    };
    static std::optional<PhoneFormat> phoneFormat(const QString &previous, const QString &text, int caret);

    // The delegate side, as the platform calls it.
    bool textFieldShouldBeginEditing();
    bool textFieldShouldEndEditing();
    bool shouldChangeCharacters(int location, int length, const QString &string);
    bool textFieldShouldClear();
    bool textFieldShouldReturn();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void initSubviews(const QRectF &frame);
    void setLeftView(QWidget *view);
    void updateMargins();
    void updateClearButton();
    void clearButtonClick();

    QLabel *m_lineView = nullptr;
    QColor m_lineViewNormalColor;
    QColor m_lineViewFocusColor;
    QImage m_leftImage;
    QPointer<QWidget> m_addRightView;
    QPointer<QWidget> m_leftView;
    QToolButton *m_clearButton = nullptr;
    bool m_focus = false;
    QColor m_placeholderColor;
    std::optional<QFont> m_placeholderFont;
    qint32 m_placeholderOffset = 0;
    qint32 m_clearButtonRightoffset = 0;
    bool m_hasLine = true;
    bool m_isPhoneModel = false;
    bool m_rightTextAlignment = false;
    ZantoTextFieldDelegate *m_textDelegate = nullptr;
    QPointer<QObject> m_textDelegateObject;
    bool m_textDelegateIsObject = false;
    QString m_textBeforeChange;
    QString m_previousTextFieldContent;
    int m_previousSelection = 0;
    QMetaObject::Connection m_phoneConnection;
};
