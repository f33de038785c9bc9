#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/types.h>

// Base fixture: every case gets its own data root and a fresh runtime state,
// so the database, the settings file and the logs never leak between cases.
class ZantoTestCase : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString dataRoot() const;

private:
    std::unique_ptr<QTemporaryDir> m_root;
};

// Spins the event loop until `predicate` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 5000);

// The mode bits of a file or folder (e.g. 0700); 0 when there is none.
unsigned fileMode(const QString &path);

// Another process that holds the SQLite file at `path` in an open write
// transaction for as long as this object lives. held() says whether it got
// the lock.
class OtherProcessHoldingStore
{
public:
    explicit OtherProcessHoldingStore(const QString &path);
    ~OtherProcessHoldingStore();
    OtherProcessHoldingStore(const OtherProcessHoldingStore &) = delete;
    OtherProcessHoldingStore &operator=(const OtherProcessHoldingStore &) = delete;

    bool held() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};

// The process's umask for one scope: with the usual 022 a file or folder
// is readable by others unless the product says otherwise.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};
