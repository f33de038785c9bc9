#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

// A tooltip that shows peer text as it stands: Qt renders tooltip text that
// looks like HTML as rich text, so the text goes escaped inside a paragraph
// that keeps its spaces and line breaks.
inline QString zantoPlainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

// Gives `widget` the tooltip of `text`. A screen reader would read the
// tooltip's markup as the widget's description: it gets the text itself,
// as does the name (a label may show the text cut).
inline void zantoSetPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(zantoPlainToolTip(text));
    widget->setAccessibleName(text);
    widget->setAccessibleDescription(text);
}
