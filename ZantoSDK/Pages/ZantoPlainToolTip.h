#pragma once

#include <QtCore/QString>

// A tooltip that shows peer text as it stands: Qt renders tooltip text that
// looks like HTML as rich text, so the text goes escaped inside a paragraph
// that keeps its spaces and line breaks.
inline QString zantoPlainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}
