#pragma once

#include <QtCore/QString>
#include <QtGui/QTextDocument>

// The text a tooltip shows: Qt lays out tooltip text that looks like HTML
// as rich text, anything else as it stands.
inline QString renderedToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}
