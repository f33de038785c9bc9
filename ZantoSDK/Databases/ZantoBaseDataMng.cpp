/*
 * Holds the connection slot a store manager works through and builds the "?,?,?" lists that IN
 * clauses bind their elements into. Both constructors end in one slot made for the given path, and
 * queue(), setQueue() and databasePath() all go through that slot.
 */
#include "Databases/ZantoBaseDataMng.h"

#include "Databases/internal/ZantoQueueSlot.h"

ZantoBaseDataMng::ZantoBaseDataMng()
    : ZantoBaseDataMng(QString())
{
}

ZantoBaseDataMng::ZantoBaseDataMng(const QString &databasePath)
    : m_fixedPath(databasePath)
    , m_queue(std::make_unique<ZantoQueueSlot>(databasePath, ZantoQueueSlot::Retry::OnNextUse))
{
}

ZantoBaseDataMng::~ZantoBaseDataMng() = default;

std::shared_ptr<ZantoDatabaseQueue> ZantoBaseDataMng::queue()
{
    return m_queue->get();
}

void ZantoBaseDataMng::setQueue(std::shared_ptr<ZantoDatabaseQueue> queue)
{
    m_queue->set(std::move(queue));
}

QString ZantoBaseDataMng::getInSqlByStringList(const QStringList &list)
{
    QString places;
    // One '?' and at most one ',' per element: for {"a","b","c"} the result is "?,?,?", five
    // characters of the six reserved.
    places.reserve(list.size() * 2);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            places += u',';
        places += u'?';
    }
    return places;
}

QString ZantoBaseDataMng::getInSqlByList(const QVariantList &list, bool isNumber)
{
    Q_UNUSED(isNumber) // the caller binds numbers as integers, texts as text
    QStringList places;
    places.resize(list.size());
    return getInSqlByStringList(places);
}

QString ZantoBaseDataMng::databasePath() const
{
    return m_queue->path();
}
