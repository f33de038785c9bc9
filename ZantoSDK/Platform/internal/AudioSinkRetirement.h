#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudioSink>

namespace ZantoPlatform {

// How long a stopped sink is kept before it is deleted.
inline constexpr int AudioSinkGraceMs = 3000;

// Stops `sink` now and deletes it only later. Qt's PulseAudio sink (6.4)
// starts a drain when its stream runs dry and hands the sound server a
// pointer to itself for the answer; stopping does not cancel it, and the
// answer, emitting from the server's thread, may arrive after a prompt
// delete. The sink's signals reach no one once retired.
inline void retireAudioSink(QAudioSink *sink)
{
    if (!sink)
        return;
    QObject::disconnect(sink, nullptr, nullptr, nullptr);
    sink->stop();
    if (!sink->parent())
        sink->setParent(QCoreApplication::instance()); // gone with the application at the latest
    QTimer::singleShot(AudioSinkGraceMs, sink, &QObject::deleteLater);
}

} // namespace ZantoPlatform
