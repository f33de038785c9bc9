#include "Platform/UIKit/AudioSession.h"

#include "Platform/PlatformLog.h"

using namespace Qt::Literals::StringLiterals;

namespace ZantoPlatform {

namespace {

QString categoryName(AudioSession::Category category)
{
    switch (category) {
    case AudioSession::Category::Ambient:
        return u"ambient"_s;
    case AudioSession::Category::Playback:
        return u"playback"_s;
    case AudioSession::Category::PlayAndRecord:
        return u"playAndRecord"_s;
    }
    return {};
}

constexpr int historyLimit = 64;

} // namespace

AudioSession *AudioSession::sharedInstance()
{
    static AudioSession session;
    return &session;
}

void AudioSession::setCategory(Category category)
{
    m_category = category;
    m_history.append(u"category:"_s + categoryName(category));
    if (m_history.size() > historyLimit)
        m_history.removeFirst();
}

void AudioSession::setActive(bool active, bool notifyOthers)
{
    m_active = active;
    m_history.append(active ? u"active"_s : (notifyOthers ? u"inactive+notify"_s : u"inactive"_s));
    if (m_history.size() > historyLimit)
        m_history.removeFirst();
}

} // namespace ZantoPlatform
