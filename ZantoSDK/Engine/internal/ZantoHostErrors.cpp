/*
 * Turns failures into the codes and texts told to the host. A failed platform request is classed
 * by its transport error into one of four causes; that cause, together with the request's origin,
 * picks a code from a 4×4 table. Each error and notice code has a fixed text, with a general text
 * for values no case names. SQLite open failures are sorted by their primary result code into the
 * start-up codes.
 */
#include "Engine/internal/ZantoHostErrors.h"

#include "Core/ZantoValueCoerce.h"
#include "Network/ZantoHttpError.h"
#include "Network/ZantoHttpUtil.h"

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace ZantoHostErrors {

namespace {

// The order here is the column order of codeOf's table; reordering the enumerators silently picks
// different codes.
enum class Cause { Unreachable, Timeout, Refused, BadAnswer };

// Only the listed transport codes get their own cause; any other value, including ones added
// later, counts as Unreachable.
Cause causeOf(qint64 transport)
{
    switch (transport) {
    case ZantoHttpError::TimedOut:
        return Cause::Timeout;
    case ZantoHttpError::JsonNotParseable:
    case ZantoHttpError::DataLengthExceedsMaximum:
        return Cause::BadAnswer;
    case ZantoHttpError::BadServerResponse: // an HTTP error status: the server said no
        return Cause::Refused;
    default:
        return Cause::Unreachable;
    }
}

// Rows follow Origin's declared order (Init, Mapping, PushBind, PushUnbind) and columns follow
// Cause's. Example: origin PushBind (row 2) with Cause::Timeout (column 1) gives
// PushBindPlatformTimeout.
ZantoSDKErrorCode codeOf(Origin origin, Cause cause)
{
    using C = ZantoSDKErrorCode;
    static constexpr C table[4][4] = {
        {C::InitPlatformUnreachable, C::InitPlatformTimeout, C::InitPlatformRefused, C::InitBadAnswer},
        {C::MappingPlatformUnreachable, C::MappingPlatformTimeout, C::MappingPlatformRefused, C::MappingBadAnswer},
        {C::PushBindPlatformUnreachable, C::PushBindPlatformTimeout, C::PushBindRefused, C::PushBindBadAnswer},
        {C::PushUnbindPlatformUnreachable, C::PushUnbindPlatformTimeout, C::PushUnbindRefused, C::PushUnbindBadAnswer},
    };
    // The int casts index the table directly, so both enums must keep exactly these four values in
    // this order.
    return table[int(origin)][int(cause)];
}

} // namespace

// Every shown code has a case; the line after the switch is reached only for a value outside the
// named ones, such as an integer cast to the enum.
QString text(ZantoSDKErrorCode code)
{
    using C = ZantoSDKErrorCode;
    switch (code) {
    case C::InitStoreUnavailable:
        return u"消息数据库无法打开，消息无法保存"_s;
    case C::InitDataRootInUse:
        return u"数据目录正被另一个进程使用，请退出该进程或为本进程指定单独的数据目录"_s;
    case C::InitDiskFull:
        return u"磁盘空间已满，消息无法保存"_s;
    case C::InitStoreReadOnly:
        return u"消息数据库只读（数据库文件或其所在的文件系统不可写），收到的消息无法保存"_s;
    case C::InitHostSecretsMissing:
        return u"正式环境需要应用自己的签名和加密密钥，尚未设置"_s;
    // The four origins share one text per cause, so the host sees the same wording whichever
    // request failed.
    case C::InitPlatformUnreachable:
    case C::MappingPlatformUnreachable:
    case C::PushBindPlatformUnreachable:
    case C::PushUnbindPlatformUnreachable:
        return u"无法连接到服务器，请检查网络设置"_s;
    case C::InitPlatformTimeout:
    case C::MappingPlatformTimeout:
    case C::PushBindPlatformTimeout:
    case C::PushUnbindPlatformTimeout:
        return u"请求超时，请稍候重试"_s;
    case C::InitBadAnswer:
    case C::MappingBadAnswer:
    case C::PushBindBadAnswer:
    case C::PushUnbindBadAnswer:
        return u"服务出现异常，请稍候重试"_s;
    case C::InitPlatformRefused:
        return u"获取配置信息失败"_s;
    case C::MappingEmptyId:
        return u"userId不能为空"_s;
    case C::MappingNotInitialised:
    case C::LoginNotInitialised:
        return u"请在初始化成功之后执行"_s;
    case C::MappingPlatformRefused:
        return u"获取用户映射失败"_s;
    case C::MappingNotFound:
        return u"未找到对应的用户"_s;
    case C::LoginEmptyUserId:
    case C::PushBindEmptyUserId:
        return u"qevUserId不能为空"_s;
    case C::LoginWrongCredentials:
        return u"用户名或密码错误"_s;
    case C::LoginClockWrong:
        return u"本地时间错误"_s;
    case C::LoginTokenInvalid:
        return u"令牌错误"_s;
    case C::LoginRefused:
        return u"未知错误"_s;
    case C::LoginServerUnreachable:
        return u"无法连接到消息服务器，正在重试"_s;
    case C::PushBindNoNetwork:
    case C::PushUnbindNoNetwork:
        return u"没有网络连接，请连接网络"_s;
    case C::PushBindNoDeviceToken:
        return u"deviceToken不能为空"_s;
    case C::PushBindNoPushVersion:
        return u"pushVersion不能为空"_s;
    case C::PushBindRefused:
        return u"消息推送服务绑定失败"_s;
    case C::PushUnbindRefused:
        return u"消息推送服务解除绑定失败"_s;
    }
    // The fallback keeps the result from ever being empty.
    return u"未知错误"_s;
}

// As with error codes, the final return covers only values that no case names.
QString text(ZantoSDKNoticeCode code)
{
    using N = ZantoSDKNoticeCode;
    switch (code) {
    case N::StoreMended:
        return u"本地消息数据库出现问题，已自动修复，没有丢失数据"_s;
    case N::StoreMendedWithLoss:
        return u"本地消息数据库已修复，部分消息无法读取，已保留在数据库副本中"_s;
    case N::StoreLogNotLoaded:
        return u"本地消息数据库的日志已损坏，最近收到的部分消息可能缺失"_s;
    case N::StoreSetAside:
        return u"本地消息数据库无法读取，已另存副本并新建数据库"_s;
    case N::StoreFoundEmpty:
        return u"本地消息数据库已被清空或删除，已重新创建"_s;
    case N::StoreRepairWaiting:
        return u"本地消息数据库已损坏，暂时无法修复（磁盘空间不足或无法写入），稍后自动重试"_s;
    case N::StoreLogStuck:
        return u"本地消息数据库的日志无法写回，新消息可能无法保存"_s;
    case N::StoreTakenAsWritten:
        return u"本地消息数据库由其他程序写入，已按原样接收，没有丢失数据"_s;
    case N::StoreLogMissing:
        return u"本地消息数据库的日志文件被删除，最近收到的部分消息可能缺失"_s;
    }
    return u"本地消息数据库出现问题，已自动处理"_s;
}

// A valid transport-error entry means the request got no usable answer, so the code's own text is
// used and never the transport's words. Otherwise the platform answered with a failure: the cause
// is Refused, and its trimmed "message" is used when it has one. Example: from Init, {"message":"
// "} trims to empty and yields InitPlatformRefused with that code's text.
Failure fromRequest(Origin origin, const QVariantMap &result)
{
    const QVariant transport = result.value(kTransportErrorKey);
    if (transport.isValid()) {
        // The transport's own words are the log's (the HTTP core wrote them).
        const ZantoSDKErrorCode code = codeOf(origin, causeOf(transport.toLongLong()));
        return {code, text(code)};
    }
    const ZantoSDKErrorCode code = codeOf(origin, Cause::Refused);
    const QString message = ZantoValueCoerce::toText(result.value(u"message"_s)).trimmed();
    return {code, message.isEmpty() ? text(code) : message};
}

// Masking with 0xff drops SQLite's extended bits down to the primary code: for example
// SQLITE_BUSY_SNAPSHOT (517) & 0xff gives 5, SQLITE_BUSY, and so InitDataRootInUse.
ZantoSDKErrorCode storeOpenFailure(int sqliteCode)
{
    switch (sqliteCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ZantoSDKErrorCode::InitDataRootInUse;
    case SQLITE_FULL:
        return ZantoSDKErrorCode::InitDiskFull;
    default:
        return ZantoSDKErrorCode::InitStoreUnavailable;
    }
}

} // namespace ZantoHostErrors
