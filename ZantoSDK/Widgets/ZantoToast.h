#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>

class QProgressBar;
class QTimer;
class QWidget;

// The component's transient feedback, class methods only: short text
// toasts, the one loading overlay of the process, the big index letter of a
// member list's section index and the download dialog with progress and
// cancel. A null view means the top (key) window. Every text is shown as
// plain text.
//
// Duration 1 is long (3.0 s), any other value short (1.5 s). Position 0 is
// the middle, 2 high, 1 and every other value low.
class ZantoToast
{
public:
    static void makeText(const QString &text);
    static void makeText(QWidget *view, const QString &text);
    static void makeText(const QString &text, int duration);
    static void makeText(QWidget *view, const QString &text, int duration);
    static void makeTextPosition(QWidget *view, const QString &text, int position);
    static void makeText(QWidget *view, const QString &text, int duration, int position);

    // The loading overlay. May be called from any thread: the calls are
    // carried out on the GUI thread, later, in the order they were made.
    static void loading();
    static void loading(QWidget *view);
    static void loading(QWidget *view, const QString &text);
    // `timeout`: whole seconds as text; null, blank, non-numeric or not
    // positive means "30".
    static void loading(QWidget *view, const QString &text, const QString &timeout);
    static void parseDic(const QVariantMap &dic);
    static void initLoading(QWidget *view, const QString &text, const QString &timeout);
    static void stopOutTimeTimer();
    static void loaded();
    static void initLoaded();

    // The index letter of a section index, removed 1.0 s after the last call.
    static void showTips(QWidget *view, const QString &title);
    static QWidget *initIndexLabel(QWidget *view);
    static void hideTips(QWidget *view);

    // The download dialog over a file download. The completion runs once,
    // after the dialog has closed, with the success flag; never after the
    // user cancelled, and never for a download replaced by a newer one.
    static void download(const QString &title, const QString &url, const QString &filePath,
                         std::function<void(bool success)> completion);
    // Builds and shows the dialog; `cancel` runs on the cancel button.
    static QProgressBar *showDownloading(const QString &title, std::function<void()> cancel);
    static void hideDownloading();
    static void cancelButtonClick();

    // Tests and inspection.
    static QWidget *loadingHUDView();
    static QWidget *downloadDialog();
    static bool isDownloading();
    static constexpr int indexLabelTag = 100100;
    // The tag of a widget (a dynamic property; 0 when none).
    static int tagOf(const QWidget *widget);
};
