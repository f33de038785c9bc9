#pragma once

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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
