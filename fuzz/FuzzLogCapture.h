#pragma once

#include <QtCore/QStringList>

// The log sink of fuzz targets that check what is logged: every line is
// kept (the log switch reads on).
namespace FuzzLogCapture {
QStringList &lines();
}
