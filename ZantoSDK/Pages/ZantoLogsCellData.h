#pragma once

#include <QtCore/QString>

// One log file of the log list.
struct ZantoLogsCellData
{
    QString title; // the file name
    bool isChecked = false;
    qint64 tag = 0; // the row index given when the row is shown
};
