// Lays a message text out as the rich-text model does, with and without
// custom links. First byte: bit 0 reads the rest as UTF-16 (lone
// surrogates included) instead of UTF-8, bit 1 turns custom links on,
// bit 2 limits the layout to two rows. The link scan must find what the
// link expression finds (compared on texts short enough for the
// expression), and every text must lay out within the run's timeout.

#include "Core/ZantoRuntimeState.h"
#include "Widgets/ZantoRichData.h"
#include "Widgets/internal/ZantoLinkScanner.h"

#include <QtWidgets/QApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qsizetype kCompareUpTo = 600;

QApplication *application()
{
    static int argc = 1;
    static char name[] = "fuzz_rich_text";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *created = new QApplication(argc, argv); // lives for the process
        ZantoRuntimeState::setEnableLog(false);
        return created;
    }();
    return app;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    QString text;
    if (mode & 1) {
        text.resize(qsizetype(size / 2));
        std::memcpy(text.data(), data, size_t(text.size()) * 2);
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    }

    if (text.size() <= kCompareUpTo
        && ZantoLinkScanner::scanCommonLinks(text) != ZantoLinkScanner::scanCommonLinksByExpression(text))
        std::abort();

    ZantoRichData model;
    model.setBoundsSize(QSizeF(240, 1e7));
    model.setDisableLink(!(mode & 2));
    model.setMaximumNumberOfRows(mode & 4 ? 2 : 0);
    model.layoutWithText(text);
    if (!model.layout())
        std::abort();
    // Taps classify whatever is tapped without trouble.
    model.tapCommonLink(text.left(64));
    return 0;
}
