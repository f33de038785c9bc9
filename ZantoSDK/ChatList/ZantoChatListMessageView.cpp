#include "ChatList/ZantoChatListMessageView.h"

#include "Core/ZantoDisplayText.h"
#include "Platform/UIKit/Font.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoRichData.h"
#include "Widgets/ZantoTextLayout.h"

#include <QtCore/QCache>
#include <QtGui/QPainter>

namespace {

constexpr double kBoxHeight = 100;
int g_layouts = 0;

QColor messageColor()
{
    return zanto_colorWithString(QStringLiteral("#888888"));
}

struct CachedLayout
{
    std::shared_ptr<const ZantoTextLayout> layout;
};

// Rows of one list share their layouts: a reload lays out only texts it has
// not seen at that width.
QCache<QString, CachedLayout> &layoutCache()
{
    static QCache<QString, CachedLayout> cache(512);
    return cache;
}

std::shared_ptr<const ZantoTextLayout> layoutFor(const QString &text, double width)
{
    const QString key = QString::number(width, 'f', 1) + QChar(0x1f) + text;
    if (CachedLayout *hit = layoutCache().object(key))
        return hit->layout;
    ZantoRichData rich;
    rich.setFont(ZantoPlatform::systemFont(13));
    rich.setTextColor(messageColor());
    rich.setMaximumNumberOfRows(1);
    rich.setDisableThreeCommon(true);
    rich.setLineSpacing(0);
    rich.setEmotionSize(16);
    rich.setBoundsSize(QSizeF(qMax(1.0, width), kBoxHeight));
    rich.layoutWithText(text);
    ++g_layouts;
    auto entry = std::make_unique<CachedLayout>();
    entry->layout = rich.layout();
    std::shared_ptr<const ZantoTextLayout> layout = entry->layout;
    layoutCache().insert(key, entry.release());
    return layout;
}

} // namespace

ZantoChatListMessageView::ZantoChatListMessageView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ZantoChatListMessageView::~ZantoChatListMessageView() = default;

int ZantoChatListMessageView::layoutCount()
{
    return g_layouts;
}

void ZantoChatListMessageView::setText(const QString &text, double width)
{
    // One line shows: a peer's megabyte message is laid out as a row's worth,
    // and a direction override in the sender's name in front of it
    // ("name:text", as the server writes it) cannot turn the line around.
    m_text = ZantoDisplayText::name(text);
    m_layout = layoutFor(m_text, width);
    update();
}

void ZantoChatListMessageView::clear()
{
    m_text.clear();
    m_layout.reset();
    update();
}

void ZantoChatListMessageView::paintEvent(QPaintEvent *)
{
    if (!m_layout)
        return;
    QPainter p(this);
    p.setClipRect(rect());
    const double top = (height() - m_layout->textBoundingSize().height()) / 2;
    m_layout->draw(&p, QPointF(0, top), {-1, 0}, messageColor());
}
