#pragma once

#include <functional>

struct sqlite3;

// Background work on the store ends when the application quits: the
// application's end (before it waits for the thread pool) interrupts every
// statement of a watched connection, and from then on every read of its
// files fails (the store's file layer), so that a statement that starts
// afterwards, or one in a step SQLite does not interrupt, stops at its next
// read and reads nothing from the disk. Work that runs in steps asks
// quitting() between them.
class ZantoSqlInterrupt
{
public:
    // A connection whose statements the application's end interrupts, from
    // construction to destruction (destroy it before closing the connection).
    class Watch
    {
    public:
        explicit Watch(sqlite3 *db);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        sqlite3 *m_db;
    };

    // Hooks the end of the current application, once per application.
    static void watchApplication();
    static bool quitting();
    // What the application's end runs.
    static void quitNow();

    // Runs on the worker inside the statements of watched connections, at
    // the points that could be interrupted (tests: a check that runs long);
    // an empty function: none.
    static void setProgressHookForTesting(std::function<void()> hook);
};
