#pragma once

#include <QtGui/QAccessible>
#include <QtGui/QColor>
#include <QtGui/QTextOption>
#include <QtWidgets/QWidget>

// Plain text that wraps as a phone's label does: at word boundaries, and
// anywhere inside a run without one (Chinese sentences mixed with Latin ids).
class DemoTextLabel : public QWidget
{
    Q_OBJECT
public:
    explicit DemoTextLabel(const QString &text = QString(), QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    void setAlignment(Qt::Alignment alignment);
    void setWrap(bool wrap);
    // What a screen reader takes it for (a note unless set: StaticText).
    QAccessible::Role accessibleRole() const { return m_role; }
    void setAccessibleRole(QAccessible::Role role) { m_role = role; }

    // Height of the text laid out at `width` (ceil of its lines).
    int textHeight(int width) const;
    static int textHeight(const QString &text, const QFont &font, int width, bool wrap = true);

    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override { return textHeight(width); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTextOption option() const;

    QString m_text;
    QColor m_color = Qt::black;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = true;
    QAccessible::Role m_role = QAccessible::StaticText;
};
