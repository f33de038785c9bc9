#include "Pages/ZantoLogDetailViewController.h"

#include "Core/ZantoLog.h"
#include "Pages/ZantoLogsViewController.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/OverlayScrollIndicators.h"
#include "Platform/UIKit/TextField.h"
#include "Widgets/ZantoColorRGB.h"
#include "Widgets/ZantoStyleUtil.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QTextCursor>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

ZantoLogDetailViewController::ZantoLogDetailViewController() = default;

ZantoLogDetailViewController::~ZantoLogDetailViewController() = default;

void ZantoLogDetailViewController::createFields()
{
    ZantoBaseViewController::createFields();
    m_hasNewLog = false;
    ZantoLogger::writeLogToFile();
}

void ZantoLogDetailViewController::createViews()
{
    ZantoBaseViewController::createViews();
    const ZantoPlatform::Application *app = ZantoPlatform::Application::shared();
    const double width = app->mainScreenSize().width();

    auto *bar = new QWidget(view());
    bar->setGeometry(QRectF(15, 10, width - 30, 40).toRect());

    auto *field = new ZantoPlatform::TextField(bar);
    field->setGeometry(QRectF(0, 0, width - 30 - 80 - 10, 40).toRect());
    field->setFont(ZantoPlatform::systemFont(15));
    field->setPlaceholderText(u"请输入搜索内容"_s);
    field->setFrame(false);
    field->setClearButtonMode(ZantoPlatform::TextField::ClearButtonMode::WhileEditing);
    field->setStyleSheet(u"QLineEdit { background: #eeeeee; border-radius: 2px; padding-left: 4px; }"_s);
    connect(field, &QLineEdit::returnPressed, this, [this] { searchButtonClick(); });
    m_searchField = field;

    auto *button = new ZantoPlatform::Button(bar);
    button->setGeometry(QRectF(width - 30 - 80, 0, 80, 40).toRect());
    ZantoStyleUtil::setBlueButtonStyle({button});
    button->setTitle(u"搜索"_s);
    connect(button, &ZantoPlatform::Button::touchUpInside, this, [this] { searchButtonClick(); });
    m_searchButton = button;

    auto *text = new QPlainTextEdit(view());
    text->setGeometry(QRectF(0, 60, width, app->mainScreenSize().height() - app->statusBarHeight() - 44 - 40 - 20)
                          .toRect());
    text->setFont(ZantoPlatform::systemFont(15));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(u"QPlainTextEdit { background: transparent; }"_s);
    ZantoPlatform::OverlayScrollIndicators::install(text);
    // Pulling down at the top (the wheel turned up there) stands for the
    // touch screen's pull beyond the top.
    text->viewport()->installEventFilter(this);
    connect(text->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int) { scrollViewDidScroll(contentOffsetY()); });
    m_textView = text;
    reloadText();
}

void ZantoLogDetailViewController::createEvents()
{
    ZantoBaseViewController::createEvents();
    if (m_observer)
        return;
    // Entries are logged on any thread; the screen acts on its own, once
    // per burst.
    QPointer<ZantoLogDetailViewController> self(this);
    m_observer = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
        ZantoHasLogsNotification(), this,
        [self](const ZantoPlatform::Notification &notification) {
            if (!self)
                return;
            const QString fileName = notification.object.toMap().value(u"fileName"_s).toString();
            if (self->m_newLogQueued || fileName != QFileInfo(self->m_logPath).fileName())
                return;
            self->m_newLogQueued = true;
            QMetaObject::invokeMethod(
                self, [self, fileName] {
                    if (!self)
                        return;
                    self->m_newLogQueued = false;
                    self->hasNewLogs(fileName);
                },
                Qt::QueuedConnection);
        },
        ZantoPlatform::NotificationCenter::Delivery::OwnerThread);
}

void ZantoLogDetailViewController::destroyEvents()
{
    if (m_observer) {
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        m_observer = 0;
    }
    ZantoBaseViewController::destroyEvents();
}

