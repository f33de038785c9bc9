/*
 * Identifies a table row by section and row, comparable for equality, ordered section first, and
 * hashable so that it can key Qt hash containers.
 */
#pragma once

#include <QtCore/QHashFunctions>

namespace ZantoPlatform {

// A row of a table: section and row within it.
struct IndexPath
{
    int section = 0;
    int row = 0;

    friend bool operator==(const IndexPath &a, const IndexPath &b) { return a.section == b.section && a.row == b.row; }
    friend bool operator!=(const IndexPath &a, const IndexPath &b) { return !(a == b); }
    friend bool operator<(const IndexPath &a, const IndexPath &b)
    {
        // Rows are compared only within the same section, so (0, 9) sorts before (1, 0).
        return a.section != b.section ? a.section < b.section : a.row < b.row;
    }
};

inline size_t qHash(const IndexPath &ip, size_t seed = 0)
{
    return qHashMulti(seed, ip.section, ip.row);
}

} // namespace ZantoPlatform
