/*
 * The friend-only constructor just hands its parent to QObject.
 */
#include "Engine/ZantoSDKNotifier.h"

ZantoSDKNotifier::ZantoSDKNotifier(QObject *parent)
    : QObject(parent)
{
}

ZantoSDKNotifier::~ZantoSDKNotifier() = default;
