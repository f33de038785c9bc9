#pragma once

#include "Platform/UIKit/EdgeInsets.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <functional>
#include <memory>
#include <optional>

struct ZantoParamConfig;
class QLabel;
class QObject;
class QWidget;

namespace ZantoPlatform {
class BarButtonItem;
class Button;
class NavigationBar;
class ScrollView;
class TableView;
class TableViewCell;
class TextField;
class ViewController;
} // namespace ZantoPlatform

// The look all screens share: navigation-bar styles and their marker, bar
// buttons, the blue button, text measurement, frame setters, separator
// lines, chat picture sizes, the empty-list cell, table and scroll set-up,
// the voice play button and four-radius corners. Stateless; GUI thread.
// Colours are QColor (invalid = none given); a sender is the button tapped.
class ZantoStyleUtil
{
public:
    using Action = std::function<void(QObject *sender)>;

    // --- bar buttons ---
    static void setBackButtonStyle(ZantoPlatform::ViewController *viewController);
    static void addBackButton(ZantoPlatform::ViewController *viewController, Action action);
    // position 0: left item, otherwise right. The item belongs to the screen.
    static ZantoPlatform::BarButtonItem *addBarButton(ZantoPlatform::ViewController *viewController,
                                                      const QString &title, const QString &image, Action action,
                                                      qint64 position);
    static std::unique_ptr<ZantoPlatform::BarButtonItem> getBackButton(QObject *target, Action action);
    // `target` is the action's context: no action after it is gone.
    static std::unique_ptr<ZantoPlatform::BarButtonItem> getBarButton(QObject *target, const QString &title,
                                                                      const QString &image, Action action,
                                                                      qint64 position);
    static void setBlueButtonStyle(const QList<ZantoPlatform::Button *> &buttons);

    // --- text ---
    static QSizeF getTextSize(const QString &text, const std::optional<QFont> &font);
    // Null text: 0 x 0. No font: the system font of 17. A zero maximum: the
    // main screen's width by its height less the bar. Wrapped at words (or
    // anywhere in a word too long for a line), leading included, cut after
    // the last line that fits; not rounded.
    static QSizeF getTextSize(const QString &text, const std::optional<QFont> &font, const QSizeF &maxSize);

    // --- navigation bar ---
    static void setNavigationBarStyle(ZantoPlatform::NavigationBar *bar);
    static void setNavigationBarStyleCommon(ZantoPlatform::NavigationBar *bar);
    static void setNavigationBarStyleWhite(ZantoPlatform::NavigationBar *bar);
    static void setNavigationBarBackground(ZantoPlatform::NavigationBar *bar, const QString &background);

    // --- frames (-1 keeps the current value) ---
    static void setViewLeft(QWidget *view, double left);
    static void setViewTop(QWidget *view, double top);
    static void setViewHeight(QWidget *view, double height);
    static void setViewOrigin(QWidget *view, double left, double top);
    static void setViewSize(QWidget *view, double width, double height);
    static void setViewH(QWidget *view, double width, double left);
    static void setViewV(QWidget *view, double height, double top);
    static void setViewFrame(QWidget *view, double left, double top, double width, double height);
    static void setContentSizeHeight(ZantoPlatform::ScrollView *scrollView, double height);
    static void setContentSizeWidth(ZantoPlatform::ScrollView *scrollView, double width);
    static void setContentSize(ZantoPlatform::ScrollView *scrollView, double width, double height);

    // --- lines ---
    static QWidget *drawLine(QWidget *view, const QRectF &frame);
    static QWidget *drawLine(QWidget *view, const QRectF &frame, const QColor &color);
    static QWidget *addSeparatorLine(QWidget *view, const QRectF &frame, const QColor &color);

    // --- chat pictures ---
    static QSizeF getImageViewSize(const QSizeF &size, qint64 maxSide);
    static QSizeF getImageViewSizeByPicsTip(const QString &picsTip, qint64 maxSide);

    // --- tables and scroll views ---
    static void setTableViewCellStyle(ZantoPlatform::TableViewCell *cell);
    static void setTableViewCellStyle(ZantoPlatform::TableViewCell *cell, const QColor &bgColor);
    // A new cell (belonging to `tableView`) with the empty-list picture and
    // title of the runtime parameters.
    static ZantoPlatform::TableViewCell *getEmptyTableCell(ZantoPlatform::TableView *tableView, double height);
    static ZantoPlatform::TableViewCell *getEmptyTableCell(ZantoPlatform::TableView *tableView, double height,
                                                           double titleLeft);
    // The same with the parameters given (the above read the session's).
    static ZantoPlatform::TableViewCell *getEmptyTableCell(ZantoPlatform::TableView *tableView, double height,
                                                           double titleLeft, const ZantoParamConfig &config);
    static void setTableViewStyle(ZantoPlatform::TableView *tableView);
    static void setTableViewStyle(ZantoPlatform::TableView *tableView, const ZantoPlatform::EdgeInsets &contentInset);
    static void setScrollViewStyle(ZantoPlatform::ScrollView *scrollView);
    static void setScrollViewStyle(ZantoPlatform::ScrollView *scrollView,
                                   const ZantoPlatform::EdgeInsets &contentInset);

    // --- buttons, labels, fields ---
    static void centerButtonContent(ZantoPlatform::Button *button, qint64 spacing);
    static void setLabel(QLabel *label, const QColor &textColor, const QFont &font, Qt::Alignment textAlignment,
                         const QColor &backgroundColor);
    static void customClearButton(ZantoPlatform::TextField *textField);
    static void setPlayingButtonStyle(ZantoPlatform::Button *button);
    static void setStopButtonStyle(ZantoPlatform::Button *button);
    static void setChatPlayButtonStyle(ZantoPlatform::Button *button, bool isSender);
    // A mask of the view's current bounds; later size changes keep it.
    static void setViewAnyCornerRadius(QWidget *view, double topLeft, double topRight, double bottomLeft,
                                       double bottomRight);

    // The bar-button font of a title: "···" is larger.
    static QFont barButtonFont(const QString &title);
};
