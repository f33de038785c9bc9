#pragma once

#include <memory>

// Access to the camera, the microphone and the photo library. A desktop has
// no per-application permissions, so the default provider authorises
// everything and reports a camera when the system has a video device; tests
// and hosts install their own.
enum class ZantoPermissionStatus { NotDetermined, Restricted, Denied, Authorized };

class ZantoPermissionProvider
{
public:
    virtual ~ZantoPermissionProvider();

    // Picker sources: 0 photo library, 1 camera, 2 saved photos album.
    virtual bool isSourceTypeAvailable(int sourceType) const;
    // The rear camera with at least one media type.
    virtual bool isCameraAvailable() const;
    virtual ZantoPermissionStatus cameraStatus() const;
    virtual ZantoPermissionStatus microphoneStatus() const;
    virtual ZantoPermissionStatus photoLibraryStatus() const;
};

class ZantoPermissions
{
public:
    static ZantoPermissionProvider &provider();
    // Null restores the default provider.
    static void setProvider(std::shared_ptr<ZantoPermissionProvider> provider);
};
