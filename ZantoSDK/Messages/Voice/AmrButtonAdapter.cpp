/*
 * Presents a message row's Button as the AmrPlayButton the voice player drives. forButton keeps at
 * most one adapter per button as its direct child, so repeated lookups return the same adapter and
 * spinner. Every method checks the guarded button first and does nothing once it is gone. The
 * duration comes from DurationProperty or from the row's accessibility value, and playing and
 * downloading change marks, style and a spinner created on first need.
 */
#include "Messages/Voice/AmrButtonAdapter.h"

#include "Platform/UIKit/ActivityIndicator.h"
#include "Platform/UIKit/Button.h"
#include "Widgets/ZantoStyleUtil.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Where the row keeps the seconds it shows.
constexpr const char *rowValueProperty = "zantoAccessibilityValue";

} // namespace

AmrButtonAdapter *AmrButtonAdapter::forButton(ZantoPlatform::Button *button)
{
    if (!button)
        return nullptr;
    // Only direct children are searched, so an adapter made for a nested button is not returned.
    if (auto *existing = button->findChild<AmrButtonAdapter *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new AmrButtonAdapter(button); // owned by the button
}

AmrButtonAdapter::AmrButtonAdapter(ZantoPlatform::Button *button)
    : QObject(button), m_button(button)
{
}

QWidget *AmrButtonAdapter::playButtonWidget()
{
    return m_button;
}

int AmrButtonAdapter::voiceDuration() const
{
    if (!m_button)
        return 0;
    const QVariant full = m_button->property(DurationProperty);
    if (full.isValid())
        return full.toInt();
    // Without the full duration, the row's value string is read; a non-numeric value gives 0.
    return m_button->property(rowValueProperty).toString().toInt();
}

void AmrButtonAdapter::setRemainingSeconds(int seconds)
{
    if (m_button)
        m_button->setTitle(u"%1''"_s.arg(seconds));
}

void AmrButtonAdapter::setPlaying(bool playing)
{
    if (!m_button)
        return;
    // The row's two marks: the resting one hides while playing.
    if (auto *rest = m_button->findChild<QWidget *>(u"voiceImage01"_s))
        rest->setVisible(playing);
    if (auto *shown = m_button->findChild<QWidget *>(u"voiceImage02"_s))
        shown->setVisible(!playing);
    if (playing)
        ZantoStyleUtil::setPlayingButtonStyle(m_button);
    else
        ZantoStyleUtil::setStopButtonStyle(m_button);
}

void AmrButtonAdapter::setDownloading(bool downloading)
{
    if (!m_button)
        return;
    if (!m_spinner) {
        // No spinner is made just to be hidden.
        if (!downloading)
            return;
        m_spinner = new ZantoPlatform::ActivityIndicator(ZantoPlatform::ActivityIndicator::Style::Gray, m_button);
    }
    // Placed from the current width each call: a 56-wide button gets (8, 2, 17, 17), any other
    // width (10, 1, 27, 27).
    m_spinner->setGeometry(indicatorFrame(m_button->width()));
    if (downloading) {
        m_spinner->show();
        m_spinner->startAnimating();
    } else {
        m_spinner->stopAnimating();
        m_spinner->hide();
    }
}
