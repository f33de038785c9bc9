#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

// The row's small pictures: "icon_chatlist_top", "icon_redball",
// "icon_silent", "icon_list_ing" and "icon_list_failure" from the bundle,
// or drawn here at the key window's scale while the bundle lacks them.
class ZantoChatListIcons
{
public:
    static QImage named(const QString &name);
};
