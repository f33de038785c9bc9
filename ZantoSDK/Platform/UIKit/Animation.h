#pragma once

#include <QtCore/QEasingCurve>

#include <functional>

class QObject;
class QVariantAnimation;

namespace ZantoPlatform {

// Block animations: `step` receives the eased progress from 0 to 1 on every
// frame, `completion` runs once at the end (also when the animation is
// finished early through finishAnimation()). The animation belongs to
// `context` and stops silently if the context dies first. With a duration of
// 0 or less both run at once, before animate() returns, and nullptr is
// returned.
QVariantAnimation *animate(QObject *context, int durationMs, const QEasingCurve &curve,
                           std::function<void(double progress)> step, std::function<void()> completion = {});

// Jumps a running animation to its end: the last step and the completion
// run now.
void finishAnimation(QVariantAnimation *animation);

// The platform's default curve for view transitions.
inline QEasingCurve defaultAnimationCurve()
{
    return QEasingCurve(QEasingCurve::InOutQuad);
}

} // namespace ZantoPlatform
