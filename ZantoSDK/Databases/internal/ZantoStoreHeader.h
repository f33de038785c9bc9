#pragma once

#include <QtCore/QString>

// Page 1's first 100 bytes describe the file to SQLite, and this component
// writes every one of them itself: the page size, the bytes each page
// reserves for its checksum, the file format numbers, the payload fractions,
// the text encoding, auto-vacuum off. SQLite reads them before anything
// else, and one changed on the disk makes it refuse the file, lock it or
// misread its pages. So before this process first opens a store, its header
// is held against what the component writes and mended:
// - page 1 failing its checksum by one flipped bit is put back as it was
//   written (the checksum says which bit);
// - otherwise each field holding a value the component never writes is set
//   to the one it does (the page size and the checksum reserve are those at
//   which the file's pages hold their checksums), and page 1 keeps failing
//   its checksum: what else of it is damaged is the repair's.
// A page count larger than the file holds (a file cut short) is set to what
// it holds, so that SQLite reads what is there and the check finds what is
// missing. Fields that change in use (counters, the free list, the schema
// cookie, the user version, the application id) are left as they are. A file
// that is not a store of this component, or that another process holds, is
// not touched.
class ZantoStoreHeader
{
public:
    struct Mend
    {
        // What was found and mended, for the log and the host's notice;
        // empty when nothing was.
        QString mended;
        // Page 1 is as it was written again: nothing of the damage is left.
        bool whole = false;
        // Page 1 still fails its checksum after its fields were mended.
        bool pageDamaged = false;
        // Pages the header counts that the file does not hold.
        qint64 pagesMissing = 0;
    };

    // Before a connection of this process opens the store at `path`.
    static Mend mendBeforeOpen(const QString &path);
};
