#pragma once

#include <QtCore/QString>

#include <memory>
#include <mutex>
#include <unordered_map>

// One shared helper object per database file (a checkpoint thread, a WAL
// syncer): made on first use, held by the connections of the file, gone with
// the last of them. Thread-safe.
template <typename T>
class ZantoPerFileRegistry
{
public:
    // The live object of `path`, or a new one from `make()`.
    template <typename Make>
    std::shared_ptr<T> obtain(const QString &path, Make make)
    {
        const std::lock_guard lock(m_mutex);
        std::weak_ptr<T> &slot = m_items[path];
        std::shared_ptr<T> item = slot.lock();
        if (!item) {
            item = make();
            slot = item;
        }
        return item;
    }

    // The live object of `path`, or null.
    std::shared_ptr<T> find(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_items.find(path);
        return it != m_items.end() ? it->second.lock() : nullptr;
    }

    // Whether `path` has a live object (taking no reference to it).
    bool contains(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_items.find(path);
        return it != m_items.end() && !it->second.expired();
    }

    // Called by an object as it goes: drops the entry unless a new object
    // of the file has taken it meanwhile.
    void forget(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_items.find(path);
        if (it != m_items.end() && it->second.expired())
            m_items.erase(it);
    }

private:
    std::mutex m_mutex;
    std::unordered_map<QString, std::weak_ptr<T>> m_items;
};
