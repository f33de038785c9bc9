/*
 * Runs an eased progress from 0 to 1 through a QVariantAnimation owned by the context. It calls
 * step on each value and step(1) plus completion at the end, then deletes the animation.
 * finishAnimation() jumps a running animation to its end.
 */
#include "Platform/UIKit/Animation.h"

#include <QtCore/QVariantAnimation>

namespace ZantoPlatform {

QVariantAnimation *animate(QObject *context, int durationMs, const QEasingCurve &curve,
                           std::function<void(double)> step, std::function<void()> completion)
{
    if (durationMs <= 0 || !context) {
        if (step)
            step(1.0);
        if (completion)
            completion();
        return nullptr;
    }
    // The animation is parented to the context and connected with the context as receiver, so when
    // the context dies the callbacks are dropped.
    auto *animation = new QVariantAnimation(context);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(durationMs);
    // The curve shapes the value itself, so step receives the eased progress.
    animation->setEasingCurve(curve);
    if (step) {
        QObject::connect(animation, &QVariantAnimation::valueChanged, context,
                         [step](const QVariant &value) { step(value.toDouble()); });
    }
    QObject::connect(animation, &QVariantAnimation::finished, context, [animation, step, completion] {
        // The last frame is not always delivered before `finished`.
        if (step)
            step(1.0);
        if (completion)
            completion();
        animation->deleteLater();
    });
    animation->start();
    return animation;
}

void finishAnimation(QVariantAnimation *animation)
{
    // Stopped or paused animations are left alone.
    if (!animation || animation->state() != QAbstractAnimation::Running)
        return;
    // Reaching the total duration ends the animation, which emits finished and so runs the handler
    // above.
    animation->setCurrentTime(animation->totalDuration());
}

} // namespace ZantoPlatform
