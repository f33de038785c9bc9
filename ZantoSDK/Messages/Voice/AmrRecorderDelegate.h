#pragma once

#include <QtCore/QString>

// Told when a hold-to-talk recording starts and when its AMR file is ready.
class AmrRecorderDelegate
{
public:
    virtual ~AmrRecorderDelegate() = default;
    // The AMR path, twice (path and file name are the same).
    virtual void AmrRecorderRecordFinish(const QString &amrPath, const QString &fileName) = 0;
    virtual void startRecordAmr() {}
};
