/*
 * Shows web page script dialogs and the screen's own messages as a non-modal card inside a host
 * widget, below a top offset. build() creates the frame, its two labels and its button the first
 * time show() needs them. show() then fills the frame, lays it out, gives the button focus, and
 * raises an accessibility alert. scriptDialog() counts dialogs in runs, where a run ends when the
 * inputs callback reports a different gesture count. Once a run passes the limit, it shows one
 * blocking notice and drops the rest. Page text goes through shownText, which drops control and
 * direction characters and caps the length and the number of lines.
 */
#include "Pages/ZantoWebNotice.h"

#include "Core/ZantoLog.h"
#include "Network/ZantoHttpLogRedactor.h"
#include "Platform/UIKit/Font.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMargin = 12;
// A newline that would start a thirteenth line ends the shown text.
constexpr int kMaxShownLines = 12;

// Characters that reorder or hide text: a page's text shows as it is stored.
bool isHidden(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\n')
        return false;
    // Drops control characters (tab included) and the Unicode direction marks, embeddings,
    // overrides and isolates, so page text cannot reorder or hide what is shown.
    return c.category() == QChar::Other_Control || u == 0x200E || u == 0x200F || u == 0x061C
           || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// A page's text as a notice shows it: plain, cut, its lines bounded.
QString shownText(const QString &text)
{
    QString out;
    out.reserve(std::min(text.size(), ZantoWebNotice::kMaxShownText));
    int lines = 1;
    // Stops once the output reaches kMaxShownText (500) characters.
    for (qsizetype i = 0; i < text.size() && out.size() < ZantoWebNotice::kMaxShownText; ++i) {
        QChar c = text.at(i);
        // Every carriage return becomes a newline, so "a\r\nb" becomes "a\n\nb", which counts as
        // three lines.
        if (c == u'\r')
            c = u'\n';
        if (isHidden(c))
            continue;
        // lines starts at 1, so the twelfth newline makes it 13 and stops the loop, keeping at
        // most eleven newlines.
        if (c == u'\n' && ++lines > kMaxShownLines)
            break;
        out.append(c);
    }
    // A surrogate pair is never cut in half.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    // The test compares lengths, so any dropped character adds the ellipsis, a dropped direction
    // mark included: "ab" plus one U+200E shows as "ab…".
    if (out.size() < text.size())
        out.append(u'…');
    return out;
}

QString kindName(ZantoWebNotice::Dialog kind)
{
    switch (kind) {
    case ZantoWebNotice::Dialog::Alert:
        return u"alert"_s;
    case ZantoWebNotice::Dialog::Confirm:
        return u"confirm"_s;
    case ZantoWebNotice::Dialog::Prompt:
        return u"prompt"_s;
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

} // namespace

ZantoWebNotice::ZantoWebNotice(std::function<quint64()> inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
{
}

ZantoWebNotice::~ZantoWebNotice() = default;

QString ZantoWebNotice::originText(const QUrl &origin)
{
    const QString scheme = origin.scheme().toLower();
    if (scheme == u"file")
        return u"本地文件"_s;
    // EncodeUnicode gives the ASCII (punycode) form of an internationalized host, so look-alike
    // letters are not shown as such.
    const QString host = origin.host(QUrl::EncodeUnicode);
    if (scheme.isEmpty() || host.isEmpty())
        return u"未知来源"_s;
    const int port = origin.port();
    return scheme + u"://"_s + host + (port >= 0 ? u":"_s + QString::number(port) : QString());
}

void ZantoWebNotice::setHost(QWidget *host)
{
    m_host = host;
}

void ZantoWebNotice::setTop(int top)
{
    m_top = top;
    layout();
}

void ZantoWebNotice::layout()
{
    // Does nothing before the first notice is built or after the host is gone.
    if (!m_frame || !m_host)
        return;
    const int width = std::max(0, m_host->width() - 2 * kMargin);
    // Height-for-width lets the wrapped labels take as many lines as the width needs.
    const int height = m_frame->layout()->hasHeightForWidth() ? m_frame->layout()->totalHeightForWidth(width)
                                                              : m_frame->sizeHint().height();
    // The height is clamped to the space below m_top less both margins. For a 400×300 host with
    // top 50, the frame goes at (12, 62), 376 wide and at most 226 tall.
    m_frame->setGeometry(kMargin, m_top + kMargin, width, std::min(height, std::max(0, m_host->height() - m_top - 2 * kMargin)));
}

void ZantoWebNotice::build()
{
    if (m_frame || !m_host)
        return;
    // The frame is the host's child, so it goes with the host.
    m_frame = new QFrame(m_host);
    m_frame->setObjectName(u"zantoWebNotice"_s);
    m_frame->setAutoFillBackground(true);
    m_frame->setStyleSheet(u"#zantoWebNotice { background: #ffffff; border: 1px solid #d0d0d5; border-radius: 8px; }"_s);
    auto *column = new QVBoxLayout(m_frame);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(6);
    m_title = new QLabel(m_frame);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(ZantoPlatform::systemFont(15, QFont::DemiBold));
    m_text = new QLabel(m_frame);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(ZantoPlatform::systemFont(14));
    m_button = new QPushButton(u"好"_s, m_frame);
    m_button->setObjectName(u"zantoWebNoticeClose"_s);
    m_button->setFont(ZantoPlatform::systemFont(15));
    m_button->setDefault(true);
    connect(m_button, &QPushButton::clicked, this, [this] { close(); });
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addWidget(m_button, 0, Qt::AlignRight);
    m_frame->hide();
}

void ZantoWebNotice::show(const QString &title, const QString &text)
{
    build();
    if (!m_frame)
        return;
    // A notice replacing a shown one keeps the focus saved by the first.
    const bool wasShown = m_frame->isVisible();
    m_title->setText(title);
    m_text->setText(text);
    m_text->setVisible(!text.isEmpty());
    m_frame->setAccessibleName(title);
    m_frame->setAccessibleDescription(text);
    m_button->setAccessibleDescription(title + u'\n' + text);
    layout();
    m_frame->show();
    m_frame->raise();
    if (!wasShown) {
        // The user's keys go to it, as to an alert: Return closes it, Esc too.
        QWidget *focus = QApplication::focusWidget();
        // Focus is remembered only when it was inside the host, so that close() hands back only
        // focus this notice took.
        m_focusBefore = focus && m_host && m_host->isAncestorOf(focus) ? focus : nullptr;
        m_button->setFocus(Qt::PopupFocusReason);
    }
    QAccessibleEvent shown(m_frame.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

void ZantoWebNotice::scriptDialog(Dialog kind, const QUrl &origin, const QString &message)
{
    // With no callback the count is always 0, so every dialog belongs to one run that never ends.
    const quint64 inputs = m_inputs ? m_inputs() : 0;
    if (inputs != m_runInputs) {
        m_runInputs = inputs;
        m_inRun = 0;
    }
    const QString from = originText(origin);
    // With kDialogsInARow = 3, dialogs one to three are shown, the fourth shows the blocking
    // notice, and later ones are only counted.
    if (++m_inRun > kDialogsInARow) {
        // Counted, said once per run.
        if (m_inRun == kDialogsInARow + 1) {
            ZLOG_WARN(u"网页接连弹出对话框,其余的已阻止:%1"_s.arg(from));
            show(u"已阻止网页继续弹出对话框"_s, u"%1 的网页接连弹出对话框，其余的不再显示。"_s.arg(from));
        }
        return;
    }
    // The log gets at most 1024 characters of the message, with secrets masked.
    ZLOG_DEBUG(u"网页对话框:%1 来自 %2:%3"_s.arg(kindName(kind), from,
                                                ZantoHttpLogRedactor::maskSecrets(message.left(1024))));
    // The explanations appended below are added after the cut, so they always show in full.
    const QString text = shownText(message);
    switch (kind) {
    case Dialog::Alert:
        show(u"%1 的网页提示"_s.arg(from), text);
        return;
    case Dialog::Confirm:
        show(u"%1 的网页询问"_s.arg(from),
             text + u"\n\n网页不能在这里等你回答，已替你回答“取消”。"_s);
        return;
    case Dialog::Prompt:
        show(u"%1 的网页要你输入"_s.arg(from),
             text + u"\n\n已拒绝：这里不能输入，网页什么也得不到。"_s);
        return;
    }
}

void ZantoWebNotice::tell(const QString &title, const QString &text)
{
    show(title, shownText(text));
}

bool ZantoWebNotice::isShown() const
{
    return m_frame && m_frame->isVisible();
}

bool ZantoWebNotice::close()
{
    if (!isShown())
        return false;
    // isAncestorOf returns false when no widget has focus.
    const bool hadFocus = m_frame->isAncestorOf(QApplication::focusWidget());
    m_frame->hide();
    // Focus goes back only if the notice held it and the earlier widget still exists and is
    // visible.
    if (hadFocus && m_focusBefore && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::PopupFocusReason);
    m_focusBefore = nullptr;
    return true;
}

QWidget *ZantoWebNotice::view() const
{
    return m_frame;
}
