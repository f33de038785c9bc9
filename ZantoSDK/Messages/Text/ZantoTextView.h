#pragma once

#include "Platform/UIKit/TextView.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <optional>

// The composing text view: emoji as inline images that read back as their
// bracketed names, @-mention tokens (U+FEFF "@" name U+FEFF) with the list
// of mentioned users, a placeholder, a paste limit and an optional fixed
// line height.
class ZantoTextView : public ZantoPlatform::TextView
{
    Q_OBJECT
public:
    static constexpr QChar TokenMark = QChar(0xFEFF);

    explicit ZantoTextView(QWidget *parent = nullptr);
    ~ZantoTextView() override;

    QString placeholder() const { return placeholderText(); }
    void setPlaceholder(const QString &placeholder);
    QColor placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const QColor &color);

    // The text with emoji written as names; finalText also without token
    // marks when mentions are on.
    QString plainText() const;
    QString finalText() const;
    // Sets the text as code (names become images) and reports the change.
    void setTextWithEmoji(const QString &text);

    bool isNeedAt() const { return m_isNeedAt; }
    void setIsNeedAt(bool needAt) { m_isNeedAt = needAt; }
    int maxAtNum() const { return m_maxAtNum; }
    void setMaxAtNum(int maxAtNum) { m_maxAtNum = maxAtNum; }
    // Token text -> user id.
    const QMap<QString, QString> &atUserDict() const { return m_atUserDict; }
    // User ids, one entry per mention added (repeats allowed).
    const QStringList &atUserList() const { return m_atUserList; }
    double maxPasteNum() const { return m_maxPasteNum; }
    void setMaxPasteNum(double maxPasteNum) { m_maxPasteNum = maxPasteNum; }

    // A message row borrowing the edit actions while its menu is up.
    QObject *overrideNextResponder() const { return m_overrideNextResponder; }
    void setOverrideNextResponder(QObject *responder) { m_overrideNextResponder = responder; }

    // Inserts an emoji image at the selection's start; the caret follows it.
    void insertEmoji(const QString &emojiName, const QString &faceImage);

    bool addAtName(const QString &name, const QString &value);
    // Dictionaries with "userId" and "realName"; nullopt (the picker gave
    // nothing) inserts a plain "@".
    bool addAtNames(const std::optional<QList<QVariantMap>> &users);
    static QString getAtFullName(const QString &name);
    void adjustAtNames();
    void adjustAtNames(const std::optional<QStringList> &userIds);
    static QStringList searchAtList(const QString &text);
    bool removeAtName(const QString &token, bool allSameValue);
    void removeAllAtNames();
    // The mentions of a text set back (a draft): tokens no longer in the
    // text, and mentions when they are off, are dropped.
    void restoreAtNames(const QMap<QString, QString> &atUserDict, const QStringList &atUserList);

    // The input panel's change filter; a paste does not pass it.
    void setShouldChangeText(ShouldChange hook);

    // Replaces [start, start + length) as code (no change filter).
    void replaceRange(int start, int length, const QString &text);

    // Fixed line height: font line height + 10 (the notice editor).
    void adjustLineHeight();
    bool hasFixedLineHeight() const { return m_fixedLineHeight; }

    // The plain text of the current selection as copy and cut hand it over.
    QString selectionPlainText() const;
    // Paste as the edit menu does it (limit, names to images), bypassing
    // the change filter; pastes the clipboard's text when null.
    void pasteText(const QString &text = QString());

    // Scrolls so that the top line shows in whole while the caret's line
    // stays in view (a field at its largest height scrolls).
    void showWholeLines();
    // The text's height laid out at `width`, without that room.
    double textHeightForWidth(double width) const;

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void insertAtSelection(const QString &text);
    void applyLineHeight();

    ShouldChange m_changeHook;
    QColor m_placeholderColor;
    QMap<QString, QString> m_atUserDict;
    QStringList m_atUserList;
    QPointer<QObject> m_overrideNextResponder;
    double m_maxPasteNum = 0;
    int m_maxAtNum = 10;
    bool m_isNeedAt = false;
    bool m_fixedLineHeight = false;
};