void ZantoLogDetailViewController::viewDidLoad()
{
    ZantoBaseViewController::viewDidLoad();
    setTitle(QFileInfo(m_logPath).fileName());
}

void ZantoLogDetailViewController::reloadText()
{
    QString text;
    if (ZantoLogsViewController::isLogFile(m_logPath)) {
        QFile file(m_logPath);
        // Day files grow at the end; the screen shows the newest entry on top.
        if (file.open(QIODevice::ReadOnly))
            text = ZantoLogger::newestFirst(QString::fromUtf8(file.readAll()));
    } else if (!m_logPath.isEmpty()) {
        ZLOG_WARN(u"not a log file, not shown: %1"_s.arg(m_logPath));
    }
    if (m_textView)
        m_textView->setPlainText(text);
    m_searchText.clear();
    m_matches.clear();
    m_matchIndex = 0;
    ++m_reloadCount;
}

QString ZantoLogDetailViewController::rangeText(const Range &range)
{
    return u"{%1, %2}"_s.arg(range.location).arg(range.length);
}

QList<ZantoLogDetailViewController::Range>
ZantoLogDetailViewController::arrayOfCaptureComponentsOfString(const QString &text, const QString &pattern,
                                                              qsizetype maxMatches)
{
    QList<Range> ranges;
    const QRegularExpression regex(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!regex.isValid())
        return ranges;
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    qsizetype matches = 0;
    while (it.hasNext()) {
        if (++matches > maxMatches) {
            ZLOG_DEBUG(u"日志搜索只取前%1个匹配"_s.arg(maxMatches));
            break;
        }
        const QRegularExpressionMatch match = it.next();
        for (int i = 0; i <= match.lastCapturedIndex(); ++i) {
            if (match.capturedLength(i) > 0 && match.capturedStart(i) >= 0)
                ranges.append(Range{match.capturedStart(i), match.capturedLength(i)});
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    });
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    return ranges;
}

void ZantoLogDetailViewController::searchButtonClick()
{
    if (!m_searchField || !m_textView)
        return;
    m_searchField->clearFocus();
    const QString text = m_searchField->text();
    if (text.trimmed().isEmpty())
        return;
    if (text != m_searchText) {
        m_searchText = text;
        m_matches = arrayOfCaptureComponentsOfString(m_textView->toPlainText(), u"(%1)"_s.arg(text));
        m_matchIndex = 0;
    } else {
        ++m_matchIndex;
    }
    if (m_matchIndex < m_matches.size()) {
        const Range range = m_matches.at(m_matchIndex);
        QTextCursor cursor(m_textView->document());
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
        m_textView->setTextCursor(cursor);
        m_textView->ensureCursorVisible();
        return;
    }
    ++m_endReachedCount;
    ZantoToast::makeText(view(), u"已到末尾"_s);
    // The next press steps on to the first match again.
    m_matchIndex = -1;
}

double ZantoLogDetailViewController::contentOffsetY() const
{
    return m_textView ? m_textView->verticalScrollBar()->value() : 0;
}

void ZantoLogDetailViewController::flushAndReload()
{
    if (ZantoLogger::writeLogToFile()) {
        reloadText();
        m_hasNewLog = false;
    }
}

void ZantoLogDetailViewController::hasNewLogs(const QString &fileName)
{
    if (fileName != QFileInfo(m_logPath).fileName())
        return;
    if (contentOffsetY() > 0) {
        m_hasNewLog = true;
        return;
    }
    flushAndReload();
}

void ZantoLogDetailViewController::scrollViewDidScroll(double offsetY)
{
    if (offsetY < -5 && m_hasNewLog)
        flushAndReload();
}

bool ZantoLogDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_textView && watched == m_textView->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const double dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 8.0 : wheel->pixelDelta().y();
        if (contentOffsetY() <= 0 && dy > 0) {
            m_pullDistance += dy;
            scrollViewDidScroll(-m_pullDistance);
            if (!m_hasNewLog)
                m_pullDistance = 0;
        } else {
            m_pullDistance = 0;
        }
    }
    return ZantoBaseViewController::eventFilter(watched, event);
}
