// The name a download is kept under: a document's name from a message and
// the URL it comes from, made into "<name>.<ext>" and then into the target
// of the download. Whatever they hold, the file is one plain component
// directly in the downloads folder.
//
// The input: UTF-8, split at the first 0x00 into the file name and the URL.

#include "Core/ZantoFileUtil.h"
#include "Core/ZantoRuntimeState.h"
#include "Network/ZantoDownloadOperation.h"
#include "Platform/DataRoot.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A folder that does not exist: nothing on disk bends the resolution.
const QString kDocs = QStringLiteral("/nonexistent-zanto-fuzz/root/qev1001/docs");

void checkTarget(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    check(slash > 0 && target.left(slash) == kDocs);
    const QString name = target.mid(slash + 1);
    check(ZantoPlatform::DataRoot::isSafeName(name) && !name.trimmed().isEmpty());
    check(ZantoPlatform::DataRoot::resolvedPath(target) == kDocs + u'/' + name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The log sink would write files: its lines are not what is checked.
    ZantoRuntimeState::setEnableLog(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QString fileName = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString url = cut < 0 ? QString() : QString::fromUtf8(bytes.mid(cut + 1));

    // As the document preview names it, then as the download keeps it.
    const QString name = ZantoFileUtil::downloadFileName(fileName, url);
    check(ZantoPlatform::DataRoot::isSafeName(name));
    checkTarget(ZantoDownloadOperation::sanitizedTarget(url, kDocs + u'/' + name));
    // A caller that hands the download its name unchanged: a name with a
    // separator is no longer one component, so only the plain ones.
    if (!fileName.contains(u'/'))
        checkTarget(ZantoDownloadOperation::sanitizedTarget(url, kDocs + u'/' + fileName));
    return 0;
}
