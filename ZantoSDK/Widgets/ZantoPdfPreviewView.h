#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractScrollArea>

#include <memory>

class ZantoPdfPageSource;

// The pages of a PDF, one under the other, each as wide as the view. The
// document opens on the PDF thread (ZantoPdfPageSource) while the view
// already shows; a page is measured and drawn only when it comes into view
// (pages not yet seen are taken to be as large as the first), so neither
// the opening nor the layout costs the GUI thread anything that grows with
// the number of pages. The keys scroll it (arrows, Page Up and Down, Space,
// Home, End), with a frame while it has the focus; a screen reader reads it as a document named by its file, whose
// text is the current page's. Its end stops the work on the document.
class ZantoPdfPreviewView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class State { Loading, Ready, Failed };
    Q_ENUM(State)

    explicit ZantoPdfPreviewView(const QString &path, QWidget *parent = nullptr);
    ~ZantoPdfPreviewView() override;

    State state() const { return m_state; }
    int pageCount() const { return m_pageCount; }
    // The page in the middle of the view (0 before the document opened).
    int currentPage() const { return m_currentPage; }
    // The current page's text once read (empty before).
    QString currentPageText() const { return m_textPage == m_currentPage ? m_text : QString(); }
    // What a screen reader says of the position ("第 2 页，共 10 页").
    QString pagePosition() const;
    // The page's frame in content coordinates (tests, the reader).
    QRectF pageRect(int index) const;
    // Whether the page's picture is shown.
    bool isPageRendered(int index) const { return m_images.contains(index); }
    void scrollToPage(int index);

Q_SIGNALS:
    // The file is no PDF the library reads.
    void failed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void documentOpened(bool ok, int pageCount, const QSizeF &firstPage);
    void pageArrived(int index, const QSizeF &pointSize, const QImage &image, int widthPx);
    void relayout(double keepTop);
    void follow();
    double pageWidth() const;
    double aspectOf(int index) const;
    double pageTop(int index) const;
    int pageAt(double y) const;
    double contentHeight() const;
    int renderWidth() const;

    std::unique_ptr<ZantoPdfPageSource> m_source;
    State m_state = State::Loading;
    int m_pageCount = 0;
    // Height over width: the first page's for pages not yet measured, and
    // each measured page that differs from it.
    double m_defaultAspect = 792.0 / 612.0;
    QMap<int, double> m_otherAspects;
    QSet<int> m_measured;
    QHash<int, QImage> m_images;
    QHash<int, int> m_requested; // page -> width asked for
    QSet<int> m_unrenderable;
    int m_currentPage = 0;
    int m_textAsked = -1;
    int m_textPage = -1;
    QString m_text;
};
