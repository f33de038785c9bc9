/*
 * Keeps one process-wide permission provider. It is either a provider installed through
 * setProvider or a static desktop default whose status methods all report Authorized. provider
 * returns the installed one while set, else the default.
 */
#include "Widgets/ZantoPermissions.h"

#include <QtCore/QDir>

using namespace Qt::Literals::StringLiterals;

namespace {

std::shared_ptr<ZantoPermissionProvider> &installed()
{
    static std::shared_ptr<ZantoPermissionProvider> provider;
    return provider;
}

} // namespace

ZantoPermissionProvider::~ZantoPermissionProvider() = default;

bool ZantoPermissionProvider::isSourceTypeAvailable(int sourceType) const
{
    if (sourceType == 1)
        return isCameraAvailable();
    // Sources 0 and 2 are always available, and any number other than 0, 1 or 2 never is.
    return sourceType == 0 || sourceType == 2;
}

bool ZantoPermissionProvider::isCameraAvailable() const
{
    // A camera counts as present when /dev has an entry whose name starts with video. Without such
    // entries, the result is false.
    return !QDir(u"/dev"_s).entryList({u"video*"_s}, QDir::System).isEmpty();
}

ZantoPermissionStatus ZantoPermissionProvider::cameraStatus() const
{
    return ZantoPermissionStatus::Authorized;
}

ZantoPermissionStatus ZantoPermissionProvider::microphoneStatus() const
{
    return ZantoPermissionStatus::Authorized;
}

ZantoPermissionStatus ZantoPermissionProvider::photoLibraryStatus() const
{
    return ZantoPermissionStatus::Authorized;
}

ZantoPermissionProvider &ZantoPermissions::provider()
{
    static ZantoPermissionProvider desktop;
    // Callers should not hold the returned reference across setProvider, which may release the
    // installed provider.
    return installed() ? *installed() : desktop;
}

void ZantoPermissions::setProvider(std::shared_ptr<ZantoPermissionProvider> provider)
{
    installed() = std::move(provider);
}
