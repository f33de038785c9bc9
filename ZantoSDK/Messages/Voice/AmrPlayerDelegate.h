#pragma once

#include <QtCore/QString>

class AmrPlayerDelegate
{
public:
    virtual ~AmrPlayerDelegate() = default;
    // Playing of the AMR file at `amrPath` ended (finished, stopped or failed).
    virtual void AmrPlayerPlayFinish(const QString &amrPath) { Q_UNUSED(amrPath); }
};
