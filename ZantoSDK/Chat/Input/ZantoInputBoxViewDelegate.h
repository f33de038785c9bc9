#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>

// What the input panel hands to its owner screen. Every call is optional (the
// defaults do nothing) and carries the panel's uniqueId first (empty in the
// conversation screen).
class ZantoInputBoxViewDelegate
{
public:
    virtual ~ZantoInputBoxViewDelegate() = default;

    // "@" was typed with mentions on: the owner opens its member picker and
    // answers through the text view's addAtNames().
    virtual void inputBoxViewWithAtUser(const QString &uniqueId) { Q_UNUSED(uniqueId); }
    // Trimmed text with emoji encoded as "$N$" codes.
    virtual void inputBoxViewWithText(const QString &uniqueId, const QString &text)
    {
        Q_UNUSED(uniqueId);
        Q_UNUSED(text);
    }
    // One camera photo, upright.
    virtual void inputBoxViewWithImage(const QString &uniqueId, const QImage &image)
    {
        Q_UNUSED(uniqueId);
        Q_UNUSED(image);
    }
    // Album photos, upright, in the order picked.
    virtual void inputBoxViewWithImages(const QString &uniqueId, const QList<QImage> &images)
    {
        Q_UNUSED(uniqueId);
        Q_UNUSED(images);
    }
    // A recording starts (the owner stops voice playback).
    virtual void inputBoxViewStartRecordAudio(const QString &uniqueId) { Q_UNUSED(uniqueId); }
    // A finished recording: the AMR file's path and its whole seconds.
    virtual void inputBoxViewWithAudio(const QString &uniqueId, const QString &audioPath, qint32 duration)
    {
        Q_UNUSED(uniqueId);
        Q_UNUSED(audioPath);
        Q_UNUSED(duration);
    }
    // A picked document, copied into the user's "chat" folder: its name,
    // lower-case extension ("" without one), size text and local path.
    virtual void inputBoxViewWithDoc(const QString &uniqueId, const QString &docName, const QString &docType,
                                     const QString &docSize, const QString &docPath)
    {
        Q_UNUSED(uniqueId);
        Q_UNUSED(docName);
        Q_UNUSED(docType);
        Q_UNUSED(docSize);
        Q_UNUSED(docPath);
    }
    // An attachment item other than album, camera and file (none exists yet).
    virtual void inputBoxViewWithMore(const QString &uniqueId, qint64 tag)
    {
        Q_UNUSED(uniqueId);
        Q_UNUSED(tag);
    }
    // The panel's frame changed (state, keyboard, text height): the owner
    // resizes its message table to end at the panel's top.
    virtual void inputBoxViewHeightChanged(const QString &uniqueId, double boxHeight)
    {
        Q_UNUSED(uniqueId);
        Q_UNUSED(boxHeight);
    }
};
