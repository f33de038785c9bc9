#pragma once

#include <QtCore/QString>

#include <functional>

namespace ZantoPlatform {

// One button of an alert or action sheet.
struct AlertAction
{
    enum class Style { Default, Cancel, Destructive };

    QString title;
    Style style = Style::Default;
    std::function<void()> handler;
};

} // namespace ZantoPlatform
