#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ZantoPlatform {

// The process's shared audio session: what the component is doing with
// audio (recording, playing) and whether it holds the session. A desktop
// has no session arbitration, so this records the state, logs it and lets
// tests read the sequence of changes.
class AudioSession
{
public:
    enum class Category { Ambient, Playback, PlayAndRecord };

    static AudioSession *sharedInstance();

    Category category() const { return m_category; }
    bool isActive() const { return m_active; }
    void setCategory(Category category);
    // Deactivating with notifyOthers tells other audio it may resume.
    void setActive(bool active, bool notifyOthers = false);

    // "category:playback", "category:playAndRecord", "active",
    // "inactive", "inactive+notify", oldest first.
    QStringList history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

private:
    Category m_category = Category::Ambient;
    bool m_active = false;
    QStringList m_history;
};

} // namespace ZantoPlatform
