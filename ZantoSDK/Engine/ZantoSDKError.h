#pragma once

// Stable codes of what the component reports to its host (see
// ZantoSocketServerDelegate::sdkError and sdkNotice). A code keeps its number
// in every later version; new codes are only added. Numbered by origin, a
// hundred per origin.
enum class ZantoSDKErrorCode : int {
    // Start-up (initSDKEnvDev, initSDKEnvTest, initSDKEnvRelease).
    InitStoreUnavailable = 101,    // the message store cannot be opened or written
    InitDataRootInUse = 102,       // another process uses the data root
    InitDiskFull = 103,            // no space left for the message store
    InitHostSecretsMissing = 104,  // release environment without the host's own secrets
    InitPlatformUnreachable = 105, // no connection to the open API (refused, unknown host, offline)
    InitPlatformTimeout = 106,     // the open API did not answer in time
    InitPlatformRefused = 107,     // the open API answered with a failure (its message)
    InitBadAnswer = 108,           // the open API's answer could not be read
    // The message store's file, or the file system of the data root, is
    // read-only: nothing received can be stored (and nothing is
    // acknowledged). Told at the start-up, which goes on, and again whenever
    // receiving stops for it after it had worked.
    InitStoreReadOnly = 109,

    // Identifier mapping (getQevUserIdByAppUserId, the page openers that map).
    MappingEmptyId = 201,            // no id given
    MappingNotInitialised = 202,     // called before any initialise call set up the platform
    MappingPlatformUnreachable = 203,
    MappingPlatformTimeout = 204,
    MappingPlatformRefused = 205,    // the platform answered with a failure (its message)
    MappingBadAnswer = 206,
    MappingNotFound = 207,           // the platform knows no such user or group

    // Login (loginToSocketServer and the message server's answer).
    LoginNotInitialised = 301,   // "请在初始化成功之后执行"
    LoginEmptyUserId = 302,      // "qevUserId不能为空"
    LoginWrongCredentials = 303, // answer 1: "用户名或密码错误"
    LoginClockWrong = 304,       // answer 2: "本地时间错误"
    LoginTokenInvalid = 305,     // answer 4: "令牌错误"
    LoginRefused = 306,          // any other answer: "未知错误"
    LoginServerUnreachable = 307, // the message server cannot be reached; the component keeps retrying

    // Push binding (login with push, registerDeviceToken before it).
    PushBindNoNetwork = 401,     // "没有网络连接，请连接网络"
    PushBindNoDeviceToken = 402, // "deviceToken不能为空"
    PushBindEmptyUserId = 403,   // "qevUserId不能为空"
    PushBindNoPushVersion = 404, // "pushVersion不能为空"
    PushBindPlatformUnreachable = 405,
    PushBindPlatformTimeout = 406,
    PushBindRefused = 407,       // the push service answered with a failure (its message)
    PushBindBadAnswer = 408,

    // Push unbinding (logout, login without push). Without a device token
    // nothing can have been bound, and nothing is reported.
    PushUnbindNoNetwork = 501,   // "没有网络连接，请连接网络"
    PushUnbindPlatformUnreachable = 505,
    PushUnbindPlatformTimeout = 506,
    PushUnbindRefused = 507,
    PushUnbindBadAnswer = 508,
};

// Things the host should know that are no failure: the component goes on.
enum class ZantoSDKNoticeCode : int {
    // The message store found damage and mended it with every row carried;
    // the detail names the copy kept aside.
    StoreMended = 1001,
    // Damage mended, but rows could not be read: the detail says how many
    // and where the copy that still holds them is (never removed by the
    // component).
    StoreMendedWithLoss = 1002,
    // The store's log held commits that could not be proven sound: they were
    // not loaded; the detail names the copy kept aside.
    StoreLogNotLoaded = 1003,
    // The store could not be read as a database at all: kept aside whole and
    // a new, empty one started.
    StoreSetAside = 1004,
    // The store was found emptied or deleted behind the component's back.
    StoreFoundEmpty = 1005,
    // Damage found, but its repair cannot finish yet (the disk lacks the
    // space, or it failed twice in a row; the detail says why): tried again
    // by itself.
    StoreRepairWaiting = 1006,
    // The store's log cannot be copied back into the store: new messages
    // are refused once it reaches its limit.
    StoreLogStuck = 1007,
    // The store was written by another program (a backup put back, a
    // compaction, an edit): taken as it is, nothing lost.
    StoreTakenAsWritten = 1008,
    // The store's log was deleted by another program while it still held
    // changes synced to it that the store never got: the messages received
    // last may be missing.
    StoreLogMissing = 1009,
};
