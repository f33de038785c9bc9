#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <memory>

class ZantoDatabaseQueue;
class ZantoQueueSlot;

// The base of the store managers: the inherited connection (`queue`) and
// the IN-list helpers.
//
// A manager built with the default constructor works on "zanto.sqlite"
// under the data root (the shared instances do); one built with a path works
// on that file (tests, tools). Operations are synchronous and may come from
// any thread; each connection is used by one caller at a time.
//
// List reads answer std::optional<QList<...>>: nullopt when the query
// failed, an empty list when nothing matched. Keep the result in a variable
// before iterating it (`for (x : *store.getX())` iterates a destroyed list).
class ZantoBaseDataMng
{
public:
    ZantoBaseDataMng();
    explicit ZantoBaseDataMng(const QString &databasePath);
    virtual ~ZantoBaseDataMng();
    ZantoBaseDataMng(const ZantoBaseDataMng &) = delete;
    ZantoBaseDataMng &operator=(const ZantoBaseDataMng &) = delete;

    // Created on first use; null while the file cannot be opened, and tried
    // again on the next use.
    std::shared_ptr<ZantoDatabaseQueue> queue();
    void setQueue(std::shared_ptr<ZantoDatabaseQueue> queue);

    // "?,?,...,?" with one place per element (empty for an empty list): the
    // caller binds the elements in order, never writes them into the text.
    static QString getInSqlByStringList(const QStringList &list);
    static QString getInSqlByList(const QVariantList &list, bool isNumber);

    // The file this manager works on.
    QString databasePath() const;

protected:
    // Empty for the data root's file.
    const QString &fixedPath() const { return m_fixedPath; }

private:
    QString m_fixedPath;
    std::unique_ptr<ZantoQueueSlot> m_queue;
};
